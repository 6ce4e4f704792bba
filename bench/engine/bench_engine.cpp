// The engine beside SQLite on the catalog's main workload, at N = 1,000 to 500,000 files:
// add N rCatFile records with distinct random names, find each by key in shuffled order,
// connect each to one catalog in the set sorted on the name (found by key first), walk
// the catalog's file set, and flush. SQLite runs the same steps in one transaction on a
// table with a COLLATE NOCASE index on the name, with its rollback journal and
// synchronous=FULL; its flush is the commit, durable as DbFlush is (the engine's journal
// and the syncs of its files). The table at the end gives microseconds per operation and the engine's time over
// SQLite's. For the engine it also gives the file reads and writes per operation (page
// zero, slots and key pages, as the design makes them: flat in N) and how many of them
// still entered the kernel (the others were served by the files' mappings), its peak
// resident memory (mapped file pages included, so also given apart: heap and file
// pages at the end of the run) and the size of its in-memory directories.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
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

#include "engine/dbcache.h"
#include "engine/dbdict.h"
#include "engine/dbint.h"
#include "engine/dbtalk.h"
#include "platform/hostio.h"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr const char* kPhases[] = {"add", "find", "connect", "walk", "flush"};
constexpr int kPhaseCount = 5;

struct Run {
  double seconds[kPhaseCount] = {};
  double calls[kPhaseCount] = {};    // engine only: file reads and writes per operation
  double syscalls[kPhaseCount] = {};  // engine only: read and write system calls per operation
  long peak_kb = 0;         // engine only: peak resident set during the run
  long anon_kb = 0, file_kb = 0;  // engine only: heap and file pages resident at the end
  size_t keydir_bytes = 0;  // engine only: key directory at the end
  size_t setidx_bytes = 0;  // engine only: member index at the end
};
std::map<long, Run> g_kdb, g_sql;

// Each N runs three times; a phase keeps its fastest time, so a first run's warming up
// (of SQLite's library, of the page cache) counts for neither side.
void keep_best(std::map<long, Run>& runs, long n, const Run& run) {
  auto [it, fresh] = runs.emplace(n, run);
  if (fresh) return;
  for (int p = 0; p < kPhaseCount; ++p)
    if (run.seconds[p] < it->second.seconds[p]) it->second.seconds[p] = run.seconds[p];
}

struct Workload {
  std::vector<std::string> names;     // in add order
  std::vector<std::string> shuffled;  // the finds' order
};

Workload workload(long n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::uniform_int_distribution<int> letter(0, 35);
  std::set<std::string> seen;
  Workload w;
  while (static_cast<long>(w.names.size()) < n) {
    std::string s;
    for (int i = 0; i < 8; ++i) s += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[letter(rng)];
    s += ".DAT";
    if (seen.insert(s).second) w.names.push_back(s);
  }
  w.shuffled = w.names;
  std::shuffle(w.shuffled.begin(), w.shuffled.end(), rng);
  return w;
}

std::string scratch() {
  char tmpl[] = "/tmp/kdbbench.XXXXXX";
  const char* d = mkdtemp(tmpl);
  return std::string(d ? d : "/tmp") + "/";
}

// The peak resident set since the last reset (Linux: VmHWM, reset through clear_refs).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
// A "Name:  value kB" line of /proc/self/status, 0 when absent.
long status_kb(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t len = std::strlen(name);
  while (std::getline(in, line))
    if (line.compare(0, len, name) == 0 && line.size() > len && line[len] == ':') return std::atol(line.c_str() + len + 1);
  return 0;
}
// Read and write system calls so far (/proc/self/io; 0 when the system does not say).
long syscalls() {
  std::ifstream in("/proc/self/io");
  std::string key;
  long value, total = 0;
  while (in >> key >> value)
    if (key == "syscr:" || key == "syscw:") total += value;
  return total;
}
// The engine's reads and writes of page zero, slots and key pages, as the design makes them.
long file_calls() {
  const kdb::Transfers t = kdb::transfers();
  return static_cast<long>(t.reads + t.writes);
}

