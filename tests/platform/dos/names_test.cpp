// DOS names: the canonicaliser, wildcard matching, and what of a host folder DOS sees and
// under which host name.
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

#include "platform/brk.h"

#include "platform/dos/dos_fixture.h"

namespace {

// Drives the DOS name rules from tables and from real host folders: turning a path into its
// canonical form, matching wildcards, and finding which host entry a DOS name stands for. The
// fixture makes C:\DOCS and enters it, so a relative name in these tests resolves below that
// folder unless its drive or a leading slash says otherwise. The wildcard test compares strings
// alone and needs no fixture. The later tests change current directories and the break handler,
// state the services share.
struct NamesTest : DosTest {
  void SetUp() override {
    DosTest::SetUp();
    std::filesystem::create_directories(home + "C/docs");
    ASSERT_EQ(dos::chdir("C:\\DOCS"), 0);
  }
};

TEST_F(NamesTest, Canonicaliser) {
  struct Case {
    const char* in;
    const char* out;  // null: fails with err
    int err;
    bool wildcards;
  };
  // Drive and root take 3 characters, eight names 64, the separators between them 7 and the tail
  // 5, which makes 79. One more letter keeps the last name valid, so only the total length can
  // make it fail.
  const std::string longest = "C:\\" + std::string(8, 'D') + "\\" + std::string(8, 'E') + "\\" +
                              std::string(8, 'F') + "\\" + std::string(8, 'G') + "\\" +
                              std::string(8, 'H') + "\\" + std::string(8, 'I') + "\\" +
                              std::string(8, 'J') + "\\" + std::string(8, 'K') + "\\ABCD";
  ASSERT_EQ(longest.size(), 79u);
  const std::string too_long = longest + "E";
  // Climbing above the root stops there: ..\..\..\X from C:\DOCS gives C:\X. A wildcard passes
  // only when the caller allows it and only in the last part, so *\X fails either way. A malformed
  // drive such as 1: gives ENOENT, a well-formed but undefined one such as Q: gives ENODEV.
  const Case cases[] = {
      {"FILE.TXT", "C:\\DOCS\\FILE.TXT", 0, false},
      {"file.txt", "C:\\DOCS\\FILE.TXT", 0, false},
      {"\\file.txt", "C:\\FILE.TXT", 0, false},
      {"/a/b", "C:\\A\\B", 0, false},
      {"A:x", "A:\\X", 0, false},
      {"a:\\sub\\..\\x.y", "A:\\X.Y", 0, false},
      {"..\\..\\..\\X", "C:\\X", 0, false},
      {".", "C:\\DOCS", 0, false},
      {"C:", "C:\\DOCS", 0, false},
      {"C:\\", "C:\\", 0, false},
      {"NAME.", "C:\\DOCS\\NAME", 0, false},
      {"SUB\\", "C:\\DOCS\\SUB", 0, false},
      {"TMP1.$$$", "C:\\DOCS\\TMP1.$$$", 0, false},
      {"{a}-b~1.!#", "C:\\DOCS\\{A}-B~1.!#", 0, false},
      {longest.c_str(), longest.c_str(), 0, false},
      {too_long.c_str(), nullptr, ENAMETOOLONG, false},
      {"LONGFILENAME.TXT", nullptr, ENOENT, false},
      {"A.TEXT", nullptr, ENOENT, false},
      {"A.B.C", nullptr, ENOENT, false},
      {".TXT", nullptr, ENOENT, false},
      {"...", nullptr, ENOENT, false},
      {"A B", nullptr, ENOENT, false},
      {"A+B", nullptr, ENOENT, false},
      {"C:\\\\X", nullptr, ENOENT, false},
      {"", nullptr, ENOENT, false},
      {"1:\\X", nullptr, ENOENT, false},
      {"Q:\\X", nullptr, ENODEV, false},
      {"*.TXT", nullptr, ENOENT, false},
      {"*.TXT", "C:\\DOCS\\*.TXT", 0, true},
      {"R?P*.T*", "C:\\DOCS\\R?P*.T*", 0, true},
      {"*\\X", nullptr, ENOENT, true},
  };
  for (const auto& c : cases) {
    std::string full;
    // Cleared so that a code left by the previous case cannot satisfy the check below.
    errno = 0;
    int r = dos::canonicalize(c.in, &full, c.wildcards);
    if (c.out != nullptr) {
      EXPECT_EQ(r, 0) << c.in << ": " << std::strerror(errno);
      EXPECT_EQ(full, c.out) << c.in;
    } else {
      EXPECT_EQ(r, -1) << c.in << " gave " << full;
      EXPECT_EQ(errno, c.err) << c.in;
    }
  }
}

TEST(WildcardTest, MatchesAsDos) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // Name and extension match separately, so * without a dot refuses A.TXT while *.* accepts
  // README. A ? may also match nothing at the end of its part: FILE?.TXT takes FILE.TXT. What
  // follows a * in the same part is ignored, hence R*T.TXT takes RX.TXT.
  const Case cases[] = {
      {"*.*", "README", true},        {"*.*", "A.TXT", true},
      {"*", "README", true},          {"*", "A.TXT", false},
      {"A*", "ABC", true},            {"A*", "ABC.TXT", false},
      {"A*.*", "ABC.TXT", true},      {"A*.*", "BAC.TXT", false},
      {"REPORT.?XT", "REPORT.TXT", true}, {"REPORT.?XT", "REPORT.TX", false},
      {"FILE?.TXT", "FILE.TXT", true},    {"FILE?.TXT", "FILE12.TXT", false},
      {"R*T.TXT", "REPORT.TXT", true},    {"R*T.TXT", "RX.TXT", true},
      {"*.T*", "A.TXT", true},        {"*.T*", "A.DOC", false},
      {"readme.txt", "README.TXT", true}, {"README.TXT", "README.TX", false},
      {"????????.???", "A", true},    {"*.*", ".", true},
      {"*.*", "..", true},            {"A*", ".", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos::wild_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST_F(NamesTest, HostEntriesSeenOnceUnderUpperCaseNames) {
  write_host("C/readme.txt", "lower");
  write_host("C/README.TXT", "upper");
  write_host("C/Mixed.Doc", "mixed");
  write_host("C/.hidden", "x");
  write_host("C/longfilename.text", "x");
  write_host("C/sp ace.txt", "x");
  write_host("C/target.dat", "x");
  // The name fits DOS rules, so being a link is the only reason for it to stay unseen.
  std::filesystem::create_symlink(home + "C/target.dat", home + "C/link.txt");
  std::filesystem::create_directory(home + "C/Dir1");

  std::set<std::string> seen;
  dos::ffblk ff;
  for (int r = dos::findfirst("C:\\*.*", &ff, dos::FA_DIREC); r == 0; r = dos::findnext(&ff))
    EXPECT_TRUE(seen.insert(ff.ff_name).second) << ff.ff_name << " seen twice";
  EXPECT_EQ(seen, (std::set<std::string>{"DIR1", "DOCS", "MIXED.DOC", "README.TXT", "TARGET.DAT"}));

  // Of case twins the smallest host name is the one used.
  std::string host;
  // Upper-case letters sort before lower-case ones, so README.TXT wins although the request is in
  // lower case.
  ASSERT_EQ(dos::host_path("c:\\readme.txt", &host), 0);
  EXPECT_EQ(host, home + "C/README.TXT");
  // An existing entry keeps its case when written; a new one is created in lower case.
  ASSERT_EQ(dos_write_file("C:\\MIXED.DOC", "new"), 3);
  EXPECT_EQ(read_host("C/Mixed.Doc"), "new");
  ASSERT_EQ(dos_write_file("C:\\DIR1\\NEW.TXT", "n"), 1);
  EXPECT_TRUE(host_exists("C/Dir1/new.txt"));
  ASSERT_EQ(dos::host_path("C:\\DIR1\\LATER.TXT", &host), 0);
  EXPECT_EQ(host, home + "C/Dir1/later.txt");
  // Links are not seen, not even by their exact name.
  dos::FileStat st;
  EXPECT_EQ(dos::stat("C:\\LINK.TXT", &st), -1);
  EXPECT_EQ(errno, ENOENT);
  // A missing last part still gets a host path, as LATER.TXT did above; a missing folder before it
  // does not.
  EXPECT_EQ(dos::host_path("C:\\NOWHERE\\X", &host), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(NamesTest, CurrentDirectoriesPerDrive) {
  std::filesystem::create_directories(home + "disk1/sub");
  ASSERT_EQ(dos::chdir("A:\\SUB"), 0);
  EXPECT_EQ(dos::getdisk(), 2) << "chdir does not change the current drive";
  char buf[80];
  ASSERT_NE(dos::getcwd(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "C:\\DOCS");
  dos::setdisk(0);
  ASSERT_NE(dos::getcwd(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "A:\\SUB");
  // Drives count from 1 here but from 0 in setdisk and getdisk, so 3 is C:. The result has neither
  // drive nor leading backslash.
  EXPECT_EQ(dos::getcurdir(3, buf), 0);
  EXPECT_STREQ(buf, "DOCS");
  // A:\SUB needs seven bytes with its terminator, one more than offered.
  EXPECT_EQ(dos::getcwd(buf, 6), nullptr);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(dos::chdir("A:\\NONE"), -1);
  EXPECT_EQ(errno, ENOENT);
  dos::setdisk(16);  // Q: is not defined: nothing changes
  EXPECT_EQ(dos::getdisk(), 0);
  // A current directory is at most 64 characters, as DOS keeps it.
  std::string deep = home + "disk1", dos_deep = "A:";
  // Each pass adds a backslash and seven letters, so eight passes give 64 characters after the
  // drive. getcurdir drops the first backslash and reports 63.
  for (int i = 0; i < 8; ++i) {
    deep += "/d" + std::string(6, char('a' + i));
    dos_deep += "\\D" + std::string(6, char('A' + i));
  }
  std::filesystem::create_directories(deep);
  ASSERT_EQ(dos_deep.size(), 2u + 64);
  EXPECT_EQ(dos::chdir(dos_deep.c_str()), 0);
  EXPECT_EQ(dos::getcurdir(1, buf), 0);
  EXPECT_EQ(std::strlen(buf), 63u);
  // The folder must exist, or the chdir below would fail for that reason instead of for its length
  // of 66.
  std::filesystem::create_directories(deep + "/x");
  EXPECT_EQ(dos::chdir((dos_deep + "\\X").c_str()), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST_F(NamesTest, EveryServiceNoticesCtrlBreak) {
  // Static so that the handler can count without a capture; reset below because the initialiser
  // runs only once per process.
  static int breaks = 0;
  breaks = 0;
  kbreak::set_handler([] { ++breaks; return 1; });
  dos::FileStat st;
  dos::ffblk ff;
  dos::dfree df;
  char buf[80];
  // Several of these calls are bound to fail, on a missing file for instance; their results are
  // dropped because only the break count matters.
  const std::function<void()> calls[] = {
      [] { dos::getdisk(); },
      [&] { dos::getcwd(buf, sizeof buf); },
      [] { dos::chdir("C:\\"); },
      [&] { dos::stat("C:\\X", &st); },
      [] { dos::open("C:\\X", O_RDONLY); },
      [&] { dos::findfirst("*.*", &ff, 0); },
      [&] { dos::getdfree(0, &df); },
      [] { dos::read(5, nullptr, 0); },
      [] { dos::remove("C:\\X"); },
  };
  for (const auto& call : calls) {
    kbreak::raise();
    call();
  }
  EXPECT_EQ(breaks, static_cast<int>(std::size(calls)));
  kbreak::set_handler(nullptr);
}

}  // namespace
