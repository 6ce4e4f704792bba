// Migration disk preparation: a new diskette's file and first free extent, clearing a used
// diskette, the refusals (a live migration disk, a diskette too small), undoing a failed
// registration, the disk prompt, the root whatever the current directory, the header
// reader and the description prompt.
#include <fcntl.h>
#include <sys/stat.h>

#include "migration/filedesc.h"
#include "migration/layout.h"
#include "migration/mig_fixture.h"

namespace migtest {
namespace {

using Prepare = MigTest;

// The catalog record as the database holds it.
rCatalogType stored_catalog() {
  // Reads into a local and leaves the global rCatalog alone, so a test can check the count in the
  // database and the count in memory separately.
  rCatalogType c{};
  DbRecordGetByKey("rCatalog", "acCatName", &c, rCatalog.acCatName);
  return c;
}

// Directories count as well as files, so a result of 0 or 1 also proves that no empty folder was
// left. The .diskette entry is skipped: a new shelf diskette counts as 0.
size_t host_entries(const std::string& folder) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().filename() != ".diskette") ++n;
  return n;
}

TEST_F(Prepare, ABlankDisketteJoinsTheCatalogFillingItsSpace) {
  new_diskette("new");
  insert("new");
  // Adding the catalog in SetUp is not relied on for currency: the tests make the catalog record
  // current right before they call InitializeNewDisk.
  current_catalog();
  ASSERT_EQ(InitializeNewDisk(), 1);
  EXPECT_TRUE(seen.empty());
  EXPECT_STREQ(rCatDisk.acDiskKey, "001-001");
  // The unary plus passes a plain value to the macro, where the bare field would be bound by
  // reference.
  EXPECT_EQ(+rCatDisk.lDiskSize, 1457664);
  // The free extent starts after the 30-byte file start and runs to the end of the disk: 1457664 -
  // 30 = 1457634.
  EXPECT_EQ(free_of(1), (std::vector<Span>{{30, 1457634}}));
  EXPECT_EQ(+stored_catalog().uNumOfDisks, 1);
  EXPECT_EQ(fs::file_size(home + "shelf/new/001.001"), 1457664u);
  // The file start is the seven characters of the key and 23 zeros, 30 bytes in all.
  std::string start = read_host("shelf/new/001.001").substr(0, 30);
  EXPECT_EQ(start, std::string("001-001") + std::string(23, '\0'));
  std::string rest = read_host("shelf/new/001.001").substr(30);
  EXPECT_EQ(rest.find_first_not_of('\0'), std::string::npos);  // free space is zeros
  // The rSpaceMap currency is on the new free extent: the writer cuts from it.
  rSpaceMapType s{};
  ASSERT_EQ(DbRecordGetCurrent("rSpaceMap", &s), 0);
  EXPECT_EQ((Span{s.lOffset, s.lLength}), (Span{30, 1457634}));
}

TEST_F(Prepare, FilesAreFoundAndMadeInTheRootWhateverTheCurrentDirectory) {
  new_diskette("new");
  insert("new");
  fs::create_directories(home + "shelf/new/SUB");
  ASSERT_EQ(dos::chdir("A:\\SUB"), 0);
  EXPECT_EQ(IsMigDiskBlank(), 0);  // the root holds SUB
  fs::remove(home + "shelf/new/SUB");
  // SUB has to exist for the chdir to succeed. It is then removed behind the DOS layer's back,
  // which leaves the root empty while the current directory of A: is still SUB. The blank check
  // and the file creation that follow can only work if they name the root themselves.
  fs::create_directories(home + "shelf/new/SUB");
  ASSERT_EQ(dos::chdir("A:\\SUB"), 0);
  fs::remove(home + "shelf/new/SUB");
  EXPECT_EQ(IsMigDiskBlank(), 1);
  ASSERT_EQ(CreateMigCatFile(7), 0);
  EXPECT_TRUE(fs::exists(home + "shelf/new/001.007"));
  EXPECT_TRUE(FileExists("A:\\001.007"));
}

