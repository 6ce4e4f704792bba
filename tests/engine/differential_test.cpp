// A long random run of adds, updates, deletes, finds and set operations checked step by
// step against a plain in-memory model of the same semantics: result codes, the slot each
// add takes (released slots reused last-released first), every key's order (equal values
// in the order they were entered), every set's order both ways. After each flush the files
// are checked raw by kdbcheck (db_check), and now and then the database is closed and reopened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "engine/db_check.h"
#include "engine/dbint.h"
#include "engine/fixtures.h"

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
  explicit RandomRun(unsigned seed) : rng_(seed), db_(small_schema()) {}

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
    ASSERT_EQ(DbRecordFindByKey(kName[t], kKey[t], r.data.data()), 0);
    for (int steps = 0; pcur(t) != addr; ++steps) {
      ASSERT_LT(steps, 5000);
      ASSERT_EQ(DbRecordFindNext(kName[t], kKey[t]), 0);
    }
  }

  uint32_t pcur(int t) {
    currency_index c;
    EXPECT_EQ(DbRecordGetCurrency(kName[t], &c), 0);
    return c.datadba;
  }

  void add(int t) {
    std::vector<uint8_t> d = random_data(t);
    ASSERT_EQ(DbRecordAdd(kName[t], d.data()), 0);
    const uint32_t want = m_.take_slot(t);
    ASSERT_EQ(pcur(t), want);
    m_.recs[t][want] = MRec{d, ++m_.seq, 0};
  }

  void del(int t) {
    const uint32_t a = any(t);
    if (!a) {
      EXPECT_EQ(DbRecordDelete(kName[t]), pcur(t) ? 0 : 7);
      return;
    }
    ASSERT_NO_FATAL_FAILURE(position(t, a));
    int want = 0;
    if (t == kOwn && (!m_.members[kMem][a].empty() || !m_.members[kSrt][a].empty())) want = 12;
    if ((t == kMem || t == kSrt) && m_.recs[t][a].owner) want = 13;
    ASSERT_EQ(DbRecordDelete(kName[t]), want);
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
    if (t == kSrt) put_int(d, 13, 2, sort_value(r.data));  // the sort value of a connected member stays
    ASSERT_EQ(DbRecordUpdate(kName[t], d.data()), 0);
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
      EXPECT_EQ(DbSetAdd("rOwn", kName[t]), 13);
      return;
    }
    ASSERT_EQ(DbSetAdd("rOwn", kName[t]), 0);
    std::vector<uint32_t>& chain = m_.members[t][o];
    auto at = chain.end();
    if (t == kSrt)  // after every member whose value is equal or smaller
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
      EXPECT_EQ(DbSetDelete("rOwn", kName[t]), 11);
      return;
    }
    ASSERT_EQ(DbSetDelete("rOwn", kName[t]), 0);
    std::vector<uint32_t>& chain = m_.members[t][o];
    chain.erase(std::find(chain.begin(), chain.end(), mem));
    r.owner = 0;
  }

  void find(int t) {
    std::vector<uint8_t> probe = random_data(t), got(static_cast<size_t>(kLen[t]));
    const int r = DbRecordGetByKey(kName[t], kKey[t], got.data(), probe.data());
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
      int r = DbRecordGetFirst(kName[t], kKey[t], buf.data());
      for (; r == 0; r = DbRecordGetNext(kName[t], kKey[t], buf.data()), ++i) {
        ASSERT_LT(i, want.size()) << kName[t];
        ASSERT_EQ(buf, *want[i].first) << kName[t] << " entry " << i;
      }
      ASSERT_EQ(r, want.empty() ? 5 : 8) << kName[t];
      ASSERT_EQ(i, want.size()) << kName[t];
      i = want.size();
      for (r = DbRecordGetLast(kName[t], kKey[t], buf.data()); r == 0;
           r = DbRecordGetPrev(kName[t], kKey[t], buf.data())) {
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
        for (int r = DbSetFindFirst("rOwn", kName[t]); r == 0; r = DbSetFindNext("rOwn", kName[t])) {
          seen.push_back(pcur(t));
          ASSERT_LE(seen.size(), chain.size());
        }
        ASSERT_EQ(seen, chain) << kName[t] << " of owner " << o;
        seen.clear();
        for (int r = DbSetFindLast("rOwn", kName[t]); r == 0; r = DbSetFindPrev("rOwn", kName[t]))
          seen.insert(seen.begin(), pcur(t));
        ASSERT_EQ(seen, chain) << kName[t] << " backwards of owner " << o;
      }
  }

  void flush_and_check() {
    ASSERT_EQ(DbFlush(), 0);
    std::vector<std::string> problems;
    ASSERT_EQ(db_check(db_.dir, db_.path("test.dbd"), problems), 0)
        << (problems.empty() ? "" : problems.front());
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
        ASSERT_EQ(DbClose(), 0);
        ASSERT_EQ(db_.open(), 0);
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
  TempDb db_;
  Model m_;
};

}  // namespace

TEST(Differential, RandomOperationsMatchTheModel) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomRun run(seed);
    ASSERT_NO_FATAL_FAILURE(run.go(4000));
  }
}