long peak_kb() {
  if (long kb = status_kb("VmHWM")) return kb;
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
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

std::vector<uint8_t> key_of(const std::string& s) {
  std::vector<uint8_t> key(13, 0);
  std::memcpy(key.data(), s.c_str(), s.size());
  return key;
}

void BM_Engine(benchmark::State& state) {
  const long n = state.range(0);
  const Workload w = workload(n);
  for (auto _ : state) {
    const std::string dir = scratch();
    kdb::Dictionary d;
    std::string err;
    kdb::dict_build(schema(), d, err);
    std::vector<uint8_t> bytes = kdb::dict_encode(d);
    std::ofstream(dir + "b.dbd", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    reset_peak();
    if (DbOpen(dir.c_str(), "b.dbd") != 0) state.SkipWithError("open");
    Run run;
    std::vector<uint8_t> rec(162, 0), got(162);
    std::vector<uint8_t> cat(25, 0);
    std::memcpy(cat.data(), "bench", 6);
    DbRecordAdd("rCatalog", cat.data());

    long c0 = 0, k0 = 0;
    const long probe_from = syscalls();
    const long probe = syscalls() - probe_from;  // the reads of /proc/self/io themselves
    auto start = [&] { c0 = file_calls(); k0 = syscalls(); };
    auto stop = [&](int phase, long ops) {
      run.calls[phase] = static_cast<double>(file_calls() - c0) / static_cast<double>(ops);
      run.syscalls[phase] = static_cast<double>(syscalls() - k0 - probe) / static_cast<double>(ops);
    };
    start();
    auto t = Clock::now();
    for (const std::string& s : w.names) {
      std::memset(rec.data(), 0, 13);
      std::memcpy(rec.data(), s.c_str(), s.size());
      if (DbRecordAdd("rCatFile", rec.data()) != 0) state.SkipWithError("add");
    }
    run.seconds[0] = since(t);
    stop(0, n);

    start();
    t = Clock::now();
    for (const std::string& s : w.shuffled)
      if (DbRecordGetByKey("rCatFile", "acFileName", got.data(), key_of(s).data()) != 0) state.SkipWithError("find");
    run.seconds[1] = since(t);
    stop(1, n);

    start();
    t = Clock::now();
    for (const std::string& s : w.names) {
      if (DbRecordFindByKey("rCatFile", "acFileName", key_of(s).data()) != 0) state.SkipWithError("connect find");
      if (DbSetAdd("rCatalog", "rCatFile") != 0) state.SkipWithError("connect");
    }
    run.seconds[2] = since(t);
    stop(2, n);

    start();
    t = Clock::now();
    long seen = 0;
    for (int r = DbSetGetFirst("rCatalog", "rCatFile", got.data()); r == 0;
         r = DbSetGetNext("rCatalog", "rCatFile", got.data()))
      ++seen;
    run.seconds[3] = since(t);
    stop(3, n);
    if (seen != n) state.SkipWithError("walk");

    start();
    t = Clock::now();
    if (DbFlush() != 0) state.SkipWithError("flush");
    run.seconds[4] = since(t);
    stop(4, 1);
    run.anon_kb = status_kb("RssAnon");
    run.file_kb = status_kb("RssFile");
    run.keydir_bytes = kdb::keydir_bytes();
    run.setidx_bytes = kdb::setidx_bytes();
    run.peak_kb = peak_kb();
    DbClose();
    std::filesystem::remove_all(dir);
    keep_best(g_kdb, n, run);
  }
}

void check(int rc, sqlite3* db, benchmark::State& state) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) state.SkipWithError(sqlite3_errmsg(db));
}

