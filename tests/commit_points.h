// What the crash sweeps of the catalog-changing operations compare: the catalog as kdbcheck
// dumps it, at every commit point of a reference run, and the backups a crash may have
// been writing.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "catalog/catbackup.h"
#include "engine/dbint.h"
#include "engine/dbtalk.h"
#include "kdbcheck/check.h"
#include "platform/hostio.h"
#include <gtest/gtest.h>

namespace commitpoints {

// Every record of the database in dir, one JSON line each; "unsound: ..." when it is not
// sound. A journal left by a crash is rolled back first, as the next open would.
inline std::string dump(const std::string& dir, const std::string& dict) {
  std::string out;
  kdbcheck::Options opt;
  opt.dump = [&](const std::string& line) { out += line + "\n"; };
  std::vector<kdbcheck::Violation> vs;
  std::string err;
  if (kdbcheck::check(dir, dict, vs, err, opt) != kdbcheck::kSound) {
    out = "unsound: " + err;
    for (const auto& v : vs) out += "\n" + kdbcheck::format(v);
  }
  return out;
}

inline std::string& record_dir() { static std::string d; return d; }
inline std::string& record_file() { static std::string f; return f; }

// From now on, this process appends the dump at every commit point to file (a reference
// run; entries are separated by a line holding only "--").
inline void record(const std::string& dir, const std::string& file) {
  record_dir() = dir;
  record_file() = file;
  kdb::set_commit_hook([] {
    std::ofstream(record_file(), std::ios::app) << dump(record_dir(), record_dir() + "kestrane.dbd") << "--\n";
  });
}

inline std::set<std::string> read(const std::string& file) {
  std::set<std::string> states;
  std::ifstream in(file);
  std::string line, cur;
  while (std::getline(in, line)) {
    if (line == "--") {
      states.insert(cur);
      cur.clear();
    } else {
      cur += line + "\n";
    }
  }
  return states;
}

// "" when every complete backup in home's backups/ is sound and holds one of states.
inline std::string backups_whole(const std::string& home, const std::set<std::string>& states) {
  std::string out;
  for (const std::string& name : ListBackups(home)) {
    const std::string d = dump(BackupsFolder(home) + "/" + name, home + "kestrane.dbd");
    if (!states.count(d)) out += "backup " + name + " holds no commit point: " + d.substr(0, 200) + "\n";
  }
  return out;
}

// A fresh copy of folder from as to (both end with '/'), the files' times kept, so runs on
// copies record the same dates.
inline void copy_home(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (const auto& e : fs::recursive_directory_iterator(from))
    if (e.is_regular_file() && !e.is_symlink())
      fs::last_write_time(to + fs::relative(e.path(), from).string(), fs::last_write_time(e.path()));
}

// The crash sweep of one operation on the database in dir (with kestrane.dbd), from the
// home pristine. For n = 0 (the reference run, recording its commit points) and then 1, 2
// ... until a run completes, the home is copied afresh and run() goes in a child that
// ends before its n-th call that changes a file; the backup the program takes after a run
// follows it. After each: the database opens (recovery), is sound and at one of the
// reference run's commit points or the pristine one, every backup is whole, and after(n,
// completed) checks the rest. run() returns true when the operation went through.
inline void sweep(const std::string& pristine, const std::string& dir, const std::function<bool()>& run,
                  const std::function<void(unsigned, bool)>& after = {}) {
  const std::string points = pristine.substr(0, pristine.size() - 1) + ".points";
  std::filesystem::remove(points);
  std::set<std::string> states = {dump(pristine, pristine + "kestrane.dbd")};
  bool completed = false;
  unsigned crashes = 0;
  for (unsigned n = 0; n < 20000 && !completed; ++n) {
    SCOPED_TRACE("crash at change " + std::to_string(n));
    copy_home(pristine, dir);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (DbOpen(dir.c_str(), "kestrane.dbd") != 0) _exit(3);
      if (n == 0) record(dir, points);
      hostio::reset();
      hostio::crash_at_change(n);
      const bool ok = run();
      const bool backed_up = BackupCatalogIfChanged(dir) == 1;
      hostio::reset();
      DbClose();
      _exit(!ok ? 4 : !backed_up ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    ASSERT_TRUE(code == 0 || (n > 0 && code == 86))
        << (code == 4 ? "the operation failed" : code == 5 ? "the backup failed" : "exit " + std::to_string(code));
    if (n == 0) {
      for (const std::string& s : read(points)) states.insert(s);
      ASSERT_GT(states.size(), 1u) << "the operation changed nothing";
      continue;
    }
    completed = code == 0;
    crashes += !completed;
    ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0) << kdb::open_problem();  // recovery
    ASSERT_EQ(DbClose(), 0);
    const std::string now = dump(dir, dir + "kestrane.dbd");
    ASSERT_TRUE(states.count(now)) << "the catalog is at none of the commit points:\n" << now.substr(0, 400);
    ASSERT_EQ(backups_whole(dir, states), "");
    if (after) after(n, completed);
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(crashes, 5u);
  std::filesystem::remove(points);
}

}  // namespace commitpoints
