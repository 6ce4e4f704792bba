// Kept listings and held folders: a folder quiet long enough is not listed again while it
// is unchanged, yet whatever another program creates, renames or removes, or however it
// changes a file, is seen at the very next call, and a folder swapped for a link is never
// entered through a handle kept from before.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/dos/dos_fixture.h"

namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;

struct ListingTest : DosTest {
  static V names(const std::string& pattern, int attrib = dos::FA_DIREC) {
    V out;
    dos::ffblk ff;
    for (int r = dos::findfirst(pattern.c_str(), &ff, attrib); r == 0; r = dos::findnext(&ff))
      out.push_back(ff.ff_name);
    return out;
  }
  static std::string read_dos(const std::string& path) {
    int h = dos::open(path.c_str(), O_RDONLY);
    if (h < 0) return "<" + std::to_string(errno) + ">";
    char buf[64];
    int n = dos::read(h, buf, sizeof buf);
    dos::close(h);
    return n < 0 ? "<read>" : std::string(buf, static_cast<size_t>(n));
  }
  static long size_of(const std::string& pattern) {
    dos::ffblk ff;
    return dos::findfirst(pattern.c_str(), &ff, 0) == 0 ? ff.ff_fsize : -1;
  }
  // Folders untouched for longer than the time stamps' granularity window.
  static void let_settle() { std::this_thread::sleep_for(std::chrono::milliseconds(2200)); }
};