TEST_F(Prepare, AUsedDisketteIsClearedDeepestFirstWhenTheUserChoosesDelete) {
  new_diskette("used");
  // The tree has files at several depths and, with E/F, folders that hold no file. A folder can be
  // removed only once it is empty, so the clearing must work from the bottom up.
  for (const char* f : {"README.TXT", "A/ONE.TXT", "A/B/TWO.TXT", "A/B/C/THREE.TXT", "D/FOUR.TXT"})
    write_host(std::string("shelf/used/") + f, "data");
  fs::create_directories(home + "shelf/used/E/F");
  insert("used");
  answer = [] {
    // Returning false hands the screen to default_answer, which records it in seen and presses a
    // key. Prompts handled here leave no entry in seen.
    if (!on_screen("This diskette contains data.")) return false;
    EXPECT_EQ(headless::text(11, 26, 6), "Delete");
    EXPECT_EQ(headless::text(11, 34, 9), "View disk");
    EXPECT_EQ(headless::text(11, 45, 5), "Abort");
    EXPECT_EQ(headless::attr(11, 34), 0x7F);  // View disk is selected first
    headless::key('D');
    return true;
  };
  current_catalog();
  ASSERT_EQ(InitializeNewDisk(), 1) << testing::PrintToString(seen);
  EXPECT_EQ(host_entries(home + "shelf/used"), 1u);  // only the new migration disk file
  EXPECT_TRUE(fs::exists(home + "shelf/used/001.001"));
  // Drive numbers count from 0 for A:, so 2 is C:, the drive SetUp made current.
  EXPECT_EQ(dos::getdisk(), 2);  // C: is current again
}

TEST_F(Prepare, ADisketteThatCannotBeClearedOrIsAbortedIsNotAdded) {
  struct Case {
    const char* what;
    unsigned menu_key;
    bool read_only;
  } cases[] = {{"read-only file", 'D', true}, {"Abort", 'A', false}, {"Esc", key::Esc, false}};
  for (const auto& c : cases) {
    // Each case gets a fresh home. The calls stay paired with the framework's own: its SetUp is
    // closed by the first TearDown here, and the last SetUp here by its TearDown.
    TearDown();
    SetUp();
    new_diskette("used");
    write_host("shelf/used/KEEP/LOCKED.TXT", "data");
    // The host would still let the file be deleted, since that depends on the folder's
    // permissions, so the refusal has to come from the DOS side honouring the read-only mode. For
    // the same reason TearDown can remove the home.
    if (c.read_only) chmod((home + "shelf/used/KEEP/LOCKED.TXT").c_str(), 0444);
    insert("used");
    bool unable = false;
    answer = [&] {
      if (on_screen("This diskette contains data.")) {
        headless::key(static_cast<uint16_t>(c.menu_key));
        return true;
      }
      if (on_screen("Unable to clear disk.")) {
        unable = true;
        headless::key(key::Esc);  // no other diskette
        return true;
      }
      return false;
    };
    current_catalog();
    EXPECT_EQ(InitializeNewDisk(), 0) << c.what;
    // Only the read-only case gets as far as clearing; Abort and Esc leave the menu before
    // anything is deleted.
    EXPECT_EQ(unable, c.read_only) << c.what;
    EXPECT_FALSE(disk_recorded(1)) << c.what;
    EXPECT_EQ(+stored_catalog().uNumOfDisks, 0) << c.what;
    EXPECT_EQ(+rCatalog.uNumOfDisks, 0) << c.what;
    EXPECT_TRUE(fs::exists(home + "shelf/used/KEEP/LOCKED.TXT")) << c.what;
  }
}

TEST_F(Prepare, ViewDiskShowsTheRootAndComesBackToTheMenu) {
  new_diskette("used");
  write_host("shelf/used/README.TXT", "data");
  write_host("shelf/used/SUB/DEEP.TXT", "data");
  insert("used");
  int menus = 0;
  bool listed = false;
  answer = [&] {
    // The menu's text may still be on the screen behind the listing, so the menu counts only while
    // README.TXT is not shown. Without that test the listing would be answered as a menu.
    if (on_screen("This diskette contains data.") && !on_screen("README.TXT")) {
      ++menus;
      headless::key(menus == 1 ? 'V' : key::Esc);  // Esc in the menu is Abort
      return true;
    }
    if (on_screen("README.TXT")) {
      listed = true;
      EXPECT_NE(headless::find("A:\\*.*").first, -1) << headless::dump();
      headless::key(key::Esc);
      return true;
    }
    return false;
  };
  current_catalog();
  EXPECT_EQ(InitializeNewDisk(), 0);
  EXPECT_TRUE(listed);
  // The first menu opened the listing and the second came up after Esc closed it.
  EXPECT_EQ(menus, 2);
  EXPECT_TRUE(fs::exists(home + "shelf/used/README.TXT"));
  EXPECT_FALSE(disk_recorded(1));
}

