// Catalog backups and the damage notice: a backup is taken at a commit point when the
// catalog changed, is whole or absent whatever instant a crash comes, the newest 7 are
// kept; a damaged catalog file at start-up is named, and going back to the newest backup
// brings the catalog back.
#include "app/program_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "catalog/catbackup.h"
#include "catalog/schema.h"
#include "engine/dbtalk.h"
#include "platform/clock.h"
#include "platform/hostio.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// The files of a folder that are not folders themselves, by name.
Files files_in(const fs::path& dir, bool db_only = true) {
  Files out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename();
    if (!e.is_regular_file() || (db_only && n.rfind("kest0", 0) != 0)) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out[n] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return out;
}

struct Backups : ProgramTest {
  std::string h() const { return home.string() + "/"; }
  void open_db() { ASSERT_EQ(DbOpen(h().c_str(), "kestrane.dbd"), 0) << kdb::open_problem(); }
  static void add_catalog(const std::string& name) {
    rCatalogType c{};
    std::snprintf(c.acCatName, sizeof c.acCatName, "%s", name.c_str());
    ASSERT_EQ(DbRecordAdd("rCatalog", &c), 0);
  }
  std::vector<std::string> backups() const { return ListBackups(h()); }
};

TEST_F(Backups, TakenWhenTheCatalogChangedWholeAndTheNewestSevenKept) {
  open_db();
  add_catalog("First");
  ASSERT_EQ(BackupCatalogIfChanged(h()), 1);
  ASSERT_EQ(backups().size(), 1u);
  // At a commit point: the copy is the files as committed.
  EXPECT_EQ(files_in(home / "backups" / backups()[0]), files_in(home));
  EXPECT_FALSE(files_in(home).empty());
  // Nothing changed since: no second copy.
  ASSERT_EQ(BackupCatalogIfChanged(h()), 1);
  EXPECT_EQ(backups().size(), 1u);
  for (int i = 0; i < 9; ++i) {
    kclock::advance_ms(1000);
    add_catalog("C" + std::to_string(i));
    ASSERT_EQ(BackupCatalogIfChanged(h()), 1);
  }
  const std::vector<std::string> kept = backups();
  ASSERT_EQ(kept.size(), 7u);
  EXPECT_LT(kept.front(), kept.back());
  EXPECT_EQ(files_in(home / "backups" / kept.back()), files_in(home));
  // Two in one second are both kept, the later one after the earlier.
  add_catalog("Same second");
  ASSERT_EQ(BackupCatalog(h()), 1);
  add_catalog("Same second again");
  ASSERT_EQ(BackupCatalog(h()), 1);
  ASSERT_EQ(backups().size(), 7u);
  EXPECT_EQ(files_in(home / "backups" / backups().back()), files_in(home));
  DbClose();
}

// A crash before every call that changes a file while a backup is taken: what is under
// a backup's name is whole (the files of the commit it copies); the next backup clears
// the scratch folder the crash left.
TEST_F(Backups, ACrashAtAnyInstantLeavesABackupWholeOrAbsent) {
  open_db();
  add_catalog("First");
  ASSERT_EQ(DbFlush(), 0);
  const Files committed = files_in(home);
  bool completed = false;
  for (unsigned n = 1; n < 500 && !completed; ++n) {
    SCOPED_TRACE("crash at change " + std::to_string(n));
    fs::remove_all(home / "backups");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      hostio::reset();
      hostio::crash_at_change(n);
      _exit(BackupCatalog(h()) == 1 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 86) << WEXITSTATUS(status);
    completed = WEXITSTATUS(status) == 0;
    const std::vector<std::string> all = backups();
    ASSERT_LE(all.size(), 1u);
    if (!all.empty()) {
      EXPECT_EQ(files_in(home / "backups" / all[0]), committed);
    }
    if (completed) {
      EXPECT_EQ(all.size(), 1u);
    }
    if (!completed && fs::exists(home / "backups")) {
      ASSERT_EQ(BackupCatalog(h()), 1);  // what the crash left is no obstacle
      for (const auto& e : fs::directory_iterator(home / "backups"))
        EXPECT_TRUE(e.path().filename().string()[0] != '.') << e.path();
    }
  }
  EXPECT_TRUE(completed);
  DbClose();
}

// A zeroed data file at start-up: the notice names it and says how to rebuild; going back
// to the newest backup brings the catalog back and the program starts.
TEST_F(Backups, ADamagedCatalogAtStartUpIsNamedAndTheNewestBackupBringsItBack) {
  write_config();
  open_db();
  add_catalog("Letters");
  ASSERT_EQ(BackupCatalogIfChanged(h()), 1);
  ASSERT_EQ(DbClose(), 0);
  const Files good = files_in(home);
  const std::string dat = home / "kest0002.dat";
  const auto size = fs::file_size(dat);
  std::ofstream(dat, std::ios::binary) << std::string(size, '\0');

  headless::then([] {
    EXPECT_NE(headless::find("kest0002.dat is damaged").first, -1) << headless::dump();
    EXPECT_NE(headless::find("kestrane rebuild").first, -1) << headless::dump();
    EXPECT_NE(headless::find("Go back to the newest backup").first, -1) << headless::dump();
    headless::type("y");
  });
  headless::then([] {
    EXPECT_NE(headless::find("K E S T R A N E").first, -1) << headless::dump();
    headless::key(key::Esc);
  });
  headless::then([] { headless::type("y"); });
  EXPECT_EQ(KestraneMain(0, nullptr), 0);
  EXPECT_EQ(files_in(home), good);
}

// Without a backup: said, and the program ends touching nothing.
TEST_F(Backups, ADamagedCatalogWithoutABackupIsNamedAndNothingIsTouched) {
  write_config();
  open_db();
  add_catalog("Letters");
  ASSERT_EQ(DbClose(), 0);
  const std::string dat = home / "kest0002.dat";
  std::ofstream(dat, std::ios::binary) << std::string(fs::file_size(dat), '\0');
  const Files damaged = files_in(home);
  headless::then([] {
    EXPECT_NE(headless::find("kest0002.dat is damaged").first, -1) << headless::dump();
    EXPECT_NE(headless::find("There is no backup").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  EXPECT_EQ(KestraneMain(0, nullptr), 1);
  EXPECT_EQ(files_in(home), damaged);
}

}  // namespace
