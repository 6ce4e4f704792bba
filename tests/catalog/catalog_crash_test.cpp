// The crash sweep of the catalog operations: a catalog added and one deleted, the process
// ended before every call that changes a file in turn (commit_points.h says what is
// checked after each).
#include "catalog/catalog_fixture.h"

#include "commit_points.h"

namespace {

// Fills a database with two catalogs, keeps a closed copy of it, and has the sweep rerun one add
// and one delete from that copy. The build order matters: each free extent joins the diskette
// added last, each file the catalog added last, and each extent the file added last.
void build_two_catalogs() {
  CatalogTest::add_catalog("Kept", "002", 1);
  CatalogTest::add_disk("002-001");
  CatalogTest::add_free(5000, 100);
  CatalogTest::add_file("C:\\KEEP\\", "KEEP.TXT");
  CatalogTest::add_extent("002-001", 100, 4999);
  CatalogTest::add_catalog("Doomed", "001", 2);
  CatalogTest::add_disk("001-001");
  CatalogTest::add_free(9000, 500);
  CatalogTest::add_disk("001-002");
  CatalogTest::add_free(100, 1000);
  CatalogTest::add_file("C:\\DOCS\\", "A.TXT");
  CatalogTest::add_extent("001-001", 100, 4999);
  CatalogTest::add_file("C:\\DOCS\\", "B.TXT");
  CatalogTest::add_extent("001-002", 10000, 19999);
  ASSERT_EQ(DbFlush(), 0);
}

TEST_F(CatalogTest, ACrashAtAnyInstantOfAddingAndDeletingACatalogLeavesACommitPoint) {
  build_two_catalogs();
  ASSERT_NO_FATAL_FAILURE(close_and_check());
  // The slash is cut first, so "/tmp/kcatX/" gives "/tmp/kcatX.pristine/", a sibling that
  // TearDown's removal of dir does not reach.
  const std::string pristine = dir.substr(0, dir.size() - 1) + ".pristine/";
  commitpoints::copy_home(dir, pristine);
  commitpoints::sweep(pristine, dir, [] {
    headless::type("Added");
    headless::key(key::CtrlEnter);
    CreateNewCatalog();
    char key[21] = "Doomed";
    // The new catalog is current after the create, so Doomed must be made current before the
    // delete.
    if (DbRecordGetByKey("rCatalog", "acCatName", &rCatalog, key) != 0) return false;
    fCatalogPicked = 1;
    headless::then([] { headless::type("y"); });
    headless::then([] { headless::key(key::Enter); });
    DeleteCatalog();
    return headless::steps_left() == 0 && fCatalogPicked == 0;
  }, [this](unsigned, bool completed) {
    // A run cut short may hold either catalog list, so names are compared only after a full one.
    if (!completed) return;
    ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
    std::vector<std::string> names;
    for (const rCatalogType& c : catalogs()) names.push_back(c.acCatName);
    DbClose();
    EXPECT_EQ(names, (std::vector<std::string>{"Added", "Kept"}));
  });
  std::filesystem::remove_all(pristine);
  ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
  // TearDown closes and checks the database only when this is set.
  open = true;
}

}  // namespace