TEST_F(Prepare, ALiveMigrationDiskIsNeverOfferedForClearing) {
  prepare_disk("mine", 1);  // disk 1 of this catalog
  // Disk 4 of another catalog, 002 "Photos".
  rCatalogType photos{};
  std::strcpy(photos.acCatName, "Photos");
  std::strcpy(photos.acCatNum, "002");
  ASSERT_EQ(DbRecordAdd("rCatalog", &photos), 0);
  rCatDiskType theirs{};
  // The record is added directly because add_disk_record builds its keys under catalog 001.
  std::strcpy(theirs.acDiskKey, "002-004");
  theirs.lDiskSize = 1457664;
  ASSERT_EQ(DbRecordAdd("rCatDisk", &theirs), 0);
  new_diskette("theirs");
  write_host("shelf/theirs/002.004", "002-004");
  struct Case {
    const char* diskette;
    const char* says;
  } cases[] = {{"mine", "disk 1 of the catalog Letters (001.001)"},
               {"theirs", "disk 4 of the catalog Photos (002.004)"}};
  for (const auto& c : cases) {
    insert(c.diskette);
    std::string shown;
    answer = [&] {
      // If the menu does appear the test is marked as failed, but the prompt is still answered so
      // that the run can finish.
      if (on_screen("This diskette contains data.")) {
        ADD_FAILURE() << "offered for clearing: " << c.diskette;
        headless::key('D');
        return true;
      }
      // The screen is saved before default_answer closes the message, and returning false lets it
      // do so.
      if (on_screen("will not be cleared")) shown = headless::screen();
      return false;
    };
    current_catalog();
    EXPECT_EQ(InitializeNewDisk(), 0) << c.diskette;
    EXPECT_NE(shown.find(c.says), std::string::npos) << shown;
    EXPECT_EQ(+stored_catalog().uNumOfDisks, 1);
  }
  EXPECT_EQ(fs::file_size(home + "shelf/mine/001.001"), 1457664u);
  EXPECT_EQ(read_host("shelf/theirs/002.004"), "002-004");
  // A diskette with a file of that form that no catalog knows is only data.
  new_diskette("stray");
  write_host("shelf/stray/003.001", "x");
  insert("stray");
  answer = [] {
    if (!on_screen("This diskette contains data.")) return false;
    headless::key('D');
    return true;
  };
  current_catalog();
  EXPECT_EQ(InitializeNewDisk(), 1);
  EXPECT_FALSE(fs::exists(home + "shelf/stray/003.001"));
}

TEST_F(Prepare, ADisketteTooSmallForAnExtentIsRefused) {
  // 2 clusters of 512 bytes make 1024. The 30-byte file start would leave 994 for the first
  // extent, and the preparation refuses that.
  new_diskette("tiny", "", 2, 512);  // 1024 bytes
  insert("tiny");
  current_catalog();
  EXPECT_EQ(InitializeNewDisk(), 0);
  EXPECT_TRUE(saw("too small")) << testing::PrintToString(seen);
  EXPECT_FALSE(disk_recorded(1));
  EXPECT_EQ(+rCatalog.uNumOfDisks, 0);
  EXPECT_EQ(host_entries(home + "shelf/tiny"), 0u);
}

