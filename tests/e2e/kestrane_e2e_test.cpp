// The real kestrane binary under tmux on a demo home made by the same script as `make
// run`: the main screen, a setting changed in Setup that a restart shows, catalogs made,
// picked, described and deleted through the menu and found again after a restart, files
// tagged on the DOS files screen, the end when the dictionary is missing, and what each
// kind of terminal is left with.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_home.h"

namespace {

class KestraneE2E : public e2e::DemoHome {
 protected:
  // Kestrane on the given terminal type; its process id lands in <home>/pid, its exit
  // status on the pane as EXIT=<status>.
  std::unique_ptr<TmuxSession> start(const std::string& term = "tmux-256color") {
    std::ofstream(home / "run.sh")
        << "sh -c 'echo $$ > \"$0/pid\"; exec \"$@\"' " << home.string() << " env KESTRANE_HOME="
        << home.string() << " TERM=" << term << " SHELL=/bin/sh " << build << "/kestrane\n"
        << "echo EXIT=$?\nsleep 30\n";
    return std::make_unique<TmuxSession>("e2e", "sh " + (home / "run.sh").string());
  }
  int pid() {
    std::ifstream in(home / "pid");
    int p = 0;
    in >> p;
    return p;
  }
};

// Per cell of each line of a capture-pane -e: "b", "u" and "r" for bold, underline and
// reverse, as the SGR sequences before it left them.
std::vector<std::vector<std::string>> renditions(const std::string& capture) {
  std::vector<std::vector<std::string>> rows(1);
  bool bold = false, under = false, rev = false;
  for (size_t i = 0; i < capture.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      rows.emplace_back();
    } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      size_t end = capture.find_first_of("ABCDEFGHJKSTfmhl", i + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') {
        std::string params = capture.substr(i + 2, end - i - 2);
        size_t p = 0;
        do {
          size_t semi = params.find(';', p);
          std::string n = params.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
          if (n.empty() || n == "0") bold = under = rev = false;
          else if (n == "1") bold = true;
          else if (n == "22") bold = false;
          else if (n == "4") under = true;
          else if (n == "24") under = false;
          else if (n == "7") rev = true;
          else if (n == "27") rev = false;
          p = semi == std::string::npos ? params.size() + 1 : semi + 1;
        } while (p <= params.size());
      }
      i = end;
    } else if ((c & 0xC0) != 0x80) {  // the first byte of a character
      rows.back().push_back(std::string(bold ? "b" : "") + (under ? "u" : "") + (rev ? "r" : ""));
    }
  }
  return rows;
}

