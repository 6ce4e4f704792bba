// The crash sweeps of deleting migrated files and of a description change: the process
// ended before every call that changes a file in turn (commit_points.h says what is
// checked after each).
#include <filesystem>
#include <string>

#include "catalog/catalog.h"
#include "commit_points.h"
#include "migfiles/migdelete.h"
#include "migfiles/migdesc.h"
#include "migfiles/migfixture.h"
#include "migfiles/migtags.h"
#include "migfiles/screen_steps.h"

namespace {

using Crash = MigTest;

struct Files {
  kdb::currency_index catalog, x, y;
};

// Three diskettes; X.DAT spans them all, Y.DAT lies on 1 and 3.
Files spread(MigTest& t) {
  Files f;
  f.catalog = t.add_catalog("Letters", "001");
  for (unsigned d = 1; d <= 3; ++d) t.add_disk(d, 100000);
  f.x = t.add_file("X.DAT", 3000, {1, 2, 3});
  f.y = t.add_file("Y.DAT", 400, {1, 3});
  t.finish_disks();
  EXPECT_EQ(DbFlush(), 0);
  return f;
}

std::string pristine_of(const std::string& dir) {
  const std::string p = dir.substr(0, dir.size() - 1) + ".pristine/";
  DbClose();
  commitpoints::copy_home(dir, p);
  return p;
}

TEST_F(Crash, ACrashAtAnyInstantOfDeletingMigratedFilesLeavesACommitPoint) {
  const Files f = spread(*this);
  const std::string pristine = pristine_of(dir);
  commitpoints::sweep(pristine, dir, [this, &f] {
    use_catalog(f.catalog);
    // As F6 does: the tagged files deleted, then the catalog committed.
    if (!InsertTaggedNode(f.x, "X.DAT", 3000) || !InsertTaggedNode(f.y, "Y.DAT", 400)) return false;
    return DeleteMigTaggedItems() == 1 && DbFlush() == 0;
  }, [this](unsigned, bool completed) {
    if (!completed) return;
    ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
    EXPECT_TRUE(file_names().empty());
    DbClose();
  });
  std::filesystem::remove_all(pristine);
  ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
}

TEST_F(Crash, ACrashAtAnyInstantOfADescriptionChangeLeavesACommitPoint) {
  const Files f = spread(*this);
  const std::string pristine = pristine_of(dir);
  commitpoints::sweep(pristine, dir, [this, &f] {
    use_catalog(f.catalog);
    step([] {
      headless::key(key::Enter);
      headless::type("y.dat");
      headless::key(key::Enter);
    });
    step([] {
      headless::type("the new description");
      headless::key(key::Enter);
    });
    UpdateAFileDescription();
    return headless::steps_left() == 0;
  }, [this](unsigned, bool completed) {
    if (!completed) return;
    ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
    rCatFileType r{};
    ASSERT_EQ(DbRecordGetByKey("rCatFile", "acFileName", &r, "Y.DAT\0\0\0\0\0\0\0"), 0);
    EXPECT_STREQ(r.acFileDescription, "the new description");
    DbClose();
  });
  std::filesystem::remove_all(pristine);
  ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
}

}  // namespace