// The registration's commit fails at each point in turn: the diskette is not in the
// catalog, the count is back and the diskette is blank again.
TEST_F(Prepare, AFailedRegistrationLeavesNothingBehind) {
  new_diskette("new");
  insert("new");
  bool joined = false;
  // Round n makes the nth fsync fail. Once n is larger than the number of fsyncs a registration
  // makes, nothing fails and the diskette joins, which ends the loop. The limit of 20 stops it if
  // that never happens.
  for (unsigned n = 1; n < 20 && !joined; ++n) {
    hostio::reset();
    hostio::fail_call(hostio::kFsync, n, EIO);
    // The wait count starts again each round; otherwise the rounds could add up to esc_after and
    // the responder would answer with Esc.
    new_run();
    current_catalog();
    joined = InitializeNewDisk() == 1;
    // The planted failure is taken away before the checks, because expect_sound_now flushes the
    // database and could run into it.
    hostio::reset();
    if (joined) break;
    EXPECT_FALSE(disk_recorded(1)) << n;
    EXPECT_EQ(+rCatalog.uNumOfDisks, 0) << n;
    EXPECT_EQ(+stored_catalog().uNumOfDisks, 0) << n;
    EXPECT_EQ(IsMigDiskBlank(), 1) << n;
    // This flush also has to come before live_records, which reads the files on disk and not the
    // open database.
    expect_sound_now();
    EXPECT_EQ(live_records("rSpaceMap"), 0) << n;
    EXPECT_EQ(live_records("rCatDisk"), 0) << n;
  }
  EXPECT_TRUE(joined);
  EXPECT_EQ(free_of(1), (std::vector<Span>{{30, 1457634}}));
}

TEST_F(Prepare, TheDiskPromptRefusesAWrongDisketteUntilTheRightOneComes) {
  prepare_disk("one", 1);
  prepare_disk("two", 2);
  new_diskette("other");
  write_host("shelf/other/002.002", "002-002");  // disk 2 of another catalog
  // prepare_disk left disk 2 in the drive, so the wrong diskette has to be put back first.
  insert("one");
  int prompts = 0;
  answer = [&] {
    if (on_screen("archive disk #")) {
      ++prompts;
      EXPECT_NE(headless::find("Please insert").first, -1);
      EXPECT_NE(headless::find("Letters").first, -1);
      EXPECT_NE(headless::find("archive disk #2").first, -1);
      EXPECT_NE(headless::find("Disk Prompt").first, -1);
      // The first Enter leaves disk 1 in the drive and the second offers 002.002, the right number
      // in the wrong catalog. Both are refused, and the third brings the right one: three prompts
      // and two "right disk" messages.
      if (prompts == 2) insert("other");
      if (prompts == 3) insert("two");
      headless::key(key::Enter);
      return true;
    }
    return false;
  };
  EXPECT_EQ(PromptForDisk(2), 1);
  EXPECT_EQ(prompts, 3);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "right disk"), 2);
  answer = [] {
    if (!on_screen("archive disk #")) return false;
    headless::key(key::Esc);
    return true;
  };
  EXPECT_EQ(PromptForDisk(1), 0);
  EXPECT_EQ(fVerifyESC, 1);
}

int g_critical_errors = 0;
int count_critical(int, int) {
  ++g_critical_errors;
  // Ignore lets the DOS call go on, so an error is only counted and the test reaches the check
  // that expects none.
  return dos::kIgnore;
}

// The drive is looked at first: the right diskette there is taken without a question, and
// an empty drive or another diskette is asked about, with no hardware error on the way.
TEST_F(Prepare, TheDiskPromptAsksOnlyWhenTheRightDisketteIsNotInTheDrive) {
  prepare_disk("one", 1);
  prepare_disk("two", 2);
  struct Case {
    const char* in_drive;  // "" for an empty drive
    int prompts;
  } cases[] = {{"two", 0}, {"", 1}, {"one", 1}};
  // Every case sets the drive itself, since the case before it ends with disk 2 inserted.
  for (const auto& c : cases) {
    if (*c.in_drive) insert(c.in_drive);
    else eject();
    int prompts = 0;
    answer = [&] {
      if (!on_screen("archive disk #2")) return false;
      ++prompts;
      insert("two");
      headless::key(key::Enter);
      return true;
    };
    g_critical_errors = 0;
    dos::set_critical_handler(count_critical);
    EXPECT_EQ(PromptForDisk(2), 1) << c.in_drive;
    dos::set_critical_handler(nullptr);
    EXPECT_EQ(prompts, c.prompts) << c.in_drive;
    EXPECT_EQ(g_critical_errors, 0) << c.in_drive;
    EXPECT_EQ(headless::find("Disk Prompt").first, -1) << c.in_drive;
  }
}