// Each case has its own folder C:\Dn holding a.txt (lower case), b.txt and sub\ with
// in.txt; all settle once, then each case looks (so its listings are kept), changes the
// folder from outside, and looks again at once.
TEST_F(ListingTest, OutsideChangesAreSeenAtTheNextCall) {
  struct Case {
    const char* what;
    std::function<void(const std::string& host)> change;
    std::function<void(const std::string& dos)> check;
  };
  std::string outside = home + "outside";
  fs::create_directories(outside);
  write_host("outside/secret.txt", "secret");
  const Case cases[] = {
      {"file created",
       [](const std::string& h) { std::ofstream(h + "/new.txt") << "n"; },
       [](const std::string& d) {
         EXPECT_EQ(names(d + "\\*.*"), (V{".", "..", "A.TXT", "B.TXT", "NEW.TXT", "SUB"}));
         EXPECT_EQ(read_dos(d + "\\NEW.TXT"), "n");
       }},
      {"file removed",
       [](const std::string& h) { fs::remove(h + "/b.txt"); },
       [](const std::string& d) {
         EXPECT_EQ(names(d + "\\*.*"), (V{".", "..", "A.TXT", "SUB"}));
         EXPECT_EQ(read_dos(d + "\\B.TXT"), "<" + std::to_string(ENOENT) + ">");
       }},
      {"file renamed",
       [](const std::string& h) { fs::rename(h + "/b.txt", h + "/c.txt"); },
       [](const std::string& d) {
         EXPECT_EQ(names(d + "\\*.*"), (V{".", "..", "A.TXT", "C.TXT", "SUB"}));
         EXPECT_EQ(read_dos(d + "\\C.TXT"), "b");
       }},
      {"smaller case twin created",
       [](const std::string& h) { std::ofstream(h + "/A.txt") << "twin"; },
       [](const std::string& d) {
         EXPECT_EQ(names(d + "\\*.*"), (V{".", "..", "A.TXT", "B.TXT", "SUB"}));
         EXPECT_EQ(read_dos(d + "\\A.TXT"), "twin");
       }},
      {"file swapped for a link",
       [&](const std::string& h) {
         fs::remove(h + "/a.txt");
         fs::create_symlink(outside + "/secret.txt", h + "/a.txt");
       },
       [](const std::string& d) {
         EXPECT_EQ(names(d + "\\*.*"), (V{".", "..", "B.TXT", "SUB"}));
         EXPECT_EQ(read_dos(d + "\\A.TXT"), "<" + std::to_string(ENOENT) + ">");
       }},
      {"file grown and made read-only",
       [](const std::string& h) {
         std::ofstream(h + "/a.txt", std::ios::app) << "more";
         ::chmod((h + "/a.txt").c_str(), 0444);
       },
       [](const std::string& d) {
         EXPECT_EQ(size_of(d + "\\A.TXT"), 5);
         EXPECT_EQ(dos::getattr((d + "\\A.TXT").c_str()), dos::FA_RDONLY | dos::FA_ARCH);
       }},
      {"file created in an empty-looking subfolder",
       [](const std::string& h) { std::ofstream(h + "/sub/late.txt") << "l"; },
       [](const std::string& d) {
         EXPECT_EQ(names(d + "\\SUB\\*.*"), (V{".", "..", "IN.TXT", "LATE.TXT"}));
       }},
      {"subfolder swapped for a link to an outside folder",
       [&](const std::string& h) {
         fs::rename(h + "/sub", outside + "/moved");
         fs::create_directory_symlink(outside, h + "/sub");
       },
       [](const std::string& d) {
         dos::ffblk ff;
         EXPECT_EQ(dos::findfirst((d + "\\SUB\\*.*").c_str(), &ff, dos::FA_DIREC), -1);
         EXPECT_EQ(errno, ENOENT);
         EXPECT_EQ(read_dos(d + "\\SUB\\SECRET.TXT"), "<" + std::to_string(ENOENT) + ">");
         EXPECT_EQ(dos_write_file((d + "\\SUB\\SECRET.TXT").c_str(), "x"), -1);
       }},
      {"subfolder replaced by another of its name",
       [](const std::string& h) {
         fs::rename(h + "/sub", h + "/old");
         std::ofstream((fs::create_directory(h + "/sub"), h + "/sub/other.txt")) << "o";
       },
       [](const std::string& d) {
         EXPECT_EQ(names(d + "\\SUB\\*.*"), (V{".", "..", "OTHER.TXT"}));
         EXPECT_EQ(read_dos(d + "\\SUB\\IN.TXT"), "<" + std::to_string(ENOENT) + ">");
       }},
      {"changed by DOS itself",
       [](const std::string&) {},
       [](const std::string& d) {
         ASSERT_EQ(dos_write_file((d + "\\MINE.TXT").c_str(), "m"), 1);
         ASSERT_EQ(dos::remove((d + "\\B.TXT").c_str()), 0);
         EXPECT_EQ(names(d + "\\*.*"), (V{".", "..", "A.TXT", "MINE.TXT", "SUB"}));
       }},
      // Last: it changes the drive's root, which every other case relies on being quiet.
      {"folder moved out of the drive",
       [&](const std::string& h) { fs::rename(h, outside + "/gone"); },
       [](const std::string& d) {
         dos::ffblk ff;
         EXPECT_EQ(dos::findfirst((d + "\\SUB\\*.*").c_str(), &ff, dos::FA_DIREC), -1);
         EXPECT_EQ(dos_write_file((d + "\\SUB\\NEW.TXT").c_str(), "x"), -1);
       }},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    std::string rel = "C/d" + std::to_string(n);
    write_host(rel + "/a.txt", "a");
    write_host(rel + "/b.txt", "b");
    write_host(rel + "/sub/in.txt", "i");
  }
  let_settle();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string host = home + "C/d" + std::to_string(n);
    std::string dos = "C:\\D" + std::to_string(n++);
    // Looked at twice: the second time from what was kept, without listing the folders.
    EXPECT_EQ(names(dos + "\\*.*"), (V{".", "..", "A.TXT", "B.TXT", "SUB"}));
    EXPECT_EQ(names(dos + "\\SUB\\*.*"), (V{".", "..", "IN.TXT"}));
    unsigned listed = hostio::count(hostio::kReaddir);
    EXPECT_EQ(names(dos + "\\*.*"), (V{".", "..", "A.TXT", "B.TXT", "SUB"}));
    EXPECT_EQ(names(dos + "\\SUB\\*.*"), (V{".", "..", "IN.TXT"}));
    EXPECT_EQ(read_dos(dos + "\\SUB\\IN.TXT"), "i");
    EXPECT_EQ(hostio::count(hostio::kReaddir), listed) << "a quiet folder was listed again";
    c.change(host);
    c.check(dos);
  }
  EXPECT_EQ(read_host("outside/secret.txt"), "secret");
}

