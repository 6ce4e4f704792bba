// The program on the headless screen: the main screen, the menu and its hot keys, the
// exit question, the Setup dialog, the handlers.
#include "app/program_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/homelock.h"
#include "platform/hostio.h"
#include "platform/dos/dos.h"
#include "catalog/catalog.h"
#include "catalog/schema.h"
#include "engine/dbtalk.h"
#include "app/operations.h"

namespace {

std::string repeat(const char* two_hex, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += two_hex;
  return s;
}

// Esc on the bar, then Yes to "Do you wish to exit?".
void quit() {
  headless::then([] { headless::key(key::Esc); });
  headless::then([] {
    EXPECT_NE(headless::find("Do you wish to exit?").first, -1) << headless::dump();
    headless::type("y");
  });
}

TEST_F(ProgramTest, MainScreenAsLaidOut) {
  // No kestrane.cfg: the warning comes first, then the main screen.
  headless::then([] {
    EXPECT_NE(headless::find("WARNING.  Kestrane configuration not read ... defaults being used.").first, -1);
    EXPECT_NE(headless::find("Select the F10 key from the main menu for configuration options.").first, -1);
    headless::key(key::Enter);
  });
  headless::then([] {
    EXPECT_EQ(headless::text(1, 1, 13), "Catalog:  ***");
    EXPECT_EQ(headless::attrs(1, 1, 13), repeat("1E", 13));
    EXPECT_EQ(headless::text(2, 32, 15), "K E S T R A N E");
    EXPECT_EQ(headless::text(3, 21, 37), "A File Migration And Retrieval System");
    EXPECT_EQ(headless::text(3, 69, 10), "999Kb free");
    EXPECT_EQ(headless::attrs(3, 72, 7), repeat("1E", 7));
    // The clock and date of the virtual clock, right-aligned to column 78.
    EXPECT_EQ(headless::text(2, 70, 9), " 10:00 AM");
    EXPECT_EQ(headless::text(1, 61, 18), "  January 15, 2026");
    // The header box of half blocks in 0x14 with blanks in 0x13 inside.
    EXPECT_EQ(headless::line(0), repeat("\u2580", 80));
    EXPECT_EQ(headless::attrs(0, 0, 80), repeat("14", 80));
    EXPECT_EQ(headless::ch(2, 0), 0xDB);
    EXPECT_EQ(headless::attr(2, 1), 0x13);
    EXPECT_EQ(headless::text(4, 0, 1), "\u2584");
    // The menu bar with "Catalogs" selected, the light-shade background under it.
    EXPECT_EQ(headless::text(5, 11, 8), "Catalogs");
    EXPECT_EQ(headless::attr(5, 11), 0x20);
    EXPECT_EQ(headless::text(5, 35, 14), "Migrated Files");
    EXPECT_EQ(headless::attr(5, 35), 0x74);  // its quick letter
    EXPECT_EQ(headless::attr(5, 36), 0x76);
    EXPECT_EQ(headless::text(5, 59, 9), "DOS Files");
    EXPECT_EQ(headless::ch(12, 40), 0xB0);
    EXPECT_EQ(headless::attr(12, 40), 0x3E);
    // Row 24: the legend and the banner.
    EXPECT_EQ(headless::line(24), " ESC=Quit\u2502F1=Help\u2502F10=Setup               "
                                  "\u25A0 KESTRANE ver 1.0                  \u25A0 ");
    EXPECT_EQ(headless::attrs(24, 0, 80), repeat("31", 80));
  });
  quit();
  EXPECT_EQ(KestraneMain(0, nullptr), 0);
}

TEST_F(ProgramTest, ClockRedrawsOnlyWhenTheSecondChanges) {
  video_only();
  UpdateDisplay();
  printc(2, 78, 0x1E, 'X');
  kclock::advance_ms(400);  // 10:00:00.40: same second
  UpdateDisplay();
  EXPECT_EQ(headless::ch(2, 78), 'X');
  kclock::advance_ms(1000);  // 10:00:01.40: redrawn
  UpdateDisplay();
  EXPECT_EQ(headless::text(2, 70, 9), " 10:00 AM");
  kclock::advance_ms(59000);  // 10:01:00.40
  UpdateDisplay();
  EXPECT_EQ(headless::text(2, 70, 9), " 10:01 AM");
}

TEST_F(ProgramTest, MenuEscLevelsAndTheRebuiltHighlight) {
  write_config();
  headless::then([] { headless::key(key::Enter); });  // Catalogs pull-down
  headless::then([] {
    EXPECT_EQ(headless::text(8, 12, 14), "Select catalog");
    EXPECT_EQ(headless::attr(8, 12), 0x20);  // its initial item
    headless::key(key::Right);
  });
  headless::then([] {
    EXPECT_EQ(headless::text(7, 36, 19), "View/Search/Restore");
    EXPECT_EQ(headless::attr(7, 36), 0x20);
    EXPECT_EQ(headless::find("Select catalog").first, -1);  // the first one closed
    headless::key(key::Esc);
  });
  headless::then([] {
    EXPECT_EQ(headless::find("View/Search/Restore").first, -1);  // back on the bar
    EXPECT_EQ(headless::find("Do you wish to exit?").first, -1);
    EXPECT_EQ(headless::attr(5, 35), 0x20);
    headless::key(key::Esc);
  });
  headless::then([] {
    EXPECT_NE(headless::find("Do you wish to exit?").first, -1);
    headless::type("n");
  });
  headless::then([] {
    EXPECT_EQ(headless::attr(5, 11), 0x20);  // rebuilt: "Catalogs" again
    EXPECT_EQ(headless::attr(5, 35), 0x74);
    headless::key(key::Enter);
  });
  headless::then([] {
    EXPECT_EQ(headless::attr(8, 12), 0x20);  // and "Select catalog" again
    headless::key(key::Esc);
  });
  quit();
  EXPECT_EQ(KestraneMain(0, nullptr), 0);
}

TEST_F(ProgramTest, HotKeysOfTheMainMenuAndOfPrompts) {
  write_config();
  static std::string before;
  headless::then([] {
    before = headless::screen();
    // F2-F7 belong to the DOS files screen: nothing happens here.
    headless::keys({key::F2, key::F3, key::F4, key::F5, key::F6, key::F7});
  });
  headless::then([] {
    EXPECT_EQ(headless::screen(), before);
    headless::key(key::F10);
  });
  headless::then([] {
    EXPECT_NE(headless::find("Kestrane Setup").first, -1);
    headless::key(key::Esc);
  });
  headless::then([] {
    EXPECT_NE(headless::find("Changes aborted ...").first, -1);
    headless::key(key::Space);
  });
  headless::then([] {
    EXPECT_EQ(headless::screen(), before);
    headless::key(key::AltS);  // the DOS shell ($SHELL is /bin/true here)
  });
  headless::then([] {
    EXPECT_FALSE(headless::suspended());
    EXPECT_EQ(headless::screen(), before);
    EXPECT_FALSE(headless::cursor_visible());  // hidden again, as before the shell
    headless::key(key::Esc);
  });
  headless::then([] {
    // Inside the prompt only F1 works.
    headless::keys({key::F10, key::AltS});
  });
  headless::then([] {
    EXPECT_EQ(headless::find("Kestrane Setup").first, -1);
    EXPECT_NE(headless::find("Do you wish to exit?").first, -1);
    headless::key(key::F1);
  });
  headless::then([] {
    EXPECT_NE(headless::find("Yes").first, -1);
    EXPECT_EQ(headless::ch(5, 5), 0xDA);  // the help window's corner
    headless::key(key::Esc);
  });
  headless::then([] {
    EXPECT_NE(headless::ch(5, 5), 0xDA);
    headless::type("y");
  });
  EXPECT_EQ(KestraneMain(0, nullptr), 0);
}

// Select files opens the DOS files screen; its hot keys reach the operations of later
// work (still notices) and the help of the tree; leaving it gives the menu back.
TEST_F(ProgramTest, SelectFilesRunsTheDosFilesScreen) {
  write_config();
  std::filesystem::create_directory(home / "C" / "WORK");
  headless::then([] {
    fCatalogPicked = 1;
    rCatalog = rCatalogType{};
    std::strcpy(rCatalog.acCatName, "DEMO");
    rCatalog.cMigFloppyId = 'A';
    headless::keys({key::Right, key::Right, key::Enter});
  });
  headless::then([] { headless::type("s"); });
  headless::then([] {
    EXPECT_NE(headless::find("Please enter valid harddrive id:").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  struct Reached {
    uint16_t key;
    const char* what;
    uint16_t answer;
  };
  static const Reached reached[] = {{key::F3, "You do not have any files tagged", key::Enter},
                                    {key::F4, "Pre-Compression Options", key::Esc},
                                    {key::F7, "No files tagged", key::Enter}};
  for (const Reached& r : reached) {
    headless::then([&r] {
      EXPECT_NE(headless::find("WORK").first, -1) << headless::dump();
      headless::key(r.key);
    });
    headless::then([&r] {
      EXPECT_NE(headless::find(r.what).first, -1) << headless::dump();
      headless::key(r.answer);
    });
  }
  headless::then([] { headless::key(key::F1); });
  headless::then([] {
    EXPECT_NE(headless::find("Directory Tree").first, -1) << headless::dump();
    headless::key(key::Esc);
  });
  headless::then([] { headless::key(key::Esc); });  // leaves the screen
  headless::then([] {
    EXPECT_EQ(headless::find("Match:").first, -1) << headless::dump();
    EXPECT_NE(headless::find("DOS Files").first, -1);
    headless::key(key::Esc);
  });
  headless::then([] { headless::type("y"); });
  EXPECT_EQ(KestraneMain(0, nullptr), 0);
  fCatalogPicked = 0;
}

TEST_F(ProgramTest, SetupWritesTheFileAndTheNextStartReadsIt) {
  write_config();
  headless::then([] { headless::key(key::F10); });
  headless::then([] {
    // Down to "Disk read-after-write verification" (the eleventh field) and set it.
    for (int i = 0; i < 11; ++i) headless::key(key::Tab);
    headless::type("Y");
    headless::key(key::CtrlEnter);
  });
  headless::then([] {
    EXPECT_NE(headless::find("Write KESTRANE configuration to disk?").first, -1);
    headless::type("y");
  });
  quit();
  ASSERT_EQ(KestraneMain(0, nullptr), 0);
  EXPECT_EQ(fReadAfterWrite, 1);
  SetConfigDefaults();
  ASSERT_EQ(ReadKestraneConfigFile(), 1);
  EXPECT_EQ(fReadAfterWrite, 1);
}

TEST_F(ProgramTest, EveryBadLineOfTheDrivesTableIsReportedAndTheRestWorks) {
  // A home deep enough that the message naming its file is wider than the screen.
  std::filesystem::path deep = home / std::string(60, 'h');
  std::filesystem::create_directory(deep);
  for (const char* f : {"kestrane.dbd", "KESTRANE.HLP"}) std::filesystem::copy_file(home / f, deep / f);
  setenv("KESTRANE_HOME", deep.c_str(), 1);
  std::snprintf(acKestranePath, sizeof acKestranePath, "%s/", deep.c_str());
  write_config();
  struct {
    int bad;                     // bad lines after the good one
    std::vector<std::string> shown;
    std::string not_shown;
  } cases[] = {
      {3, {"line 2", "line 3", "line 4"}, "more line"},
      // More than a notice holds: the first few, and how many more.
      {20, {"line 2", "line 5", "... and 16 more lines"}, "line 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    std::ofstream drv(deep / "kestrane.drv");
    drv << "C: " << (home / "C").string() << "\n";
    for (int i = 0; i < c.bad; ++i) drv << "this line is not a drive\n";
    drv.close();
    headless::then([&c] {
      EXPECT_NE(headless::find("Problem in the drives table:").first, -1) << headless::dump();
      for (const auto& t : c.shown) EXPECT_NE(headless::find(t).first, -1) << t << "\n" << headless::dump();
      EXPECT_EQ(headless::find(c.not_shown).first, -1) << headless::dump();
      headless::key(key::Enter);
    });
    quit();
    EXPECT_EQ(KestraneMain(0, nullptr), 0);
    EXPECT_TRUE(dos::drive_defined(2));  // C: from the good line
    FreeFuncKeys();
    textwin_reset();
  }
}

TEST_F(ProgramTest, ANormalEndThatCannotCloseTheDatabaseSaysSo) {
  write_config();
  headless::then([] {
    // A change waits in the cache, and every write-back of the database fails from here on.
    rCatalogType cat{};
    std::strcpy(cat.acCatName, "WORK");
    ASSERT_EQ(DbRecordAdd("rCatalog", &cat), 0);
    hostio::fail_call(hostio::kPwrite, 1, EIO, true);
    hostio::fail_call(hostio::kWrite, 1, EIO, true);
    hostio::fail_call(hostio::kFsync, 1, EIO, true);
    hostio::fail_call(hostio::kFdatasync, 1, EIO, true);
    headless::key(key::Esc);
  });
  headless::then([] { headless::type("y"); });
  testing::internal::CaptureStdout();
  int status = KestraneMain(0, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  hostio::reset();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "Database close error:-1\n");
}

TEST_F(ProgramTest, MissingDictionaryEndsWithStatusOne) {
  std::filesystem::remove(home / "kestrane.dbd");
  // The build folder this test runs from would seed the home: the program's own folder
  // cannot be told here, so only the installed folder is left to look in.
  if (std::filesystem::exists(std::string(KESTRANE_DATADIR) + "/kestrane.dbd"))
    GTEST_SKIP() << "a Kestrane is installed in " << KESTRANE_DATADIR;
  hostio::fail_call(hostio::kReadlink, 1, EACCES);
  std::string where = home.string() + "/";
  headless::then([where] {
    EXPECT_NE(headless::find("The Kestrane database file KESTRANE.DBD can not be found.").first, -1);
    EXPECT_NE(headless::find(where).first, -1) << headless::dump();
    EXPECT_NE(headless::find(std::string(KESTRANE_DATADIR) + "/").first, -1) << headless::dump();
    EXPECT_EQ(headless::beeps().size(), 1u);  // the refusal beep
    headless::key(key::Enter);
  });
  EXPECT_EQ(KestraneMain(0, nullptr), 1);
  hostio::reset();
}

// A home lacking the help file gets it from the build folder, and says so once.
TEST_F(ProgramTest, AHomeLackingTheHelpFileIsSeededFromTheBuild) {
  std::filesystem::remove(home / "KESTRANE.HLP");
  write_config();
  headless::then([] {
    EXPECT_NE(headless::find("KESTRANE.HLP (copied from").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  quit();
  EXPECT_EQ(KestraneMain(0, nullptr), 0);
  std::ifstream seeded(home / "KESTRANE.HLP", std::ios::binary), built(std::string(KESTRANE_BUILD_DIR) + "/KESTRANE.HLP", std::ios::binary);
  std::string a((std::istreambuf_iterator<char>(seeded)), {}), b((std::istreambuf_iterator<char>(built)), {});
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

// A second program on a home in use refuses before it touches anything.
TEST_F(ProgramTest, ASecondProgramOnTheHomeRefuses) {
  std::string where = home.string() + "/";
  ASSERT_EQ(homelock::take(where, homelock::Mode::kShared), 1);
  int other = ::open((where + ".kestrane.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  homelock::release();
  ASSERT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);  // as a running verb that reads holds it
  std::filesystem::remove(home / "kestrane.drv");
  testing::internal::CaptureStderr();
  EXPECT_EQ(KestraneMain(0, nullptr), 1);
  std::string err = testing::internal::GetCapturedStderr();
  ::close(other);
  EXPECT_EQ(err, "kestrane: Kestrane is already running on this home (" + where + ")\n");
  EXPECT_FALSE(std::filesystem::exists(home / "kestrane.drv"));  // nothing seeded
  EXPECT_EQ(headless::screen().find("Catalog"), std::string::npos);  // nothing drawn
}

// A dictionary that cannot be used is named, with what is wrong with it; a FIFO in its
// place is never waited on.
TEST_F(ProgramTest, AnUnusableDictionaryIsNamedAndEndsWithStatusOne) {
  const std::string dict = (home / "kestrane.dbd").string();
  const std::string saved = (home / "saved.dbd").string();
  std::filesystem::rename(dict, saved);
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* says;
  };
  const Case cases[] = {
      {"empty", [&] { std::ofstream(dict).flush(); }, "is damaged."},
      {"cut short", [&] { std::filesystem::copy_file(saved, dict); std::filesystem::resize_file(dict, 300); },
       "is damaged."},
      {"fifo", [&] { ASSERT_EQ(mkfifo(dict.c_str(), 0644), 0); }, "is not a regular file"},
      {"link", [&] { std::filesystem::create_symlink(saved, dict); }, "is a symbolic link"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dict);
    c.make();
    headless::then([&] {
      EXPECT_NE(headless::find(dict).first, -1) << c.what << "\n" << headless::dump();
      EXPECT_NE(headless::find(c.says).first, -1) << c.what << "\n" << headless::dump();
      headless::key(key::Enter);
    });
    alarm(20);  // a wait on the FIFO ends the run instead of hanging it
    EXPECT_EQ(KestraneMain(0, nullptr), 1) << c.what;
    alarm(0);
    shell_reset();
  }
}

TEST_F(ProgramTest, CriticalErrorAnswers) {
  video_only();
  wopen(0, 0, 24, 79, 5, 0x3E, 0x3E);
  wprints(12, 10, 0x3E, "what was there");
  std::string before = headless::screen();
  struct { const char* keys; int answer; } cases[] = {
      {"xR", dos::kRetry}, {"qi", dos::kIgnore}, {"r", dos::kRetry}, {"I", dos::kIgnore}};
  for (const auto& c : cases) {
    headless::then([] {
      EXPECT_NE(headless::find("Hardware Error").first, -1);
      EXPECT_NE(headless::find(" Error: drive not ready on drive B").first, -1) << headless::dump();
      EXPECT_NE(headless::find(" 'A' to abort to DOS").first, -1) << headless::dump();
    });
    headless::then([k = std::string(c.keys)] { headless::type(k); });
    EXPECT_EQ(handler(0x0001, 2), c.answer) << c.keys;
    EXPECT_EQ(headless::screen(), before) << c.keys;
  }
  // 'A' shuts down: the database closes without error.
  ASSERT_EQ(DbOpen(acKestranePath, "kestrane.dbd"), 0);
  headless::then([] { headless::type("a"); });
  testing::internal::CaptureStdout();
  EXPECT_EQ(handler(0x0000, 0), dos::kAbort);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nKestrane system shutdown OK.\n");
  EXPECT_TRUE(headless::suspended());
}

TEST_F(ProgramTest, AnEmptyDisketteDriveReachesTheHardwareErrorWindow) {
  video_only();
  dos::init(home.string() + "/");
  ASSERT_EQ(dos::define_drive('A', (home / "A").string(), true), 0);  // an empty slot
  dos::CriticalHandler old = dos::set_critical_handler(handler);
  headless::then([] {
    EXPECT_NE(headless::find(" Error: drive not ready on drive A").first, -1) << headless::dump();
    headless::type("r");  // retry: still empty
  });
  headless::then([] {
    EXPECT_NE(headless::find("Hardware Error").first, -1);
    headless::type("I");
  });
  errno = 0;
  EXPECT_EQ(dos::open("A:\\README.TXT", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOMEDIUM);
  EXPECT_EQ(headless::find("Hardware Error").first, -1);
  dos::set_critical_handler(old);
}

TEST_F(ProgramTest, AltSOnAnEmptyDisketteDriveAsksWhereItCanBeSeenAndGoesOn) {
  write_config();
  std::ofstream(home / "kestrane.drv") << "A: " << (home / "A").string() << " floppy\n";  // empty
  headless::then([] { headless::key(key::AltS); });
  headless::then([] {
    EXPECT_FALSE(headless::suspended()) << "asked with the terminal handed over";
    EXPECT_NE(headless::find(" Error: drive not ready on drive A").first, -1) << headless::dump();
    headless::type("i");
  });
  headless::then([] {
    EXPECT_FALSE(headless::suspended());
    EXPECT_NE(headless::find("No medium found").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  headless::then([] {
    EXPECT_EQ(headless::find("DOS Error").first, -1);
    EXPECT_EQ(headless::attr(5, 11), 0x20);  // the menu goes on
  });
  quit();
  EXPECT_EQ(KestraneMain(0, nullptr), 0);
}

TEST_F(ProgramTest, HandlersMetWhileTheScreenIsHandedOverNeverWaitAndReportLater) {
  video_only();
  kbreak::Handler old = kbreak::set_handler(c_break);
  ASSERT_NE(wopen(0, 0, 24, 79, 5, 0x3E, 0x3E), 0);
  mode(iSaveVidMode);  // the terminal goes to a child
  ASSERT_TRUE(headless::suspended());
  // No script step is queued: a handler that waited for a key would fail the test.
  EXPECT_EQ(handler(0x0000, dos::kErrNotReady), dos::kIgnore);
  EXPECT_EQ(c_break(), 1);
  EXPECT_TRUE(kbreak::pending()) << "the break is held, not lost";
  EXPECT_EQ(headless::waits(), 0);

  videoinit();  // the screen is back
  // At the first key wait the held break asks its question, now that it can be seen;
  // then the held error is shown.
  headless::then([] {
    EXPECT_NE(headless::find("Do you wish to shut down Kestrane?").first, -1) << headless::dump();
    headless::type("n");
  });
  headless::then([] {
    EXPECT_NE(headless::find(" Error: drive not ready on drive A").first, -1) << headless::dump();
    EXPECT_NE(headless::find("the call failed").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  ReportHeldCriticalError();
  EXPECT_FALSE(kbreak::pending());
  ReportHeldCriticalError();  // reported once only: no window, no wait
  kbreak::set_handler(old);
}

TEST_F(ProgramTest, CtrlBreakAnsweredNoInSetupLeavesTheCursorOnTheField) {
  write_config();
  static int row, col;
  headless::then([] { headless::key(key::F10); });
  headless::then([] {
    ASSERT_NE(headless::find("Kestrane Setup").first, -1);
    row = headless::cursor_row();
    col = headless::cursor_col();
    ASSERT_TRUE(headless::cursor_visible());
    headless::ctrl_c();
  });
  headless::then([] {
    EXPECT_NE(headless::find("Do you wish to shut down Kestrane?").first, -1) << headless::dump();
    headless::type("n");
  });
  headless::then([] {
    // Before any further key: the cursor is where the form had it.
    EXPECT_EQ(headless::cursor_row(), row);
    EXPECT_EQ(headless::cursor_col(), col);
    EXPECT_TRUE(headless::cursor_visible());
    headless::key(key::Esc);
  });
  headless::then([] { headless::key(key::Enter); });  // "Changes aborted ..."
  quit();
  EXPECT_EQ(KestraneMain(0, nullptr), 0);
}

TEST_F(ProgramTest, ABlankInAOneCharacterSetupFieldIsTakenAndKeepsTheSetting) {
  write_config();
  // Settings that differ from every default, so that "kept" cannot pass by chance.
  bCmd = 3;
  fReadAfterWrite = 1;
  fPromptB4OverWrite = 0;
  iNewArchiveFile = 2;
  std::strcpy(sGDesc, "N");
  std::strcpy(sGDelete, "P");
  ASSERT_EQ(WriteKestraneConfigFile(), 0);
  headless::then([] { headless::key(key::F10); });
  headless::then([] {
    headless::clear_beeps();
    for (int i = 0; i < 10; ++i) headless::key(key::Tab);  // past the five command slots
    for (int i = 0; i < 6; ++i) {                          // each one-character field
      headless::type(" ");
      headless::key(key::Tab);
    }
  });
  headless::then([] {
    EXPECT_TRUE(headless::beeps().empty()) << "a blank was refused";
    EXPECT_EQ(headless::text(12, 42, 1), " ") << headless::dump();  // default command
    EXPECT_EQ(headless::text(20, 30, 1), " ") << headless::dump();  // delete files
    headless::key(key::CtrlEnter);
  });
  headless::then([] {
    EXPECT_NE(headless::find("Write KESTRANE configuration to disk?").first, -1);
    headless::type("n");
  });
  quit();
  ASSERT_EQ(KestraneMain(0, nullptr), 0);
  EXPECT_EQ(bCmd, 3);
  EXPECT_EQ(fReadAfterWrite, 1);
  EXPECT_EQ(fPromptB4OverWrite, 0);
  EXPECT_EQ(iNewArchiveFile, 2);
  EXPECT_STREQ(sGDesc, "N");
  EXPECT_STREQ(sGDelete, "P");
}

TEST_F(ProgramTest, DeviceErrorShutsDown) {
  video_only();
  EXPECT_EXIT(
      {
        headless::key(key::Enter);  // for the "Device error" window
        handler(0x8000, 2);
      },
      testing::ExitedWithCode(2), "");
}

TEST_F(ProgramTest, CtrlBreakNoResumesYesShutsDown) {
  write_config();
  headless::then([] { headless::ctrl_c(); });
  headless::then([] {
    EXPECT_NE(headless::find("Is there a problem ...").first, -1) << headless::dump();
    EXPECT_NE(headless::find("Do you wish to shut down Kestrane?").first, -1);
    headless::type("n");
  });
  headless::then([] {
    EXPECT_EQ(headless::find("Is there a problem ...").first, -1);
    EXPECT_EQ(headless::attr(5, 11), 0x20);  // the menu goes on
  });
  quit();
  EXPECT_EQ(KestraneMain(0, nullptr), 0);
}

TEST_F(ProgramTest, CtrlBreakShutdownReportsTheDatabaseClose) {
  video_only();
  struct { bool failing; const char* out; } cases[] = {
      {false, "\nKestrane system shutdown OK.\n"},
      {true, "Database close error:-1"},  // and no "OK"
  };
  for (const auto& c : cases) {
    ASSERT_NE(wopen(0, 0, 24, 79, 5, 0x3E, 0x3E), 0);
    ASSERT_EQ(DbOpen(acKestranePath, "kestrane.dbd"), 0);
    if (c.failing) {
      rCatalogType cat{};
      std::strcpy(cat.acCatName, "WORK");
      ASSERT_EQ(DbRecordAdd("rCatalog", &cat), 0);
      hostio::fail_call(hostio::kPwrite, 1, EIO, true);
      hostio::fail_call(hostio::kFsync, 1, EIO, true);
    }
    headless::then([] { headless::type("y"); });
    testing::internal::CaptureStdout();
    EXPECT_EQ(c_break(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    hostio::reset();
    EXPECT_TRUE(headless::suspended());
    videoinit();
  }
}

TEST_F(ProgramTest, CtrlBreakAnsweredYesEndsTheProgram) {
  write_config();
  // The script is given inside the dying child, so the parent has none left over.
  EXPECT_EXIT(
      {
        headless::then([] { headless::ctrl_c(); });
        headless::then([] { headless::type("y"); });
        KestraneMain(0, nullptr);
      },
      testing::ExitedWithCode(3), "");
}

}  // namespace