TEST_F(Prepare, TheHeaderReaderSkipsFirstAndLaterHeaders) {
  // Header, data and trailer need at least 75 + 1000 + 6 = 1081 bytes, more than the 1080 of the
  // first extent. The file therefore goes on at 5000, where the short header of 11 bytes stands.
  prepare_disk("d1", 1, {{30, 1080}, {5000, 5000}});  // the stub case: two extents
  std::strcpy(acDiskKeyLoaded, "001-001");
  write_host("C/DOCS/REPORT.TXT", std::string(1000, 'r'));
  current_catalog();
  ASSERT_EQ(AddFileToMIGDisks("C:\\DOCS\\REPORT.TXT"), 1);
  int h = dos::open("A:\\001.001", O_RDONLY);
  ASSERT_GE(h, 0);
  char name[13];
  struct { long at; char first; int size; } cases[] = {{30, 1, 75}, {5000, 0, 11}};
  for (const auto& c : cases) {
    // The host reads of one DOS read (its medium check included), beside the header's.
    hostio::reset();
    // The cost of one DOS read in host reads is measured, not assumed. The seek after it undoes
    // the move of this byte, and the second reset keeps both out of the count for the header.
    ASSERT_EQ(dos::read(h, name, 1), 1);
    unsigned one_read = hostio::count(hostio::kRead);
    ASSERT_EQ(dos::lseek(h, c.at, SEEK_SET), c.at);
    hostio::reset();
    EXPECT_EQ(ReadMigFileDiskHeader(h, c.first, name), c.size);
    EXPECT_EQ(hostio::count(hostio::kRead), one_read) << "one read of the largest header";
    EXPECT_STREQ(name, "REPORT.TXT");
    // The handle must stand right after the header, although the single read took in more bytes
    // than this header has.
    EXPECT_EQ(dos::tell(h), c.at + c.size);
  }
  // Not a header: no NUL in 13 bytes.
  ASSERT_EQ(dos::lseek(h, 200, SEEK_SET), 200);  // in the data
  EXPECT_EQ(ReadMigFileDiskHeader(h, 1, name), 0);
  // The 12 characters are data bytes cut off by the NUL, so a caller must go by the return value
  // and not by the name.
  EXPECT_EQ(strnlen(name, 13), 12u);
  dos::close(h);
}

TEST_F(Prepare, TheDescriptionPrompt) {
  // Room for 40 characters and the NUL, which the case with 40 digits fills completely.
  char desc[41];
  std::strcpy(desc, "old");
  QueryFileDesc("Letters", "", desc);  // no file name: no window
  EXPECT_EQ(fVerifyESC, 0);
  EXPECT_TRUE(seen.empty());
  struct Case {
    bool clear;  // the old text rubbed out first
    const char* typed;
    bool esc;
    std::string want;
  } cases[] = {
      {false, "", false, "old"},
      {true, "", false, ""},
      {true, "0123456789012345678901234567890123456789", false, "0123456789012345678901234567890123456789"},
      {false, "trailing   ", false, "oldtrailing"},
      {false, "typed", true, ""},
  };
  for (const auto& c : cases) {
    // The buffer is filled with x so that the zeros checked at the end can only come from
    // QueryFileDesc; the copy of "old" sets just the first four bytes.
    std::memset(desc, 'x', sizeof desc);
    std::strcpy(desc, "old");
    answer = [&c] {
      if (!on_screen("Description Prompt")) return false;
      EXPECT_NE(headless::find("Catalog : Letters").first, -1);
      EXPECT_NE(headless::find("Filename: A.TXT").first, -1);
      // End puts the cursor behind "old", so typed text is appended and three backspaces remove
      // exactly the old text.
      headless::key(key::End);
      if (c.clear)
        for (int i = 0; i < 3; ++i) headless::key(key::Backspace);
      headless::type(c.typed);
      headless::key(c.esc ? key::Esc : key::Enter);
      return true;
    };
    QueryFileDesc("Letters", "A.TXT", desc);
    EXPECT_EQ(fVerifyESC, c.esc ? 1 : 0) << c.typed;
    EXPECT_EQ(std::string(desc), c.want) << c.typed;
    for (size_t i = c.want.size(); i < sizeof desc; ++i) EXPECT_EQ(desc[i], 0) << c.typed << " byte " << i;
  }
}

}  // namespace
}  // namespace migtest
