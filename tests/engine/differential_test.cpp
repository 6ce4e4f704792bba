// A long random run of adds, updates (sort values of connected members too), deletes,
// finds and set operations checked step by step against a plain in-memory model of the
// same semantics: result codes, the slot each add takes (released slots reused
// last-released first), every key's order (equal values in the order they were entered),
// every set's order both ways, a sorted set out of order included. After each flush the
// files are checked raw by kdbcheck (db_check), and now and then the database is closed and
// reopened. The same run goes with the engine's walks alone, with its key directory and
// member index, and with those but its files read and written by system calls instead of
// through their mappings; the three transcripts (every result code, every record and
// currency read, every file's bytes after every flush) must be identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "engine/db_check.h"
#include "engine/dbint.h"
#include "engine/fixtures.h"
#include "platform/hostio.h"

using namespace kdb;

namespace {

// Record types of small_schema, in record-number order.
enum Type { kMem = 0, kNum = 1, kOwn = 2, kSrt = 3, kTypes = 4 };
constexpr const char* kName[kTypes] = {"rMem", "rNum", "rOwn", "rSrt"};
constexpr const char* kKey[kTypes] = {"acName", "iKey", "acName", "acName"};
constexpr int kLen[kTypes] = {15, 10, 13, 15};

struct MRec {
  std::vector<uint8_t> data;
  uint64_t seq = 0;      // when its key entry was made: equal keys keep this order
  uint32_t owner = 0;    // rMem, rSrt: the rOwn address it is connected to, 0 none
};

struct Model {
  std::map<uint32_t, MRec> recs[kTypes];
  std::vector<uint32_t> freed[kTypes];  // released slots, last released at the back
  uint32_t nextslot[kTypes] = {1, 1, 1, 1};
  std::map<uint32_t, std::vector<uint32_t>> members[kTypes];  // owner -> rMem / rSrt chain
  uint64_t seq = 0;

  uint32_t take_slot(int t) {
    if (!freed[t].empty()) {
      uint32_t a = freed[t].back();
      freed[t].pop_back();
      return a;
    }
    return nextslot[t]++;
  }
};

int key_cmp(int t, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (t == kNum) return static_cast<int>(get_int(a, 0, 2) - get_int(b, 0, 2));
  for (int i = 0; i < 13; ++i) {
    int x = std::toupper(a[static_cast<size_t>(i)]), y = std::toupper(b[static_cast<size_t>(i)]);
    if (x != y) return x - y;
    if (x == 0) break;
  }
  return 0;
}

int sort_value(const std::vector<uint8_t>& d) { return static_cast<int>(get_int(d, 13, 2)); }

class RandomRun {
 public:
  RandomRun(unsigned seed, bool reference) : rng_(seed), walks_(reference), db_(small_schema()) {}

  std::vector<std::string> transcript;

  // Notes a result code, and the bytes read with it.
  int note(int r, const void* bytes = nullptr, size_t n = 0) {
    std::string e = std::to_string(r);
    if (bytes) e.append(1, ' ').append(static_cast<const char*>(bytes), n);
    transcript.push_back(std::move(e));
    return r;
  }

  std::vector<uint8_t> random_data(int t) {
    std::vector<uint8_t> d(static_cast<size_t>(kLen[t]), 0);
    if (t == kNum) {
      put_int(d, 0, 2, pick(-40, 40));
      for (int i = 2; i < 9; ++i) d[static_cast<size_t>(i)] = static_cast<uint8_t>('a' + pick(0, 25));
      return d;
    }
    static const char alphabet[] = "aAbBcz_9";
    const int n = pick(1, 3);
    for (int i = 0; i < n; ++i) d[static_cast<size_t>(i)] = static_cast<uint8_t>(alphabet[pick(0, 7)]);
    if (t != kOwn) put_int(d, 13, 2, pick(0, 20));
    return d;
  }

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // Any live record of type t, or 0.
  uint32_t any(int t) {
    if (m_.recs[t].empty()) return 0;
    auto it = m_.recs[t].begin();
    std::advance(it, pick(0, static_cast<int>(m_.recs[t].size()) - 1));
    return it->first;
  }