// What DOS itself creates, renames and removes goes into the folder's listing: creating
// file after file in one busy folder, each looked up first and put in place from a scratch
// copy as a restore does, lists it once and not once a file, and every name made shows. Another program's change is still
// seen at the next call, and a folder that has since settled is listed once more.
TEST_F(ListingTest, DosOwnChangesKeepTheListingAndOutsideOnesStillShow) {
  // The folder's own name in upper case: finding it in C:\ needs no listing of C:\.
  for (int i = 0; i < 30; ++i) write_host("C/BUSY/old" + std::to_string(i) + ".txt", "o");
  const unsigned per_listing = 30 + 3;  // its entries, . and .., and the end
  unsigned listed = hostio::count(hostio::kReaddir);
  for (int i = 0; i < 20; ++i) {
    std::string name = "C:\\BUSY\\NEW" + std::to_string(i) + ".TXT";
    ASSERT_EQ(read_dos(name), "<" + std::to_string(ENOENT) + ">") << name;
    std::string scratch = "C:\\BUSY\\KR" + std::to_string(i) + ".$$$";
    ASSERT_EQ(dos_write_file(scratch.c_str(), "n"), 1) << scratch;
    ASSERT_EQ(dos::replace(scratch.c_str(), name.c_str()), 0) << name;
  }
  // Twice before DOS's first change (a fresh folder is not kept), once after it: not 40.
  EXPECT_LE(hostio::count(hostio::kReaddir) - listed, 3 * per_listing + 3) << "the folder was listed for every file";
  ASSERT_EQ(dos::rename("C:\\BUSY\\NEW0.TXT", "C:\\BUSY\\MOVED.TXT"), 0);
  ASSERT_EQ(dos::remove("C:\\BUSY\\NEW1.TXT"), 0);
  ASSERT_EQ(dos::mkdir("C:\\BUSY\\SUB"), 0);
  auto shows = [](const V& v, const std::string& n) { return std::find(v.begin(), v.end(), n) != v.end(); };
  V all = names("C:\\BUSY\\*.*");
  EXPECT_EQ(all.size(), 2u + 30u + 18u + 1u + 1u);
  EXPECT_TRUE(shows(all, "MOVED.TXT") && shows(all, "SUB") && shows(all, "NEW19.TXT"));
  EXPECT_FALSE(shows(all, "NEW0.TXT") || shows(all, "NEW1.TXT"));
  EXPECT_EQ(read_dos("C:\\BUSY\\MOVED.TXT"), "n");
  // Another program, a clock tick later: its file shows, the one it removed goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_host("C/BUSY/outside.txt", "x");
  fs::remove(home + "C/BUSY/old0.txt");
  all = names("C:\\BUSY\\*.*");
  EXPECT_TRUE(shows(all, "OUTSIDE.TXT"));
  EXPECT_FALSE(shows(all, "OLD0.TXT"));
  let_settle();
  listed = hostio::count(hostio::kReaddir);
  EXPECT_EQ(names("C:\\BUSY\\*.*"), all);
  EXPECT_GT(hostio::count(hostio::kReaddir), listed) << "settled: listed afresh once";
  listed = hostio::count(hostio::kReaddir);
  EXPECT_EQ(names("C:\\BUSY\\*.*"), all);
  EXPECT_EQ(hostio::count(hostio::kReaddir), listed) << "then kept";
}

