// Compression with an external archiver: the argument vector of a template, the archive's
// name and extension, the DOS Output Window, the menus, and whole runs with Debian's arj
// and 7z and with fake archivers that fail in every way an archiver can.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_output.h"
#include "migration/compress.h"
#include "migration/dosrun_fixture.h"
#include "platform/brk.h"
#include "platform/hostio.h"
#include "shell/hotkeys.h"
#include "shell/textwin/textwin.h"

namespace {

bool on_screen(const char* text) { return headless::find(text).first != -1; }

// Empties the 36 positions of the field being edited.
void clear_field() {
  headless::key(key::Home);
  for (int i = 0; i < 36; ++i) headless::key(key::Del);
}

// Rows 6-17 (1-based) of the DOS Output Window's text area, 60 columns each.
std::vector<std::string> output_rows() {
  std::vector<std::string> rows;
  for (int r = 5; r <= 16; ++r) rows.push_back(headless::text(r, 9, 60));
  return rows;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}


void set_slot(int slot, const char* cmd, const char* ext) {
  std::strcpy(arCompressCmds[slot].asCompressName, cmd);
  std::strcpy(arCompressCmds[slot].asCompressExt, ext);
  bCmd = static_cast<unsigned char>(slot);
}

class CompressTest : public DosRunTest {
 protected:
  void SetUp() override {
    DosRunTest::SetUp();
    curX = 10;
    curY = 6;
  }
  // Three files in C:\DATA tagged for compression.
  void three_tagged() {
    file("DATA/one.txt", 100);
    file("DATA/two.txt", 2000);
    file("DATA/three.txt", 30000);
    tag("C:\\DATA\\", "ONE.TXT", true);
    tag("C:\\DATA\\", "TWO.TXT", true);
    tag("C:\\DATA\\", "THREE.TXT", true);
  }
  // F4, "Proceed", the archive name typed and Start; the output window is read when the
  // run waits for its key.
  static void start_run(const std::string& archive, std::vector<std::string>* output) {
    headless::type("pf" + archive + "\rs");
    headless::then([output] {
      EXPECT_TRUE(on_screen("DOS Output Window")) << headless::dump();
      EXPECT_TRUE(on_screen("Press a key to continue ...")) << headless::dump();
      *output = output_rows();
      headless::key(key::Enter);
    });
  }
  // The notice then on the screen is answered with Enter; its text is checked.
  static void expect_notice(const std::string& text) {
    headless::then([text] {
      EXPECT_TRUE(on_screen(text.c_str())) << text << "\n" << headless::dump();
      headless::key(key::Enter);
    });
  }
};

TEST(ArchiverArgs, TemplatesBecomeArgumentVectors) {
  struct Case {
    const char* cmd;
    std::string archive, list;
    int result;
    std::vector<std::string> argv;
  };
  const std::string list = "TMP3.$$$";
  const Case cases[] = {
      {"PKZip * @~", "BACKUP", list, kCmdOk, {"PKZip", "BACKUP", "@TMP3.$$$"}},
      {"ARJ a * -!@ @~", "BACKUP", list, kCmdOk, {"ARJ", "a", "BACKUP", "-!@", "@TMP3.$$$"}},
      // The placeholders are found before the names go in.
      {"PKZip * @~", "PROGRA~1", list, kCmdOk, {"PKZip", "PROGRA~1", "@TMP3.$$$"}},
      {"7z a * @~", "/a b/x*y", "/t~/l", kCmdOk, {"7z", "a", "/a b/x*y", "@/t~/l"}},
      {"  ARJ   a  *   @~  ", "B", "L", kCmdOk, {"ARJ", "a", "B", "@L"}},
      {"X -o* -l~ * ~", "B", "L", kCmdOk, {"X", "-oB", "-lL", "*", "~"}},
      {"ABCDEFGHIJKL 1 2 3 4 5 6 7 8 * ~", "B", "L", kCmdOk,
       {"ABCDEFGHIJKL", "1", "2", "3", "4", "5", "6", "7", "8", "B", "L"}},
      {"ABCDEFGHIJKLM * ~", "B", "L", kCmdNameTooLong, {}},
      {"ARJ 1 2 3 4 5 6 7 8 9 * ~", "B", "L", kCmdTooManyWords, {}},
      {"PKZIP*~", "B", "L", kCmdNoPlaceholder, {}},
      {"*~ARC x", "B", "L", kCmdNoPlaceholder, {}},
      {"ARJ a *", "B", "L", kCmdNoPlaceholder, {}},
      {"   ", "B", "L", kCmdNoProgram, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"stale"};
    EXPECT_EQ(BuildArchiverArgs(c.cmd, c.archive, c.list, &argv), c.result) << c.cmd;
    EXPECT_EQ(argv, c.argv) << c.cmd;
    if (c.result != kCmdOk) {
      EXPECT_STRNE(ArchiverCmdError(c.result), "") << c.cmd;
    }
  }
}

TEST_F(CompressTest, TheArchiveNameAndItsExtension) {
  std::filesystem::create_directories(home + "C/ARC.V2");
  std::filesystem::create_directories(home + "C/WORK");
  ASSERT_EQ(dos::chdir("C:\\WORK"), 0);
  struct Case {
    const char* typed;
    const char* ext;
    const char* dos;
  };
  const Case cases[] = {
      {"BACKUP", "ZIP", "C:\\WORK\\BACKUP.ZIP"},
      {"C:\\ARC\\DATA.ZIP", "ZIP", "C:\\ARC\\DATA.ZIP"},
      {"C:\\ARC.V2\\DATA", "ZIP", "C:\\ARC.V2\\DATA.ZIP"},  // the point of a folder is not the name's
      {"\\ARC.V2\\DATA.", "ARJ", "C:\\ARC.V2\\DATA"},      // DOS drops a trailing point
      {"C:OUT", "ARJ", "C:\\WORK\\OUT.ARJ"},
      {"..\\OUT", "7Z", "C:\\OUT.7Z"},
      {"OUT", "", "C:\\WORK\\OUT"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(ArchiveDosPath(c.typed, c.ext, &out), 0) << c.typed;
    EXPECT_EQ(out, c.dos) << c.typed;
  }
  std::string out;
  EXPECT_EQ(ArchiveDosPath("TOOLONGNAME", "ZIP", &out), -1);
}

TEST_F(CompressTest, OutputWindowCutsScrollsAndCarriesItsPlace) {
  auto put = [](const std::string& s) {
    for (char c : s) myPutch(static_cast<unsigned char>(c));
  };
  put(std::string(75, 'x') + "\r\n");
  EXPECT_EQ(headless::text(5, 9, 60), std::string(60, 'x'));
  EXPECT_EQ(headless::ch(5, 69), ' ') << "column 70 is never written";
  EXPECT_EQ(headless::attr(5, 9), 0x0F);
  put("abc\bd\tT\x1b\a\r\n");
  EXPECT_EQ(headless::text(6, 9, 10), "abd     T ") << "backspace, tab, controls dropped";
  for (int i = 3; i <= 13; ++i) put("line " + std::to_string(i) + "\r\n");
  // Thirteen lines ended and the cursor on the row below them: fourteen rows for twelve.
  auto rows = output_rows();
  EXPECT_EQ(trimmed(rows[0]), "line 3") << "the first two lines went off the top";
  EXPECT_EQ(trimmed(rows[10]), "line 13");
  EXPECT_EQ(trimmed(rows[11]), "");
  EXPECT_EQ(headless::attr(16, 9), 0x0E) << "the row scrolled in";
  EXPECT_EQ(curY, 17u);
  EXPECT_EQ(curX, 10u);
  EXPECT_EQ(headless::cursor_row(), 16);
  EXPECT_EQ(headless::cursor_col(), 9);
  EXPECT_EQ(headless::ch(4, 9), ' ') << "nothing above the text area";
}

TEST_F(CompressTest, TogglingTwiceShowsThenBlanksTheIndicator) {
  three_tagged();
  const auto before = tags();
  headless::type("t");
  PerformCompress();
  EXPECT_EQ(fTaggingForCompress, 1);
  EXPECT_EQ(headless::text(3, 1, 15), "Compress Tag On");
  EXPECT_EQ(headless::attr(3, 1), 0x93);
  headless::type("t");
  PerformCompress();
  EXPECT_EQ(fTaggingForCompress, 0);
  EXPECT_EQ(headless::text(3, 1, 15), std::string(15, ' '));
  EXPECT_EQ(headless::attr(3, 1), 0x13);
  EXPECT_EQ(tags(), before);
  EXPECT_EQ(winfo.total, 0);
}

TEST_F(CompressTest, MenusAndTheirRefusals) {
  file("DATA/one.txt", 1);
  tag("C:\\DATA\\", "ONE.TXT", false);
  headless::type("p");
  expect_notice("No tagged files in compression list");
  PerformCompress();

  tag("C:\\DATA\\", "ONE.TXT", false);  // untagged
  tag("C:\\DATA\\", "ONE.TXT", true);
  file("OLD.ARJ", 1);
  set_slot(0, "PKZip * @~", "ZIP");
  set_slot(2, "ARJ a * -!@ @~", "ARJ");
  headless::type("p");
  headless::then([] {
    EXPECT_TRUE(on_screen("File Compression Menu")) << headless::dump();
    EXPECT_EQ(headless::text(11, 30, 14), "ARJ a * -!@ @~") << headless::dump();
    headless::type("s");
  });
  expect_notice("Both archive command and");
  headless::then([] { headless::type("fc:\\nodir\\x\rs"); });
  expect_notice("The archive cannot be made under that name.");
  expect_notice("A DOS error has occured.");
  headless::then([] {
    headless::type("f");
    clear_field();
    headless::type("old\r");
  });
  expect_notice("That archive file already exists.");
  headless::then([] {
    EXPECT_EQ(headless::text(12, 30, 6), "OLD   ") << "upper case, no extension added";
    headless::type("c");
  });
  headless::then([] {
    EXPECT_TRUE(on_screen("Compressers List")) << headless::dump();
    EXPECT_TRUE(on_screen(" 1. PKZip * @~"));
    headless::clear_beeps();
    headless::type("4\r");  // an empty slot
  });
  headless::then([] {
    EXPECT_EQ(headless::beeps().size(), 1u) << "refused";
    EXPECT_TRUE(on_screen("Compressers List"));
    headless::type("1\r");
  });
  headless::then([] {
    EXPECT_EQ(bCmd, 0) << "the chosen slot is the default now";
    EXPECT_EQ(headless::text(11, 30, 10), "PKZip * @~");
    // An edited command keeps its case: host programs tell -r from -R.
    headless::type("e");
    clear_field();
    headless::type("pkzip -r *\r");
  });
  headless::then([] {
    EXPECT_EQ(headless::text(11, 30, 11), "pkzip -r * ") << headless::dump();
    headless::type("s");
  });
  expect_notice("Invalid archive command format. A '*' or '~' was not found.");
  headless::then([] {
    headless::type("e");
    headless::key(key::Esc);
  });
  headless::then([] {
    EXPECT_EQ(headless::text(11, 30, 10), "PKZip * @~") << "Esc gives the template back";
    headless::type("e");
    clear_field();
    headless::type("ARJ 1 2 3 4 5 6 7 8 9 * ~\r");
  });
  headless::then([] { headless::type("s"); });
  expect_notice("more than 10 words");
  headless::then([] { headless::type("a"); });
  PerformCompress();
  EXPECT_EQ(winfo.total, 0);
  EXPECT_EQ(tags(), std::vector<std::string>{"C:\\DATA\\ONE.TXT (c)"});
  EXPECT_TRUE(list_files().empty());
}

// Debian's arj with the default template of slot 3, and 7z in a free slot.
TEST_F(CompressTest, RealArchiversPackTheCompressionList) {
  struct Case {
    const char* cmd;
    const char* ext;
    const char* lister;
    const char* archive;  // the DOS name looked for
    const char* shows;    // a line of the archiver's that the window keeps
  };
  const Case cases[] = {
      {"ARJ a * -!@ @~", "ARJ", "arj l", "C:\\BACKUP.ARJ", "ARJ32 v 3.10"},
      {"7Z a * @~", "7Z", "7z l", "C:\\BACKUP.7Z", "Everything is Ok"},
  };
  for (const Case& c : cases) {
    std::string program = host_output(std::string("command -v ") + (c.lister[0] == 'a' ? "arj" : "7z"));
    ASSERT_NE(program, "") << c.lister << " is not installed (.ci/run installs it)";
    ClearDOSTags();
    three_tagged();
    file("DATA/stays.txt", 5);
    tag("C:\\DATA\\", "STAYS.TXT", false);
    set_slot(3, c.cmd, c.ext);
    iNewArchiveFile = 1;
    curY = 6;
    std::vector<std::string> output;
    start_run("BACKUP", &output);
    PerformCompress();

    std::string shown;
    for (const auto& r : output) shown += trimmed(r) + "\n";
    EXPECT_NE(shown.find(c.shows), std::string::npos) << c.cmd << "\n" << shown;
    std::string host;
    ASSERT_EQ(dos::host_path(c.archive, &host), 0) << c.cmd;
    ASSERT_TRUE(std::filesystem::exists(host)) << c.cmd << "\n" << shown;
    std::string listing = host_output(std::string(c.lister) + " '" + host + "'");
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
      EXPECT_NE(listing.find(name), std::string::npos) << c.cmd << ": " << name << "\n" << listing;
    EXPECT_EQ(listing.find("stays.txt"), std::string::npos) << c.cmd << "\n" << listing;
    EXPECT_EQ(tags(), (std::vector<std::string>{"C:\\DATA\\STAYS.TXT", c.archive})) << c.cmd;
    EXPECT_EQ(lTaggedBytes, 5u + static_cast<unsigned long>(std::filesystem::file_size(host))) << c.cmd;
    EXPECT_TRUE(list_files().empty()) << c.cmd;
    EXPECT_EQ(fTaggingForCompress, 0);
    EXPECT_EQ(winfo.total, 0) << c.cmd;
  }
}

// Every way an archiver can fail leaves the tag list as it was and the list file gone.
TEST_F(CompressTest, FailuresAreNeverTakenForSuccess) {
  fake("noarc", "echo packed; exit 0");
  fake("fails", "echo oops; exit 3");
  fake("killed", "kill -9 $$");
  fake("exits137", "exit 137");
  struct Case {
    const char* cmd;
    std::vector<std::vector<std::string>> notices;  // each notice's texts, in order
  };
  const Case cases[] = {
      {"NOARC * @~", {{"The archiver reported success but no archive was made.", "C:\\BACKUP.ZIP is not there."}}},
      {"FAILS * @~", {{"The compression process produced an error.", "Return code was:3"}}},
      {"KILLED * @~", {{"The compression process was ended by signal 9"}}},
      {"EXITS137 * @~", {{"Return code was:137"}}},
      {"NOSUCH * @~", {{"The archiver NOSUCH could not be started."}, {"A DOS error has occured."}}},
  };
  for (const Case& c : cases) {
    ClearDOSTags();
    three_tagged();
    set_slot(0, c.cmd, "ZIP");
    const auto before = tags();
    std::vector<std::string> output;
    start_run("BACKUP", &output);
    for (const auto& texts : c.notices) {
      headless::then([&c, texts] {
        for (const auto& t : texts) EXPECT_TRUE(on_screen(t.c_str())) << c.cmd << ": " << t << "\n" << headless::dump();
        headless::key(key::Enter);
      });
    }
    PerformCompress();
    EXPECT_EQ(tags(), before) << c.cmd;
    EXPECT_TRUE(list_files().empty()) << c.cmd;
    EXPECT_EQ(winfo.total, 0) << c.cmd;
    EXPECT_FALSE(host_exists("backup.zip")) << c.cmd;
  }
}

// A list file that cannot be written whole, or whose close fails, is reported and removed,
// and no archiver runs (the notices would stand where its output window does).
TEST_F(CompressTest, AListFileThatCannotBeWrittenOrClosed) {
  fake("never", "exit 0");
  three_tagged();
  set_slot(0, "NEVER * @~", "ZIP");
  const auto before = tags();
  // A dry run counts the syncs up to the archiver's start: the list file's close makes the
  // last two (the file, then its folder).
  unsigned syncs = 0;
  hostio::reset();
  headless::type("pfBACKUP\rs");
  headless::then([&syncs] {
    syncs = hostio::count(hostio::kFsync);
    headless::key(key::Enter);
  });
  expect_notice("no archive was made");
  PerformCompress();
  ASSERT_GE(syncs, 2u);

  for (int fault : {0, 1}) {
    hostio::reset();
    if (fault == 0) hostio::fail_call(hostio::kWrite, 1, ENOSPC, true);
    else hostio::fail_call(hostio::kFsync, syncs - 1, EIO);
    headless::type("pfBACKUP\rs");
    expect_notice("Error creating list.");
    expect_notice("A DOS error has occured.");
    PerformCompress();
    hostio::reset();
    EXPECT_EQ(tags(), before) << fault;
    EXPECT_TRUE(list_files().empty()) << fault;
    EXPECT_EQ(winfo.total, 0) << fault;
  }
}

// The list names every compression-list file by its host path, one a line ending in LF;
// the archive goes to the archiver as a host path too; what follows a good run.
TEST_F(CompressTest, ListFileArgumentsAndTheNewArchive) {
  std::string out = home + "seen/";
  std::filesystem::create_directories(out);
  std::filesystem::create_directories(home + "C/ARC");
  // Saves its arguments and its list, then makes the archive it was named.
  fake("keeper", "printf '%s\\n' \"$@\" > " + out + "args; cp \"${2#@}\" " + out +
                     "list; printf 'made\\r\\n'; printf zz > \"$1\"");
  struct Case {
    int iNewArchiveFile;
    const char* answer;  // to "Do you wish to flag new archive file?", when asked
    bool tagged;
  };
  const Case cases[] = {{1, nullptr, true}, {2, "y", true}, {2, "n", false}, {0, nullptr, false}};
  for (const Case& c : cases) {
    ClearDOSTags();
    curY = 6;
    std::filesystem::remove(home + "C/ARC/data.zip");
    three_tagged();
    file("DATA/mig.txt", 1);
    tag("C:\\DATA\\", "MIG.TXT", false);
    set_slot(0, "KEEPER * @~", "ZIP");
    iNewArchiveFile = c.iNewArchiveFile;
    std::vector<std::string> output;
    start_run("C:\\ARC\\DATA.ZIP", &output);
    if (c.answer != nullptr) {
      headless::then([&c] {
        EXPECT_TRUE(on_screen("Do you wish to flag new archive file?")) << headless::dump();
        EXPECT_TRUE(on_screen("C:\\ARC\\DATA.ZIP"));
        headless::type(c.answer);
      });
    }
    PerformCompress();

    std::ifstream args(out + "args"), list(out + "list");
    std::stringstream a, l;
    a << args.rdbuf();
    l << list.rdbuf();
    EXPECT_EQ(a.str().substr(0, a.str().find('\n')), home + "C/ARC/data.zip") << "no extension added";
    std::string second = a.str().substr(a.str().find('\n') + 1);
    EXPECT_TRUE(second.starts_with("@" + home + "C/tmp") && second.ends_with(".$$$\n")) << second;
    EXPECT_EQ(l.str(), home + "C/DATA/one.txt\n" + home + "C/DATA/two.txt\n" + home + "C/DATA/three.txt\n");
    EXPECT_EQ(trimmed(output[0]), "made");
    std::vector<std::string> expected = {"C:\\DATA\\MIG.TXT"};
    if (c.tagged) expected.push_back("C:\\ARC\\DATA.ZIP");
    EXPECT_EQ(tags(), expected) << c.iNewArchiveFile;
    EXPECT_TRUE(list_files().empty());
  }
}

TEST_F(CompressTest, ASecondRunStartsWhereTheFirstEnded) {
  fake("lines", "printf 'a\\nb\\nc\\n'; printf zz > \"$1.zip\"");
  fake("second", "printf 'second'; printf zz > \"$1.zip\"");
  iNewArchiveFile = 0;
  std::vector<std::string> first, second;
  three_tagged();
  set_slot(0, "LINES * @~", "ZIP");
  start_run("ONE", &first);
  PerformCompress();
  EXPECT_EQ(trimmed(first[2]), "c");
  EXPECT_EQ(curY, 9u);
  three_tagged();
  set_slot(0, "SECOND * @~", "ZIP");
  start_run("TWO", &second);
  PerformCompress();
  EXPECT_EQ(trimmed(second[0]), "") << "the window opens cleared";
  EXPECT_EQ(trimmed(second[3]), "second");
}

// A break while the archiver runs reaches the break handler: "go on" lets the run end as
// usual; "abort" stops the child, removes the list file and ends the program.
int g_breaks = 0;
int g_answer = 1;
int on_break() {
  ++g_breaks;
  return g_answer;
}

TEST_F(CompressTest, CtrlBreakWhileTheArchiverRuns) {
  kbreak::install_signal();
  kbreak::Handler old = kbreak::set_handler(on_break);
  fake("slow", "kill -INT $PPID; sleep 0.3; printf zz > \"$1.zip\"");
  three_tagged();
  set_slot(0, "SLOW * @~", "ZIP");
  iNewArchiveFile = 1;
  std::vector<std::string> output;
  start_run("BACKUP", &output);
  PerformCompress();
  EXPECT_EQ(g_breaks, 1);
  EXPECT_EQ(tags(), std::vector<std::string>{"C:\\BACKUP.ZIP"});

  std::string pidfile = home + "child.pid";
  fake("stuck", "trap '' TERM; echo $$ > " + pidfile + "; kill -INT $PPID; sleep 30");
  ClearDOSTags();
  three_tagged();
  set_slot(0, "STUCK * @~", "ZIP");
  g_answer = 0;
  EXPECT_EXIT(
      {
        headless::type("pfSTUCK\rs");
        PerformCompress();
        _exit(1);
      },
      ::testing::ExitedWithCode(kbreak::kAbortStatus), "");
  kbreak::set_handler(old);
  EXPECT_TRUE(list_files().empty()) << "removed before the program ended";
  std::ifstream in(pidfile);
  int pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), -1) << "the archiver was stopped";
}

}  // namespace