TEST_F(KestraneE2E, MainScreenAndASettingThatSurvivesARestart) {
  auto k = start();
  std::string screen = k->wait_for("WARNING.");
  EXPECT_NE(screen.find("defaults being used."), std::string::npos) << screen;
  k->send("Enter");
  screen = k->wait_for("Catalogs                Migrated Files");
  EXPECT_NE(screen.find("Catalog:  ***"), std::string::npos) << screen;
  EXPECT_NE(screen.find("K E S T R A N E"), std::string::npos) << screen;
  EXPECT_NE(screen.find("A File Migration And Retrieval System"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Catalogs                Migrated Files          DOS Files"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" ESC=Quit│F1=Help│F10=Setup"), std::string::npos) << screen;
  EXPECT_NE(screen.find("■ KESTRANE ver 1.0                  ■"), std::string::npos) << screen;
  EXPECT_NE(screen.find("▀▀▀▀▀"), std::string::npos) << screen;

  // Setup: read-after-write verification on, written to disk.
  k->send("F10");
  screen = k->wait_for("Kestrane Setup");
  EXPECT_NE(screen.find("verification:N"), std::string::npos) << screen;
  for (int i = 0; i < 11; ++i) k->send("Tab");
  k->send("Y C-j");
  screen = k->wait_for("Write KESTRANE configuration to disk?");
  k->send("y");
  k->send("Escape");
  k->wait_for("Do you wish to exit?");
  k->send("y");
  screen = k->wait_for("EXIT=");
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Kb free"), std::string::npos) << screen;  // the terminal is back
  k.reset();

  EXPECT_EQ(std::filesystem::file_size(home / "kestrane.cfg"), 60u);
  k = start();
  screen = k->wait_for("Catalogs                Migrated Files");
  EXPECT_EQ(screen.find("WARNING."), std::string::npos) << screen;
  k->send("F10");
  screen = k->wait_for("Kestrane Setup");
  EXPECT_NE(screen.find("verification:Y"), std::string::npos) << screen;
  k->send("Escape");
  k->wait_for("Changes aborted");
  k->send("Escape");  // the notice
  k->send("Escape");  // the bar
  e2e::confirm_exit(*k);
}

// The list of catalogs on the screen: its top border from row 6, column 3, on the shaded
// background.
const std::string kCatalogList = "\u2591\u2591\u2591\u250C" + [] {
  std::string line;
  for (int i = 0; i < 24; ++i) line += "\u2500";
  return line;
}() + "\u2510";

TEST_F(KestraneE2E, CatalogsMadePickedDescribedAndDeletedThroughTheMenu) {
  auto k = start();
  e2e::to_menu(*k);
  // Add two catalogs; each new one is current.
  for (const char* name : {"Letters", "Music"}) {
    k->send("Enter a");
    std::string screen = k->wait_for("Create Catalog");
    EXPECT_NE(screen.find("Floppy drive:A"), std::string::npos) << screen;
    k->send(std::string("-l ") + name);
    k->send("Tab");
    k->send(std::string("-l 'my ") + name + "'");
    k->send("C-j");
    screen = k->wait_for(std::string("Catalog: ") + name);
    EXPECT_EQ(screen.find("Create Catalog"), std::string::npos) << screen;
  }
  // Select Letters (the first in the list) and change its description.
  k->send("Enter s");
  std::string screen = k->wait_for(kCatalogList);
  EXPECT_NE(screen.find("Letters   Music"), std::string::npos) << screen;
  k->send("Enter");
  k->wait_for("Catalog: Letters");
  k->send("Enter u");
  screen = k->wait_for("Update Catalog Description");
  EXPECT_NE(screen.find("Catalog description:my Letters"), std::string::npos) << screen;
  k->send("End");
  k->send("-l ' and notes'");
  k->send("Enter");
  k->wait_for("Catalog: Letters");
  // Delete Music.
  k->send("Enter s");
  k->wait_for(kCatalogList);
  k->send("Right Enter");
  k->wait_for("Catalog: Music");
  k->send("Enter d");
  screen = k->wait_for("Are you sure you wish to delete Music ?");
  k->send("y");
  screen = k->wait_for("Press a key ...");
  EXPECT_NE(screen.find("Deleting catalog Music. Please wait ...Done."), std::string::npos) << screen;
  k->send("Enter");
  screen = k->wait_for("Catalog:  ***");
  k->send("Escape");
  e2e::confirm_exit(*k);
  k.reset();

  // After a restart Letters alone is listed, with its new description.
  k = start();
  k->wait_for("WARNING.");
  k->send("Enter");
  screen = k->wait_for("Catalogs                Migrated Files");
  EXPECT_NE(screen.find("Catalog:  ***"), std::string::npos) << screen;
  k->send("Enter s");
  screen = k->wait_for(kCatalogList);
  EXPECT_NE(screen.find("Letters"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Music"), std::string::npos) << screen;
  k->send("Enter");
  k->wait_for("Catalog: Letters");
  k->send("Enter u");
  screen = k->wait_for("Update Catalog Description");
  EXPECT_NE(screen.find("Catalog description:my Letters and notes"), std::string::npos) << screen;
  k->send("Escape");
  k->send("Escape");
  e2e::confirm_exit(*k);
}

// Select files: drive C:, down the tree to DOCS\LETTERS, two files tagged, the figures of
// the statistics window, the migration tag list, the tags cleared, and out again.
TEST_F(KestraneE2E, FilesTaggedOnTheDosFilesScreen) {
  auto bytes = [&](const char* rel) { return std::filesystem::file_size(home / "C" / rel); };
  const auto tagged = bytes("docs/letters/bank.txt") + bytes("docs/letters/landlord.txt");
  auto k = start();
  e2e::to_menu(*k);
  k->send("Enter a");
  k->wait_for("Create Catalog");
  k->send("-l Work");
  k->send("C-j");
  k->wait_for("Catalog: Work");
  k->send("Right Right Enter s");
  std::string screen = k->wait_for("Please enter valid harddrive id: C");
  k->send("Enter");
  screen = k->wait_for("Match:");
  EXPECT_NE(screen.find("\\\u2500\u252C\u2500ARCHIVE"), std::string::npos) << screen;
  // Down from the root goes to the second directory of the root, Right to its first child.
  for (const char* key : {"Down", "Right", "Enter"}) k->send(key);
  screen = k->wait_for("C:\\DOCS\\LETTERS\\");
  // The file list reads one key at a time: wait for each to show.
  for (int i = 0; i < 2; ++i) {
    kclock::sleep_ms(200);
    k->send("Down");
  }
  kclock::sleep_ms(200);
  k->send("Space");
  k->wait_for("\u25BA" "BANK.TXT");
  k->send("Space");
  screen = k->wait_for("\u25BA" "LANDLORD.TXT");
  screen = k->wait_for("Files tagged:2 ");
  EXPECT_NE(screen.find("Total bytes :" + std::to_string(tagged) + " "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Drive bytes :" + std::to_string(tagged) + " "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Drive Id   :C"), std::string::npos) << screen;
  k->send("F5");
  screen = k->wait_for("Migration Tag List");
  EXPECT_NE(screen.find("C:\\DOCS\\LETTERS\\BANK.TXT"), std::string::npos) << screen;
  EXPECT_NE(screen.find("C:\\DOCS\\LETTERS\\LANDLORD.TXT"), std::string::npos) << screen;
  k->send("Escape");
  kclock::sleep_ms(200);
  k->send("F2");
  k->wait_for("Please confirm. You wish to clear current tags?");
  k->send("y");
  screen = k->wait_for("Files tagged:0 ");
  EXPECT_EQ(screen.find("\u25BA"), std::string::npos) << screen;
  k->send("Escape");  // the file list
  k->wait_for("Dir size   :           ");
  k->send("Escape");  // the tree: nothing tagged, the screen ends
  screen = k->wait_for("DOS Files");
  k->send("Escape");
  e2e::confirm_exit(*k);
}

TEST_F(KestraneE2E, MissingDictionaryEndsWithStatusOne) {
  std::filesystem::remove(home / "kestrane.dbd");
  // A program run from its build folder would copy the build's dictionary in: this copy
  // lies where no dictionary is, and so has none to offer.
  std::filesystem::path bare = home.parent_path() / "bare";
  std::filesystem::create_directory(bare);
  std::filesystem::copy_file(build + "/kestrane", bare / "kestrane");
  build = bare.string();
  auto k = start();
  std::string screen = k->wait_for("can not be found");
  EXPECT_NE(screen.find("The Kestrane database file KESTRANE.DBD can not be found."), std::string::npos)
      << screen;
  // Every place looked at is named: the home first, then the installed share folder.
  EXPECT_NE(screen.find("Looked in:"), std::string::npos) << screen;
  EXPECT_NE(screen.find(home.string() + "/"), std::string::npos) << screen;
  EXPECT_NE(screen.find(home.parent_path().string() + "/share/kestrane/"), std::string::npos) << screen;
  k->send("Enter");
  screen = k->wait_for("EXIT=");
  EXPECT_NE(screen.find("EXIT=1"), std::string::npos) << screen;
}

TEST_F(KestraneE2E, TerminalsWithoutAnAlternateScreenAreClearedForTheShellAndAtTheEnd) {
  for (const char* term : {"linux", "vt100"}) {
    SCOPED_TRACE(term);
    auto k = start(term);
    e2e::to_menu(*k);
    k->send("M-s");
    std::string screen = k->wait_for("Type EXIT to return to Kestrane ...");
    EXPECT_NE(screen.find("Type EXIT"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("K E S T R A N E"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Catalogs"), std::string::npos) << screen;
    k->send("exit Enter");
    k->wait_for("Kb free");
    k->send("Escape");
    k->wait_for("Do you wish to exit?");
    k->send("y");
    screen = k->wait_for("EXIT=");
    EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Kb free"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Type EXIT"), std::string::npos) << screen;
    // Mouse reporting off and the cursor shown.
    EXPECT_EQ(k->query("#{mouse_any_flag}#{mouse_sgr_flag}#{cursor_flag}"), "001");
  }
}

TEST_F(KestraneE2E, WithoutColoursEverySelectionBarStandsApartFromItsItems) {
  auto k = start("vt100");
  e2e::to_menu(*k);
  k->send("Enter");  // the Catalogs pull-down, "Select catalog" selected
  k->wait_for("Add catalog");
  auto rows = renditions(k->capture_sgr());
  ASSERT_GT(rows.size(), 8u);
  ASSERT_GE(rows[8].size(), 20u);
  const std::string item = rows[7][13], letter = rows[7][12], bar = rows[8][13];
  EXPECT_NE(bar, item) << "the bar looks like the items";
  EXPECT_NE(letter, item) << "the quick letter looks like its item";
  EXPECT_EQ(rows[8][12], bar) << "the bar's letter is the bar's";
  EXPECT_NE(rows[5][11], rows[5][24]) << "on the menu bar too";  // Catalogs / a blank
  k->send("Escape");
  k->send("Escape");
  k->wait_for("Do you wish to exit?");
  std::string plain = k->capture();
  rows = renditions(k->capture_sgr());
  std::istringstream lines(plain);
  std::string line;
  size_t r = 0;
  while (std::getline(lines, line) && line.find("Yes") == std::string::npos) ++r;
  ASSERT_LT(r, rows.size()) << plain;
  ASSERT_GT(rows[r].size(), 42u);
  // "No" is selected first: its cells differ from those of "es".
  EXPECT_NE(rows[r][41], rows[r][37]) << plain;
  k->send("y");
  EXPECT_NE(k->wait_for("EXIT=").find("EXIT=0"), std::string::npos);
}

TEST_F(KestraneE2E, KeysUnderTheSizeNoticeDoNothing) {
  auto k = start();
  e2e::to_menu(*k);
  k->resize(70, 20);
  k->wait_for("Kestrane needs 80x25.");
  k->send("Escape");
  k->send("y");
  k->send("Enter");
  kclock::sleep_ms(300);
  k->resize(80, 25);
  std::string screen = k->wait_for("Kb free");
  EXPECT_EQ(screen.find("EXIT="), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Do you wish to exit?"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Add catalog"), std::string::npos) << screen;  // no pull-down
  k->send("Escape");
  e2e::confirm_exit(*k);
}

TEST_F(KestraneE2E, EndedByASignalTheTerminalIsGivenBackWhole) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    auto k = start("xterm");
    e2e::to_menu(*k);
    ASSERT_EQ(k->query("#{mouse_any_flag}#{mouse_sgr_flag}#{alternate_on}#{cursor_flag}"), "1110");
    ASSERT_GT(pid(), 0);
    ASSERT_EQ(::kill(pid(), sig), 0);
    std::string screen = k->wait_for("EXIT=");
    EXPECT_NE(screen.find("EXIT=" + std::to_string(128 + sig)), std::string::npos) << screen;
    // Mouse reporting off, the normal screen back, the cursor shown.
    EXPECT_EQ(k->query("#{mouse_any_flag}#{mouse_sgr_flag}#{alternate_on}#{cursor_flag}"), "0001");
    std::filesystem::remove(home / "pid");
  }
}

// One Kestrane per home: a second one on it refuses and touches nothing, kdbcheck will not
// judge a catalog that is in use, and the first goes on as if nothing had happened.
TEST_F(KestraneE2E, ASecondProgramOnAHomeInUseRefuses) {
  auto first = start();
  e2e::to_menu(*first);
  auto snapshot = [this] {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home)) {
      if (!e.is_regular_file() || e.path().filename() == "pid") continue;
      std::ifstream in(e.path(), std::ios::binary);
      all += e.path().string() + "\n" + std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
    }
    return all;
  };
  std::string before = snapshot();
  {
    TmuxSession second("second", "sh -c 'KESTRANE_HOME=" + home.string() + " TERM=tmux-256color " + build +
                                     "/kestrane; echo EXIT=\\$?; sleep 30'");
    std::string screen = second.wait_for("EXIT=");
    EXPECT_NE(screen.find("kestrane: Kestrane is already running on this home (" + home.string() + "/)"),
              std::string::npos) << screen;
    EXPECT_NE(screen.find("EXIT=1"), std::string::npos) << screen;
  }
  std::string out;
  FILE* p = popen((build + "/kdbcheck " + home.string() + " 2>&1; echo status=$?").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  EXPECT_NE(out.find("Kestrane is already running on this home"), std::string::npos) << out;
  EXPECT_NE(out.find("status=2"), std::string::npos) << out;
  EXPECT_EQ(snapshot(), before);
  // The first still works: a catalog made now is in the database after it ends.
  first->send("Enter a");
  e2e::expect_shown(*first, "Create Catalog");
  first->send("-l WORK");
  first->send("C-j");
  e2e::expect_shown(*first, "Catalog: WORK");
  first->send("Escape");
  e2e::confirm_exit(*first);
  p = popen((build + "/kdbcheck " + home.string() + " 2>&1; echo status=$?").c_str(), "r");
  ASSERT_NE(p, nullptr);
  out.clear();
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  EXPECT_EQ(out, "ok\nstatus=0\n");
}

}  // namespace
