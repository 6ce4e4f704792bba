// The chunked row list under the directories: a long run of inserts at sorted places and
// removals, checked against a plain vector, through enough rows to split and merge chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/dbrows.h"

using namespace kdb;

namespace {

int value(RowList& l, RowPos p) {
  int v;
  std::memcpy(&v, row_at(l, p), sizeof v);
  return v;
}

std::vector<int> contents(RowList& l) {
  std::vector<int> out;
  for (RowPos p = rows_begin(); !rows_at_end(l, p); p = rows_next(l, p)) out.push_back(value(l, p));
  return out;
}

}  // namespace

TEST(RowList, SortedInsertsAndRemovalsMatchAVector) {
  std::mt19937 rng(7);
  RowList l;
  rows_reset(l, sizeof(int));
  std::vector<int> model;
  auto insert = [&](int v) {
    rows_insert(l, rows_first(l, [&](const uint8_t* r) { int x; std::memcpy(&x, r, 4); return x > v; }),
                reinterpret_cast<const uint8_t*>(&v));
    model.insert(std::upper_bound(model.begin(), model.end(), v), v);
  };
  auto remove = [&](int v) {
    const RowPos p = rows_first(l, [&](const uint8_t* r) { int x; std::memcpy(&x, r, 4); return x >= v; });
    ASSERT_FALSE(rows_at_end(l, p));
    ASSERT_EQ(value(l, p), v);
    rows_erase(l, p);
    model.erase(std::lower_bound(model.begin(), model.end(), v));
  };
  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Grow to a few thousand rows, then shrink to a handful.
    const bool grow = step < 3000 ? rng() % 4 != 0 : rng() % 4 == 0;
    if (grow || model.empty())
      insert(static_cast<int>(rng() % 700));
    else
      ASSERT_NO_FATAL_FAILURE(remove(model[rng() % model.size()]));
    ASSERT_EQ(l.count, model.size());
    if (step % 97 == 0) {
      ASSERT_EQ(contents(l), model);
      if (!model.empty()) {
        EXPECT_EQ(value(l, rows_last(l)), model.back());
        EXPECT_EQ(value(l, rows_prev(l, rows_end(l))), model.back());
      }
    }
  }
  ASSERT_EQ(contents(l), model);
}
