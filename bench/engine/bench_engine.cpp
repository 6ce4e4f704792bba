// The engine beside SQLite on the catalog's main workload: add N rCatFile records with
// distinct random names, find each by key, walk a catalog's file set, and connect N files
// to one catalog in the set sorted on the name. SQLite runs the same steps on a table with
// a case-insensitive indexed name column, no journal and no sync. Each phase is timed on
// its own; the table at the end gives the engine's time over SQLite's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/dbdict.h"
#include "engine/dbtalk.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Sorted connects read the set from its first member to the insertion point, so their cost
// grows with the square of N; past this size they are left out.
constexpr long kMaxSortedConnect = 10000;

std::vector<std::string> random_names(long n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::uniform_int_distribution<int> letter(0, 35);
  std::set<std::string> seen;
  std::vector<std::string> out;
  while (static_cast<long>(out.size()) < n) {
    std::string s;
    for (int i = 0; i < 8; ++i) s += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[letter(rng)];
    s += ".DAT";
    if (seen.insert(s).second) out.push_back(s);
  }
  return out;
}

std::string scratch() {
  char tmpl[] = "/tmp/kdbbench.XXXXXX";
  const char* d = mkdtemp(tmpl);
  return std::string(d ? d : "/tmp") + "/";
}

kdb::Schema schema() {
  using namespace kdb;
  Schema s;
  s.fileprefix.assign(1, 'B');  // (gcc 12 -O3 misreports an assignment from a literal)
  s.records = {
      {"rCatalog", {{"acCatName", kTypeChar, 21, true}, {"acCatNum", kTypeChar, 4}}},
      {"rCatFile",
       {{"acFileName", kTypeChar, 13, true}, {"acOrgPath", kTypeChar, 80}, {"lFileSize", kTypeLong, 4},
        {"aiRest", kTypeChar, 20}, {"CRC32", kTypeULong, 4}, {"acFileDescription", kTypeChar, 41}}},
  };
  s.sets = {{"rCatalog", "rCatFile", true, "acFileName"}};
  return s;
}

struct Phases {
  double add = 0, find = 0, walk = -1, connect = -1;  // -1: not run at this size
};
std::map<long, Phases> g_kdb, g_sql;

void BM_Engine(benchmark::State& state) {
  const long n = state.range(0);
  const std::vector<std::string> names = random_names(n);
  for (auto _ : state) {
    const std::string dir = scratch();
    kdb::Dictionary d;
    std::string err;
    kdb::dict_build(schema(), d, err);
    std::vector<uint8_t> bytes = kdb::dict_encode(d);
    std::ofstream(dir + "b.dbd", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (DbOpen(dir.c_str(), "b.dbd") != 0) state.SkipWithError("open");
    Phases p;
    std::vector<uint8_t> rec(162, 0), got(162);
    std::vector<uint8_t> cat(25, 0);
    std::memcpy(cat.data(), "bench", 6);
    DbRecordAdd("rCatalog", cat.data());

    auto t = Clock::now();
    for (const std::string& s : names) {
      std::memset(rec.data(), 0, 13);
      std::memcpy(rec.data(), s.c_str(), s.size());
      if (DbRecordAdd("rCatFile", rec.data()) != 0) state.SkipWithError("add");
    }
    DbFlush();
    p.add = since(t);

    t = Clock::now();
    for (const std::string& s : names) {
      std::vector<uint8_t> key(13, 0);
      std::memcpy(key.data(), s.c_str(), s.size());
      if (DbRecordGetByKey("rCatFile", "acFileName", got.data(), key.data()) != 0) state.SkipWithError("find");
    }
    p.find = since(t);

    if (n <= kMaxSortedConnect) {
      t = Clock::now();
      for (const std::string& s : names) {
        std::vector<uint8_t> key(13, 0);
        std::memcpy(key.data(), s.c_str(), s.size());
        DbRecordFindByKey("rCatFile", "acFileName", key.data());
        if (DbSetAdd("rCatalog", "rCatFile") != 0) state.SkipWithError("connect");
      }
      DbFlush();
      p.connect = since(t);
      t = Clock::now();
      long seen = 0;
      for (int r = DbSetGetFirst("rCatalog", "rCatFile", got.data()); r == 0;
           r = DbSetGetNext("rCatalog", "rCatFile", got.data()))
        ++seen;
      p.walk = since(t);
      if (seen != n) state.SkipWithError("walk");
    }
    DbClose();
    std::filesystem::remove_all(dir);
    g_kdb[n] = p;
  }
  state.counters["add_us"] = g_kdb[n].add * 1e6 / static_cast<double>(n);
  state.counters["find_us"] = g_kdb[n].find * 1e6 / static_cast<double>(n);
}

void check(int rc, sqlite3* db, benchmark::State& state) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) state.SkipWithError(sqlite3_errmsg(db));
}