  // Makes the record current through its key: find the value, step to its address.
  void position(int t, uint32_t addr) {
    const MRec& r = m_.recs[t].at(addr);
    ASSERT_EQ(note(DbRecordFindByKey(kName[t], kKey[t], r.data.data())), 0);
    for (int steps = 0; pcur(t) != addr; ++steps) {
      ASSERT_LT(steps, 5000);
      ASSERT_EQ(note(DbRecordFindNext(kName[t], kKey[t])), 0);
    }
  }

  uint32_t pcur(int t) {
    currency_index c;
    EXPECT_EQ(note(DbRecordGetCurrency(kName[t], &c), &c, sizeof c), 0);
    return c.datadba;
  }

  void add(int t) {
    std::vector<uint8_t> d = random_data(t);
    ASSERT_EQ(note(DbRecordAdd(kName[t], d.data())), 0);
    const uint32_t want = m_.take_slot(t);
    ASSERT_EQ(pcur(t), want);
    m_.recs[t][want] = MRec{d, ++m_.seq, 0};
  }

  void del(int t) {
    const uint32_t a = any(t);
    if (!a) {
      EXPECT_EQ(note(DbRecordDelete(kName[t])), pcur(t) ? 0 : 7);
      return;
    }
    ASSERT_NO_FATAL_FAILURE(position(t, a));
    int want = 0;
    if (t == kOwn && (!m_.members[kMem][a].empty() || !m_.members[kSrt][a].empty())) want = 12;
    if ((t == kMem || t == kSrt) && m_.recs[t][a].owner) want = 13;
    ASSERT_EQ(note(DbRecordDelete(kName[t])), want);
    if (want) return;
    EXPECT_EQ(pcur(t), 0u);
    m_.recs[t].erase(a);
    m_.freed[t].push_back(a);
  }

  void update(int t) {
    const uint32_t a = any(t);
    if (!a) return;
    ASSERT_NO_FATAL_FAILURE(position(t, a));
    MRec& r = m_.recs[t][a];
    std::vector<uint8_t> d = random_data(t);
    if (pick(0, 2) == 0) {  // keep the key, or change only its letter case
      std::memcpy(d.data(), r.data.data(), t == kNum ? 2 : 13);
      if (t != kNum) d[0] = static_cast<uint8_t>(std::islower(d[0]) ? std::toupper(d[0]) : std::tolower(d[0]));
    }
    // Mostly the sort value stays; a changed one of a connected member leaves its chain
    // out of order, and later connects must still follow the walk from the first member.
    if (t == kSrt && pick(0, 3)) put_int(d, 13, 2, sort_value(r.data));
    ASSERT_EQ(note(DbRecordUpdate(kName[t], d.data())), 0);
    EXPECT_EQ(pcur(t), a);
    if (key_cmp(t, d, r.data) != 0) r.seq = ++m_.seq;
    r.data = d;
  }

  void connect(int t) {
    const uint32_t o = any(kOwn), mem = any(t);
    if (!o || !mem) return;
    ASSERT_NO_FATAL_FAILURE(position(kOwn, o));
    ASSERT_NO_FATAL_FAILURE(position(t, mem));
    MRec& r = m_.recs[t][mem];
    if (r.owner) {
      EXPECT_EQ(note(DbSetAdd("rOwn", kName[t])), 13);
      return;
    }
    ASSERT_EQ(note(DbSetAdd("rOwn", kName[t])), 0);
    std::vector<uint32_t>& chain = m_.members[t][o];
    auto at = chain.end();
    if (t == kSrt)  // before the first member greater, as the walk from the first finds it
      at = std::find_if(chain.begin(), chain.end(), [&](uint32_t x) {
        return sort_value(m_.recs[t][x].data) > sort_value(r.data);
      });
    chain.insert(at, mem);
    r.owner = o;
  }

