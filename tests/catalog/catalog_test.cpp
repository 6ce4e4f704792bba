// The catalog operations on the headless screen over a real database: numbers, names,
// the pick list, descriptions, deletion (also when a step fails), the existence tests and
// the catalog prompt. The fixture checks the closed database after every test.
#include "catalog/catalog_fixture.h"

#include <cerrno>
#include <fstream>
#include <string>

#include "shell/dates.h"
#include "shell/globals.h"

namespace {

// The Create Catalog form filled in with keys typed ahead.
void create(const std::string& name, const std::string& desc = "", const std::string& drive = "") {
  headless::type(name);
  headless::key(key::Tab);
  headless::type(desc);
  if (!drive.empty()) {
    headless::key(key::Tab);
    headless::type(drive);
  }
  headless::key(key::CtrlEnter);
  CreateNewCatalog();
}

// Delete catalog answered Yes, then the key after "Done.".
void delete_current(const std::string& name) {
  headless::then([name] {
    EXPECT_NE(headless::find("Are you sure you wish to delete " + name + " ?").first, -1)
        << headless::dump();
    headless::type("y");
  });
  headless::then([name] {
    EXPECT_NE(headless::find("Deleting catalog " + name + ". Please wait ...Done.").first, -1)
        << headless::dump();
    headless::key(key::Enter);
  });
  DeleteCatalog();
}

// Answers the window that shows `text` with Enter.
void expect_window(const std::string& text) {
  headless::then([text] {
    EXPECT_NE(headless::find(text).first, -1) << headless::dump();
    headless::key(key::Enter);
  });
}

std::string num(const rCatalogType& c) { return std::string(FieldText(c.acCatNum)); }
std::string name(const rCatalogType& c) { return std::string(FieldText(c.acCatName)); }

TEST_F(CatalogTest, NumbersAreOneAboveTheHighestAndComeBackAfterADelete) {
  create("First", "the first one", "b");
  ASSERT_EQ(catalogs().size(), 1u);
  rCatalogType first = catalogs()[0];
  EXPECT_EQ(num(first), "001");
  EXPECT_EQ(std::string(first.acCatDescription), "the first one");
  EXPECT_EQ(first.cMigFloppyId, 'B');
  EXPECT_EQ(first.iMigFloppyId, 1);
  EXPECT_EQ(first.iCreationDate, CurrentDateToInt());
  EXPECT_EQ(first.iLastUpDate, first.iCreationDate);
  EXPECT_EQ(first.uNumOfFiles + first.uNumOfDisks + first.uNumTimesUpdated, 0);
  // The new catalog is current, in the engine and in the header.
  EXPECT_EQ(fCatalogPicked, 1);
  EXPECT_EQ(header(), "First               ");

  add_catalog("Second", "002");
  add_catalog("Seventh", "007");
  create("Next");
  EXPECT_EQ(num(rCatalog), "008");
  EXPECT_EQ(rCatalog.cMigFloppyId, 'A');
  rCatalogType stored{};
  ASSERT_EQ(DbRecordGetCurrent("rCatalog", &stored), 0);
  EXPECT_EQ(name(stored), "Next");

  delete_current("Next");
  EXPECT_EQ(header(), " ***                ");
  create("Again");
  EXPECT_EQ(num(rCatalog), "008");
  EXPECT_EQ(catalogs().size(), 4u);
}

TEST_F(CatalogTest, ANameInOtherLetterCaseIsRefused) {
  create("Letters");
  expect_window("A catalog by that name already exists");
  create("LETTERS", "another");
  ASSERT_EQ(catalogs().size(), 1u);
  // The refused form leaves the catalog that was current before it.
  EXPECT_EQ(name(rCatalog), "Letters");
  EXPECT_EQ(header(), "Letters             ");
  rCatalogType stored{};
  ASSERT_EQ(DbRecordGetCurrent("rCatalog", &stored), 0);
  EXPECT_EQ(name(stored), "Letters");
  // Nor does a blank name create anything.
  create("");
  EXPECT_EQ(catalogs().size(), 1u);
}

TEST_F(CatalogTest, AFailedNumberScanCreatesNothing) {
  add_catalog("Alpha", "001");
  add_catalog("Beta", "002");
  ASSERT_EQ(DbFlush(), 0);
  // The second catalog cannot be read: counting on the first alone would hand out 002
  // again, and two catalogs would share disk keys.
  for (unsigned nth : {1u, 2u}) {
    hostio::fail_call(hostio::kPread, nth, EIO);
    expect_window("A DOS error has occured.");
    expect_window("Due to previous error, the new catalog was not added!");
    CreateNewCatalog();
    hostio::reset();
    EXPECT_EQ(catalogs().size(), 2u) << nth;
    EXPECT_EQ(headless::find("Create Catalog").first, -1);
  }
}

TEST_F(CatalogTest, TheThousandthCatalogIsRefused) {
  add_catalog("Top", "999");
  expect_window("Kestrane holds at most 999 catalogs");
  CreateNewCatalog();
  EXPECT_EQ(catalogs().size(), 1u);
  EXPECT_EQ(headless::find("Create Catalog").first, -1);
}

TEST_F(CatalogTest, TheListHoldsNinetyNineNamesAndSaysSoFromTheNinetyNinth) {
  expect_window("No catalogs on file");
  EXPECT_EQ(MakeCatList(), 0);
  EXPECT_EQ(apCatList[0], nullptr);

  int next = 1001;
  for (; next <= 1098; ++next) add_catalog(("C" + std::to_string(next)).c_str(), "001");
  pick("C1050");
  struct { int more; bool message; int listed; } cases[] = {{0, false, 98}, {1, true, 99}, {1, true, 99}};
  for (const auto& c : cases) {
    for (int i = 0; i < c.more; ++i) {
      add_catalog(("C" + std::to_string(next++)).c_str(), "001");
      pick("C1050");
    }
    if (c.message) expect_window("Sorry. The maximum of 100 catalogs has been reached.");
    ASSERT_EQ(MakeCatList(), 1);
    EXPECT_EQ(fCatListMade, 1);
    int n = 0;
    while (apCatList[n] != nullptr) ++n;
    EXPECT_EQ(n, c.listed);
    EXPECT_STREQ(apCatList[0], "C1001");
    // The current catalog stays where it was.
    rCatalogType cur{};
    ASSERT_EQ(DbRecordGetCurrent("rCatalog", &cur), 0);
    EXPECT_EQ(name(cur), "C1050");
  }
}

TEST_F(CatalogTest, SelectCatalogPicksANameAndEscLeavesNone) {
  add_catalog("Beta", "002", 0, "second");
  add_catalog("Alpha", "001", 0, "first");
  headless::then([] {
    EXPECT_EQ(headless::text(7, 5, 5), "Alpha") << headless::dump();
    headless::key(key::Right);
    headless::key(key::Enter);
  });
  DoPickCatalog();
  EXPECT_EQ(fCatalogPicked, 1);
  EXPECT_EQ(name(rCatalog), "Beta");
  EXPECT_EQ(std::string(rCatalog.acCatDescription), "second");
  EXPECT_EQ(header(), "Beta                ");
  rCatalogType cur{};
  ASSERT_EQ(DbRecordGetCurrent("rCatalog", &cur), 0);
  EXPECT_EQ(name(cur), "Beta");

  headless::then([] { headless::key(key::Esc); });
  DoPickCatalog();
  EXPECT_EQ(fCatalogPicked, 0);
  EXPECT_EQ(header(), " ***                ");
  EXPECT_EQ(headless::attrs(1, 10, 4), "1E1E1E1E");
}

TEST_F(CatalogTest, UpdateDescriptionStoresEnterAndKeepsTheOldTextOnEsc) {
  add_catalog("Alpha", "001", 0, "old text");
  add_catalog("Beta", "002", 0, "other");
  pick("Alpha");
  headless::then([] {
    EXPECT_NE(headless::find("Update Catalog Description").first, -1);
    EXPECT_EQ(headless::text(11, 17, 5), "Alpha") << headless::dump();
    headless::key(key::End);
    headless::type(" and more\r");
  });
  ChangeCatNameDesc();
  rCatalogType stored = catalogs()[0];
  EXPECT_EQ(std::string(stored.acCatDescription), "old text and more");
  EXPECT_EQ(std::string(rCatalog.acCatDescription), "old text and more");

  // No catalog current (the engine's last one was Beta): the list opens first; Esc from
  // the form after the pick keeps the description and leaves the picked catalog current
  // in the engine too.
  pick("Beta");
  fCatalogPicked = 0;
  rCatalog = rCatalogType{};
  headless::then([] { headless::key(key::Enter); });  // the list: Alpha
  headless::then([] {
    headless::type("XXXX");
    headless::key(key::Esc);
  });
  ChangeCatNameDesc();
  EXPECT_EQ(std::string(rCatalog.acCatDescription), "old text and more");
  EXPECT_EQ(std::string(catalogs()[0].acCatDescription), "old text and more");
  EXPECT_EQ(fCatalogPicked, 1);
  rCatalogType cur{};
  ASSERT_EQ(DbRecordGetCurrent("rCatalog", &cur), 0);
  EXPECT_EQ(name(cur), "Alpha");
  EXPECT_EQ(headless::find("Update Catalog Description").first, -1);
}

// Catalog 001 "Doomed": disks 1 and 3 of 3 (2 is missing), files on disk 1, free extents
// on both; disk 3 holds no extent. Catalog 002 "Kept" has a diskette and a file of its own.
void build_two_catalogs() {
  CatalogTest::add_catalog("Kept", "002", 1);
  CatalogTest::add_disk("002-001");
  CatalogTest::add_free(5000, 100);
  CatalogTest::add_file("C:\\KEEP\\", "KEEP.TXT");
  CatalogTest::add_extent("002-001", 100, 4999);

  CatalogTest::add_catalog("Doomed", "001", 3);
  CatalogTest::add_disk("001-001");
  CatalogTest::add_free(9000, 500);
  CatalogTest::add_free(20000, 800);
  CatalogTest::add_disk("001-003");
  CatalogTest::add_free(100, 1000);
  CatalogTest::add_free(3000, 10);
  CatalogTest::add_file("C:\\DOCS\\", "A.TXT");
  CatalogTest::add_extent("001-001", 100, 4999);
  CatalogTest::add_extent("001-001", 5000, 8999);
  CatalogTest::add_file("C:\\DOCS\\", "B.TXT");
  CatalogTest::add_extent("001-001", 10000, 19999);
  ASSERT_EQ(DbFlush(), 0);
}

TEST_F(CatalogTest, DeleteRemovesEveryRecordOfTheCatalogAndNothingElse) {
  build_two_catalogs();
  for (const char* n : {"ledger.001", "ledger.002"}) std::ofstream(dir + n) << "1 sound 0 10 - - - -\n";
  pick("Doomed");
  // No first: nothing happens.
  headless::then([] { headless::type("n"); });
  headless::then([] {
    EXPECT_NE(headless::find("Catalog delete function aborted").first, -1);
    headless::key(key::Space);
  });
  DeleteCatalog();
  EXPECT_EQ(fCatalogPicked, 1);
  EXPECT_EQ(catalogs().size(), 2u);

  delete_current("Doomed");
  EXPECT_EQ(fCatalogPicked, 0);
  EXPECT_EQ(fCatListMade, 0);
  EXPECT_EQ(header(), " ***                ");
  close_and_check();
  EXPECT_EQ(count("rCatalog"), 1u);
  EXPECT_EQ(count("rCatalog", "Kept"), 1u);
  EXPECT_EQ(count("rCatDisk"), 1u);
  EXPECT_EQ(count("rCatDisk", "002-001"), 1u);
  EXPECT_EQ(count("rCatFile"), 1u);
  EXPECT_EQ(count("rDiskMap"), 1u);
  EXPECT_EQ(count("rDiskMap", "002-001"), 1u);
  EXPECT_EQ(count("rSpaceMap"), 1u);
  // Its volume ledger goes with it; another catalog's stays.
  EXPECT_FALSE(std::filesystem::exists(dir + "ledger.001"));
  EXPECT_TRUE(std::filesystem::exists(dir + "ledger.002"));
}

TEST_F(CatalogTest, ADeleteThatFailsStopsAndSaysSo) {
  build_two_catalogs();
  std::ofstream(dir + "ledger.001") << "1 sound 0 10 - - - -\n";
  pick("Doomed");
  // Every write fails from the Yes on: each delete step would fail again and again.
  headless::then([] {
    hostio::fail_call(hostio::kPwrite, 1, EIO, true);
    hostio::fail_call(hostio::kWrite, 1, EIO, true);
    headless::type("y");
  });
  headless::then([] {
    EXPECT_NE(headless::find("A DOS error has occured.").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  expect_window("Due to previous error, catalog Doomed was not completely deleted!");
  DeleteCatalog();
  hostio::reset();
  EXPECT_EQ(fCatalogPicked, 0);
  EXPECT_EQ(header(), " ***                ");
  close_and_check();
  EXPECT_EQ(count("rCatalog"), 2u);
  EXPECT_EQ(count("rCatDisk"), 3u);
  EXPECT_EQ(count("rSpaceMap"), 5u);
  EXPECT_TRUE(std::filesystem::exists(dir + "ledger.001")) << "the catalog is still there: so is its ledger";
}

TEST_F(CatalogTest, CatFileExistsMovesNoCurrency) {
  build_two_catalogs();
  // A third catalog holding the name A.TXT twice, in another folder and in Doomed's: the
  // name key meets Doomed's A.TXT and this catalog's other folder before its own copy.
  add_catalog("Other", "003");
  add_file("C:\\ELSE\\", "A.TXT");
  add_file("C:\\DOCS\\", "A.TXT");
  add_catalog("Empty", "004");
  // A file of another catalog is current, and the global file record holds it.
  pick("Kept");
  ASSERT_EQ(DbSetGetFirst("rCatalog", "rCatFile", &rCatFile), 0);
  kdb::currency_index kept{};
  ASSERT_EQ(DbRecordGetCurrency("rCatFile", &kept), 0);
  struct { const char* catalog; const char* path; const char* found; } cases[] = {
      {"Doomed", "c:\\docs\\b.txt", "C:\\DOCS\\B.TXT"}, {"Doomed", "C:\\DOCS\\A.TXT", "C:\\DOCS\\A.TXT"},
      {"Doomed", "C:\\KEEP\\KEEP.TXT", nullptr}, {"Doomed", "C:\\DOCS\\A.TX", nullptr},
      {"Empty", "C:\\DOCS\\A.TXT", nullptr}, {"Other", "C:\\DOCS\\A.TXT", "C:\\DOCS\\A.TXT"},
      {"Other", "C:\\ELSE\\A.TXT", "C:\\ELSE\\A.TXT"}, {"Other", "C:\\DOCS\\B.TXT", nullptr},
      {"Doomed", "C:\\ELSE\\A.TXT", nullptr}, {"Doomed", "A.TXT", nullptr},
  };
  for (const auto& c : cases) {
    pick(c.catalog);
    uint32_t cat = current("rCatalog");
    HoldCurrency = kdb::currency_index{};
    EXPECT_EQ(CatFileExists(c.path), c.found ? 1 : 0) << c.path;
    EXPECT_EQ(current("rCatFile"), kept.datadba) << c.path;
    EXPECT_EQ(current("rCatalog"), cat) << c.path;
    EXPECT_EQ(name(rCatalog), c.catalog);
    EXPECT_STREQ(rCatFile.acFileName, "KEEP.TXT");
    if (c.found) {
      // The found file's position, for the caller to make current.
      rCatFileType f{};
      ASSERT_EQ(DbRecordUpdCurrency("rCatFile", &HoldCurrency), 0);
      ASSERT_EQ(DbRecordGetCurrent("rCatFile", &f), 0);
      EXPECT_EQ(std::string(f.acOrgPath) + f.acFileName, c.found);
      DbRecordUpdCurrency("rCatFile", &kept);
    }
  }
  // With no catalog current there is nothing to look in.
  fCatalogPicked = 0;
  EXPECT_EQ(CatFileExists("C:\\DOCS\\A.TXT"), 0);
}

TEST_F(CatalogTest, CatalogExistsIgnoresCaseAndLeavesTheCurrentCatalog) {
  add_catalog("Letters", "001");
  add_catalog("Music", "002");
  pick("Music");
  uint32_t music = current("rCatalog");
  struct { const char* name; char found; } cases[] = {
      {"letters", 1}, {"LETTERS", 1}, {"Letter", 0}, {"Lettersx", 0}, {"", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(CatalogExists(c.name), c.found) << c.name;
    EXPECT_EQ(current("rCatalog"), music) << c.name;
  }
}

TEST_F(CatalogTest, ThePromptTakesATypedNameOrOpensTheList) {
  add_catalog("Letters", "001");
  add_catalog("Music", "002");
  char cat[21] = "unchanged";
  char file[13] = "unchanged";

  // A name not found is said and dropped; a typed name in any case is taken whole.
  headless::then([] {
    EXPECT_NE(headless::find("Catalog/Filename Prompt").first, -1);
    EXPECT_NE(headless::find("Leave CATALOG blank to get").first, -1) << headless::dump();
    headless::type("Nothing\rREAD.ME\r");
  });
  expect_window("A catalog by that name was not found");
  headless::then([] {
    EXPECT_EQ(header(), " ***                ");
    EXPECT_EQ(headless::text(13, 33, 20), "                    ") << headless::dump();
    headless::type("music\rREAD.ME\r");
  });
  PromptForCatalogAndFilename(cat, file);
  EXPECT_STREQ(cat, "Music");
  EXPECT_STREQ(file, "READ.ME");
  EXPECT_EQ(fCatalogPicked, 1);
  EXPECT_EQ(header(), "Music               ");
  rCatalogType cur{};
  ASSERT_EQ(DbRecordGetCurrent("rCatalog", &cur), 0);
  EXPECT_EQ(name(cur), "Music");

  // The current catalog is filled in; cleared, the field opens the list.
  headless::then([] {
    EXPECT_EQ(headless::text(13, 33, 5), "Music") << headless::dump();
    headless::key(key::Home);
    for (int i = 0; i < 5; ++i) headless::key(key::Del);
    headless::key(key::Enter);
  });
  headless::then([] {
    EXPECT_NE(headless::line(7).find("Letters"), std::string::npos) << headless::dump();  // the list
    headless::key(key::Enter);
  });
  headless::then([] {
    EXPECT_EQ(headless::text(13, 33, 7), "Letters") << headless::dump();
    headless::type("X.TXT\r");
  });
  PromptForCatalogAndFilename(cat, file);
  EXPECT_STREQ(cat, "Letters");
  EXPECT_STREQ(file, "X.TXT");

  // Esc: no file name, the catalog as it was.
  headless::then([] { headless::key(key::Esc); });
  PromptForCatalogAndFilename(cat, file);
  EXPECT_STREQ(file, "");
  EXPECT_EQ(fCatalogPicked, 1);
  EXPECT_EQ(header(), "Letters             ");
}

TEST_F(CatalogTest, ThePromptMayFillTheCurrentCatalogsOwnName) {
  // Callers hand the global record's name field as the catalog buffer.
  add_catalog("Letters", "001");
  headless::then([] { headless::type("letters\rREAD.ME\r"); });
  char file[13] = "";
  PromptForCatalogAndFilename(rCatalog.acCatName, file);
  EXPECT_STREQ(rCatalog.acCatName, "Letters");
  EXPECT_STREQ(file, "READ.ME");
}

}  // namespace