TEST_F(ListingTest, RecentFolderIsListedEveryTime) {
  // Changed just now: a change within its time stamps' granularity could look like none.
  write_host("C/fresh/a.txt", "a");
  for (int i = 0; i < 2; ++i) {
    unsigned listed = hostio::count(hostio::kReaddir);
    EXPECT_EQ(names("C:\\FRESH\\*.*"), (V{".", "..", "A.TXT"}));
    EXPECT_GT(hostio::count(hostio::kReaddir), listed);
  }
}

TEST_F(ListingTest, UpperCaseNameNeedsNoListingLowerCaseDoes) {
  write_host("C/MIXED/REPORT.TXT", "upper");
  write_host("C/MIXED/report.txt", "lower");
  write_host("C/MIXED/notes.txt", "n");
  unsigned listed = hostio::count(hostio::kReaddir);
  EXPECT_EQ(read_dos("C:\\MIXED\\REPORT.TXT"), "upper");  // the smallest of the twins
  EXPECT_EQ(hostio::count(hostio::kReaddir), listed);
  EXPECT_EQ(read_dos("C:\\MIXED\\NOTES.TXT"), "n");
  EXPECT_GT(hostio::count(hostio::kReaddir), listed);
}

// A grouped restore into a settled folder, file after file: each call by path looks the
// drive's folder up once (its media check) and asks the folder's state once, however many
// walks the call makes (a replace walks twice); a name the kept listing answers for is not
// looked up by name as well; the scratch file's folder is neither opened nor copied for
// its deferred sync. The restore still sees a file another program put there.
TEST_F(ListingTest, AGroupedRestoreAsksTheFolderOnceACallAndStillSeesAnotherProgramsFile) {
  write_host("C/dest/keep.txt", "k");
  let_settle();
  ASSERT_EQ(dos::defer_commits(true), 0);
  // 1 restored, 0 already there, -1 failed.
  auto restore_one = [](int i) {
    const std::string target = "C:\\DEST\\F" + std::to_string(i) + ".DAT";
    const std::string scratch = "C:\\DEST\\KR" + std::to_string(i) + ".$$$";
    dos::FileStat st{};
    if (dos::stat(target.c_str(), &st) == 0) return 0;
    int h = dos::open(scratch.c_str(), O_RDWR | O_CREAT | O_EXCL);
    if (h < 0 || dos::write(h, "data", 4) != 4 || dos::close(h) != 0) return -1;
    return dos::replace(scratch.c_str(), target.c_str(), nullptr) == 0 ? 1 : -1;
  };
  ASSERT_EQ(restore_one(0), 1);  // the folder listed and its path held
  hostio::reset();
  const unsigned files = 10;
  for (unsigned i = 1; i <= files; ++i) ASSERT_EQ(restore_one(static_cast<int>(i)), 1) << i;
  const unsigned by_path = hostio::count(hostio::kStat), by_name = hostio::count(hostio::kLstat),
                 states = hostio::count(hostio::kFstat), opens = hostio::count(hostio::kOpen);
  // Three calls by path (stat, open, replace), each looking the drive's folder up once.
  EXPECT_EQ(by_path, 3 * files);
  // The scratch file found for the replace; nothing else by name.
  EXPECT_EQ(by_name, files);
  // The folder once a call and again after each of the two changes; the new file once.
  EXPECT_EQ(states, 6 * files);
  // The scratch file only: its close syncs it with the handle of the folder the walks hold.
  EXPECT_EQ(opens, files);
  EXPECT_EQ(hostio::count(hostio::kReaddir), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_host("C/dest/f11.dat", "outside");
  EXPECT_EQ(restore_one(11), 0);
  ASSERT_EQ(dos::commit_deferred(), 0);
  ASSERT_EQ(dos::defer_commits(false), 0);
  for (unsigned i = 0; i <= files; ++i) EXPECT_EQ(read_host("C/dest/f" + std::to_string(i) + ".dat"), "data") << i;
  EXPECT_EQ(read_host("C/dest/f11.dat"), "outside");
  EXPECT_FALSE(host_exists("C/dest/kr11.$$$"));
}

}  // namespace