void BM_Sqlite(benchmark::State& state) {
  const long n = state.range(0);
  const Workload w = workload(n);
  for (auto _ : state) {
    const std::string dir = scratch();
    sqlite3* db = nullptr;
    check(sqlite3_open((dir + "b.sqlite").c_str(), &db), db, state);
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                       "CREATE TABLE catfile(id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, path TEXT,"
                       " size INTEGER, rest BLOB, crc INTEGER, descr TEXT, catalog INTEGER);"
                       "CREATE INDEX catfile_name ON catfile(name COLLATE NOCASE);"
                       "CREATE INDEX catfile_set ON catfile(catalog, name COLLATE NOCASE);"
                       "BEGIN;",
                       nullptr, nullptr, nullptr),
          db, state);
    Run run;
    sqlite3_stmt *ins, *sel, *upd, *walk;
    sqlite3_prepare_v2(db, "INSERT INTO catfile(name, path, size, rest, crc, descr) VALUES(?, '', 0, zeroblob(20), 0, '')", -1, &ins, nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM catfile WHERE name = ? ORDER BY id LIMIT 1", -1, &sel, nullptr);
    sqlite3_prepare_v2(db, "UPDATE catfile SET catalog = 1 WHERE id = ?", -1, &upd, nullptr);
    sqlite3_prepare_v2(db, "SELECT * FROM catfile WHERE catalog = 1 ORDER BY name", -1, &walk, nullptr);

    auto t = Clock::now();
    for (const std::string& s : w.names) {
      sqlite3_bind_text(ins, 1, s.c_str(), -1, SQLITE_STATIC);
      check(sqlite3_step(ins), db, state);
      sqlite3_reset(ins);
    }
    run.seconds[0] = since(t);

    t = Clock::now();
    for (const std::string& s : w.shuffled) {
      sqlite3_bind_text(sel, 1, s.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(sel) != SQLITE_ROW) state.SkipWithError("find");
      sqlite3_reset(sel);
    }
    run.seconds[1] = since(t);

    t = Clock::now();
    for (const std::string& s : w.names) {
      // As the engine does: find the file by name, then connect it.
      sqlite3_bind_text(sel, 1, s.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(sel) != SQLITE_ROW) state.SkipWithError("connect find");
      const sqlite3_int64 id = sqlite3_column_int64(sel, 0);
      sqlite3_reset(sel);
      sqlite3_bind_int64(upd, 1, id);
      check(sqlite3_step(upd), db, state);
      sqlite3_reset(upd);
    }
    run.seconds[2] = since(t);

    t = Clock::now();
    long seen = 0;
    while (sqlite3_step(walk) == SQLITE_ROW) ++seen;
    sqlite3_reset(walk);
    run.seconds[3] = since(t);
    if (seen != n) state.SkipWithError("walk");

    t = Clock::now();
    check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, state);
    run.seconds[4] = since(t);
    for (sqlite3_stmt* s : {ins, sel, upd, walk}) sqlite3_finalize(s);
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
    keep_best(g_sql, n, run);
  }
}

BENCHMARK(BM_Engine)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(500000)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// Microseconds per operation; the flush is one operation.
double per_op(double seconds, int phase, long n) { return seconds * 1e6 / (phase == 4 ? 1.0 : static_cast<double>(n)); }

void print_table() {
  std::printf("\n%-8s %-8s %12s %12s %8s   (microseconds per operation; flush: per call)\n", "N", "phase",
              "engine", "sqlite", "ratio");
  for (auto& [n, k] : g_kdb) {
    const Run& s = g_sql[n];
    for (int p = 0; p < kPhaseCount; ++p) {
      const double e = per_op(k.seconds[p], p, n), q = per_op(s.seconds[p], p, n);
      std::printf("%-8ld %-8s %12.3f %12.3f %8.2f\n", n, kPhases[p], e, q, q > 0 ? e / q : 0.0);
    }
  }
  std::printf("\n%-8s %-8s %11s %10s   (engine: file reads and writes per operation, and those that entered the kernel)\n",
              "N", "phase", "file calls", "syscalls");
  for (auto& [n, k] : g_kdb)
    for (int p = 0; p < kPhaseCount; ++p)
      std::printf("%-8ld %-8s %11.2f %10.2f\n", n, kPhases[p], k.calls[p], k.syscalls[p]);
  std::printf("\n%-8s %15s %12s %12s %14s %14s %15s\n", "N", "engine peak RSS", "heap at end", "file pages",
              "key directory", "member index", "bytes per file");
  for (auto& [n, k] : g_kdb)
    std::printf("%-8ld %12ld kB %9ld kB %9ld kB %14zu %14zu %15.1f\n", n, k.peak_kb, k.anon_kb, k.file_kb,
                k.keydir_bytes, k.setidx_bytes,
                static_cast<double>(k.keydir_bytes + k.setidx_bytes) / static_cast<double>(n));
  if (g_kdb.count(1000) && g_kdb.count(500000)) {
    std::printf("\nper-operation time at 500,000 over 1,000 (engine):");
    for (int p = 0; p < 3; ++p)
      std::printf(" %s %.2f", kPhases[p], per_op(g_kdb[500000].seconds[p], p, 500000) / per_op(g_kdb[1000].seconds[p], p, 1000));
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_table();
  return 0;
}