void BM_Sqlite(benchmark::State& state) {
  const long n = state.range(0);
  const std::vector<std::string> names = random_names(n);
  for (auto _ : state) {
    const std::string dir = scratch();
    sqlite3* db = nullptr;
    check(sqlite3_open((dir + "b.sqlite").c_str(), &db), db, state);
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                       "CREATE TABLE catfile(id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, path TEXT,"
                       " size INTEGER, rest BLOB, crc INTEGER, descr TEXT, catalog INTEGER);"
                       "CREATE INDEX catfile_name ON catfile(name COLLATE NOCASE);"
                       "CREATE INDEX catfile_set ON catfile(catalog, name COLLATE NOCASE);",
                       nullptr, nullptr, nullptr),
          db, state);
    Phases p;
    sqlite3_stmt *ins, *sel, *upd, *walk;
    sqlite3_prepare_v2(db, "INSERT INTO catfile(name, path, size, rest, crc, descr) VALUES(?, '', 0, zeroblob(20), 0, '')", -1, &ins, nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM catfile WHERE name = ? ORDER BY id LIMIT 1", -1, &sel, nullptr);
    sqlite3_prepare_v2(db, "UPDATE catfile SET catalog = 1 WHERE id = ?", -1, &upd, nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM catfile WHERE catalog = 1 ORDER BY name", -1, &walk, nullptr);

    auto t = Clock::now();
    for (const std::string& s : names) {
      sqlite3_bind_text(ins, 1, s.c_str(), -1, SQLITE_STATIC);
      check(sqlite3_step(ins), db, state);
      sqlite3_reset(ins);
    }
    p.add = since(t);

    std::vector<long> ids;
    t = Clock::now();
    for (const std::string& s : names) {
      sqlite3_bind_text(sel, 1, s.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(sel) != SQLITE_ROW) state.SkipWithError("find");
      ids.push_back(static_cast<long>(sqlite3_column_int64(sel, 0)));
      sqlite3_reset(sel);
    }
    p.find = since(t);

    if (n <= kMaxSortedConnect) {
      t = Clock::now();
      for (size_t i = 0; i < names.size(); ++i) {
        // As the engine does: find the file by name, then connect it.
        sqlite3_bind_text(sel, 1, names[i].c_str(), -1, SQLITE_STATIC);
        sqlite3_step(sel);
        const sqlite3_int64 id = sqlite3_column_int64(sel, 0);
        sqlite3_reset(sel);
        sqlite3_bind_int64(upd, 1, id);
        check(sqlite3_step(upd), db, state);
        sqlite3_reset(upd);
      }
      p.connect = since(t);
      t = Clock::now();
      long seen = 0;
      while (sqlite3_step(walk) == SQLITE_ROW) ++seen;
      sqlite3_reset(walk);
      p.walk = since(t);
      if (seen != n) state.SkipWithError("walk");
    }
    for (sqlite3_stmt* s : {ins, sel, upd, walk}) sqlite3_finalize(s);
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
    g_sql[n] = p;
  }
  state.counters["add_us"] = g_sql[n].add * 1e6 / static_cast<double>(n);
  state.counters["find_us"] = g_sql[n].find * 1e6 / static_cast<double>(n);
}

BENCHMARK(BM_Engine)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void print_ratios() {
  std::printf("\n%-8s %-10s %12s %12s %8s\n", "N", "phase", "engine s", "sqlite s", "ratio");
  for (auto& [n, k] : g_kdb) {
    const Phases& s = g_sql[n];
    const std::pair<const char*, std::pair<double, double>> rows[] = {
        {"add", {k.add, s.add}}, {"find", {k.find, s.find}},
        {"connect", {k.connect, s.connect}}, {"walk", {k.walk, s.walk}}};
    for (auto& [name, v] : rows) {
      if (v.first < 0 || v.second < 0) {
        std::printf("%-8ld %-10s %12s %12s %8s\n", n, name, "-", "-", "-");
        continue;
      }
      std::printf("%-8ld %-10s %12.4f %12.4f %8.2f\n", n, name, v.first, v.second,
                  v.second > 0 ? v.first / v.second : 0.0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_ratios();
  return 0;
}
