// What the crash sweeps of the catalog-changing operations compare: the catalog as kdbcheck
// dumps it, at every commit point of a reference run, and the backups a crash may have
// been writing.
#pragma once

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "catalog/catbackup.h"
#include "engine/dbint.h"
#include "kdbcheck/check.h"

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

}  // namespace commitpoints