  void disconnect(int t) {
    const uint32_t mem = any(t);
    if (!mem) return;
    MRec& r = m_.recs[t][mem];
    const uint32_t o = (r.owner && pick(0, 3)) ? r.owner : any(kOwn);
    if (!o) return;
    ASSERT_NO_FATAL_FAILURE(position(kOwn, o));
    ASSERT_NO_FATAL_FAILURE(position(t, mem));
    if (r.owner != o) {
      EXPECT_EQ(note(DbSetDelete("rOwn", kName[t])), 11);
      return;
    }
    ASSERT_EQ(note(DbSetDelete("rOwn", kName[t])), 0);
    std::vector<uint32_t>& chain = m_.members[t][o];
    chain.erase(std::find(chain.begin(), chain.end(), mem));
    r.owner = 0;
  }

  void find(int t) {
    std::vector<uint8_t> probe = random_data(t), got(static_cast<size_t>(kLen[t]));
    const int r = note(DbRecordGetByKey(kName[t], kKey[t], got.data(), probe.data()));
    note(r, got.data(), got.size());
    pcur(t);
    if (m_.recs[t].empty()) {
      EXPECT_EQ(r, 5);
      return;
    }
    const MRec* first = nullptr;
    for (auto& [a, rec] : m_.recs[t])
      if (key_cmp(t, rec.data, probe) == 0 && (!first || rec.seq < first->seq)) first = &rec;
    if (!first) {
      EXPECT_EQ(r, 6);
      return;
    }
    ASSERT_EQ(r, 0);
    EXPECT_EQ(got, first->data);
  }

  void verify() {
    for (int t = 0; t < kTypes; ++t) {
      std::vector<std::pair<const std::vector<uint8_t>*, uint64_t>> want;
      for (auto& [a, rec] : m_.recs[t]) want.push_back({&rec.data, rec.seq});
      std::sort(want.begin(), want.end(), [&](auto& x, auto& y) {
        int c = key_cmp(t, *x.first, *y.first);
        return c != 0 ? c < 0 : x.second < y.second;
      });
      std::vector<uint8_t> buf(static_cast<size_t>(kLen[t]));
      size_t i = 0;
      int r = note(DbRecordGetFirst(kName[t], kKey[t], buf.data()));
      for (; r == 0; r = note(DbRecordGetNext(kName[t], kKey[t], buf.data())), ++i) {
        note(r, buf.data(), buf.size());
        ASSERT_LT(i, want.size()) << kName[t];
        ASSERT_EQ(buf, *want[i].first) << kName[t] << " entry " << i;
      }
      ASSERT_EQ(r, want.empty() ? 5 : 8) << kName[t];
      ASSERT_EQ(i, want.size()) << kName[t];
      i = want.size();
      for (r = note(DbRecordGetLast(kName[t], kKey[t], buf.data())); r == 0;
           r = note(DbRecordGetPrev(kName[t], kKey[t], buf.data()))) {
        note(r, buf.data(), buf.size());
        ASSERT_GT(i, 0u);
        ASSERT_EQ(buf, *want[--i].first) << kName[t] << " backwards";
      }
      ASSERT_EQ(i, 0u);
    }
    for (int t : {kMem, kSrt})
      for (auto& [o, _] : m_.recs[kOwn]) {
        ASSERT_NO_FATAL_FAILURE(position(kOwn, o));
        const std::vector<uint32_t>& chain = m_.members[t][o];
        std::vector<uint32_t> seen;
        for (int r = note(DbSetFindFirst("rOwn", kName[t])); r == 0; r = note(DbSetFindNext("rOwn", kName[t]))) {
          seen.push_back(pcur(t));
          ASSERT_LE(seen.size(), chain.size());
        }
        ASSERT_EQ(seen, chain) << kName[t] << " of owner " << o;
        seen.clear();
        for (int r = note(DbSetFindLast("rOwn", kName[t])); r == 0; r = note(DbSetFindPrev("rOwn", kName[t])))
          seen.insert(seen.begin(), pcur(t));
        ASSERT_EQ(seen, chain) << kName[t] << " backwards of owner " << o;
      }
  }

  void flush_and_check() {
    ASSERT_EQ(note(DbFlush()), 0);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(db_.dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      const std::vector<uint8_t> bytes = db_.file(n);
      transcript.push_back(n + ' ' + std::string(bytes.begin(), bytes.end()));
    }
    // The one finding allowed: a sorted chain out of order where the model has it so,
    // after an update changed a connected member's sort value. Each must be reported.
    std::vector<std::pair<std::string, std::string>> disorder;  // how the finding starts and ends
    for (auto& [o, chain] : m_.members[kSrt])
      for (size_t i = 1; i < chain.size(); ++i)
        if (sort_value(m_.recs[kSrt][chain[i - 1]].data) > sort_value(m_.recs[kSrt][chain[i]].data))
          disorder.push_back({"rSrt: slot " + std::to_string(chain[i]) + ": iSort",
                              "of the member before it, slot " + std::to_string(chain[i - 1])});
    std::vector<std::string> problems;
    const int rc = db_check(db_.dir, db_.path("test.dbd"), problems);
    ASSERT_EQ(rc, disorder.empty() ? 0 : 1) << (problems.empty() ? "" : problems.front());
    ASSERT_EQ(problems.size(), disorder.size()) << (problems.empty() ? "" : problems.front());
    for (const std::string& p : problems)
      ASSERT_TRUE(std::any_of(disorder.begin(), disorder.end(), [&](const auto& d) {
        return p.starts_with(d.first) && p.ends_with(d.second);
      })) << p;
  }

  void go(int steps) {
    for (int s = 0; s < steps; ++s) {
      const int t = pick(0, kTypes - 1);
      const int op = pick(0, 99);
      SCOPED_TRACE("step " + std::to_string(s));
      if (op < 35) {
        ASSERT_NO_FATAL_FAILURE(add(t));
      } else if (op < 50) {
        ASSERT_NO_FATAL_FAILURE(del(t));
      } else if (op < 62) {
        ASSERT_NO_FATAL_FAILURE(update(t));
      } else if (op < 75) {
        ASSERT_NO_FATAL_FAILURE(connect(pick(0, 1) ? kMem : kSrt));
      } else if (op < 83) {
        ASSERT_NO_FATAL_FAILURE(disconnect(pick(0, 1) ? kMem : kSrt));
      } else if (op < 97) {
        ASSERT_NO_FATAL_FAILURE(find(t));
      } else if (op < 99) {
        ASSERT_NO_FATAL_FAILURE(flush_and_check());
      } else {
        ASSERT_EQ(note(DbClose()), 0);
        ASSERT_EQ(note(db_.open()), 0);
      }
      if (s % 500 == 499) {
        ASSERT_NO_FATAL_FAILURE(verify());
      }
    }
    ASSERT_NO_FATAL_FAILURE(verify());
    ASSERT_NO_FATAL_FAILURE(flush_and_check());
  }

 private:
  std::mt19937 rng_;
  WalksAlone walks_;
  TempDb db_;
  Model m_;
};

// The first entry where two transcripts part, or "" when they are the same.
std::string first_difference(const std::vector<std::string>& x, const std::vector<std::string>& y) {
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string& a = x[i];
    const std::string& b = y[i];
    if (a == b) continue;
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return "transcript entry " + std::to_string(i) + " (" + a.substr(0, a.find(' ')) + ") differs at byte " +
           std::to_string(at) + "; sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  }
  if (x.size() != y.size()) return "transcripts of " + std::to_string(x.size()) + " and " + std::to_string(y.size()) + " entries";
  return "";
}

}  // namespace

TEST(Differential, RandomOperationsMatchTheModelAndTheWalksAlone) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<std::string> walked, guided, unmapped;
    {
      RandomRun run(seed, true);
      ASSERT_NO_FATAL_FAILURE(run.go(4000));
      walked = std::move(run.transcript);
    }
    {
      RandomRun run(seed, false);
      ASSERT_NO_FATAL_FAILURE(run.go(4000));
      guided = std::move(run.transcript);
    }
    {
      hostio::reset();
      hostio::fail_call(hostio::kMap, 1, ENODEV, true);  // every file stays on system calls
      RandomRun run(seed, false);
      run.go(4000);
      const unsigned refused = hostio::count(hostio::kMap);
      hostio::reset();
      EXPECT_GT(refused, 0u);
      ASSERT_FALSE(HasFatalFailure());
      unmapped = std::move(run.transcript);
    }
    EXPECT_EQ(first_difference(walked, guided), "") << "walks alone / guided";
    EXPECT_EQ(first_difference(guided, unmapped), "") << "mapped / system calls";
  }
}
