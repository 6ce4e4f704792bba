// The key index: page splits, placement of equal and smaller values, next-guess answers of
// find by key, released pages and their reuse, and navigation results.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/dbint.h"
#include "engine/fixtures.h"

using namespace kdb;

namespace {

std::string name(int i) { return numbered("F", i, ".TXT"); }

int add_file(const std::string& n) { return DbRecordAdd("rCatFile", rec_str(158, n).data()); }

std::vector<std::string> walk_key(const char* rec, const char* fld, int reclen) {
  std::vector<std::string> out;
  std::vector<uint8_t> buf(static_cast<size_t>(reclen));
  for (int r = DbRecordGetFirst(rec, fld, buf.data()); r == 0; r = DbRecordGetNext(rec, fld, buf.data()))
    out.push_back(get_str(buf));
  return out;
}

}  // namespace

TEST(KeyIndex, ThirtiethAscendingKeySplitsFifteenFourteen) {
  TempDb db(catalog_schema());
  for (int i = 1; i <= 30; ++i) ASSERT_EQ(add_file(name(i)), 0);
  currency_index c;
  ASSERT_EQ(DbRecordGetCurrency("rCatFile", &c), 0);
  EXPECT_EQ(c.keydba[0].page, 2);  // the 30th is the last entry of the new right page
  EXPECT_EQ(c.keydba[0].slot, 15);
  ASSERT_EQ(DbFlush(), 0);
  std::vector<uint8_t> key = db.file("KSTR0001.key");
  KeyPage p1 = key_page(key, 1), p2 = key_page(key, 2);
  EXPECT_EQ(p1.h.keycount, 15);
  EXPECT_EQ(p1.h.rightpage, 2);
  EXPECT_EQ(p1.h.leftpage, 0);
  EXPECT_EQ(p1.h.pageflags, 0);
  EXPECT_EQ(p1.h.entrysize, 17);
  EXPECT_EQ(p2.h.keycount, 15);
  EXPECT_EQ(p2.h.leftpage, 1);
  EXPECT_EQ(p2.h.rightpage, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p2.entries + 14 * 17 + 4)), name(30));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p2.entries + 0 * 17 + 4)), name(16));
  // Bytes after the last entry of the old page were cleared by the split.
  for (int b = 15 * 17; b < kPageEntryBytes; ++b) ASSERT_EQ(p1.entries[b], 0) << b;
  KeyPageZero pz;
  std::memcpy(&pz, key.data(), sizeof pz);
  EXPECT_EQ(pz.keyroot[0], 1);
  EXPECT_EQ(pz.nextpage, 3);
  EXPECT_EQ(walk_key("rCatFile", "acFileName", 158).size(), 30u);
}

TEST(KeyIndex, SmallerValueGoesFirstEqualValuesAfterTheirEquals) {
  TempDb db(catalog_schema());
  for (int i = 10; i < 40; ++i) ASSERT_EQ(add_file(name(i)), 0);  // two pages
  ASSERT_EQ(add_file(name(1)), 0);
  currency_index c;
  DbRecordGetCurrency("rCatFile", &c);
  EXPECT_EQ(c.keydba[0].page, 1);
  EXPECT_EQ(c.keydba[0].slot, 1);
  ASSERT_EQ(DbFlush(), 0);
  KeyPageZero pz;
  std::memcpy(&pz, db.file("KSTR0001.key").data(), sizeof pz);
  EXPECT_EQ(pz.keyroot[0], 1);

  // Three equal names with different paths: the later one goes after its equals, and a
  // find by key lands on the first (letter case does not matter).
  std::vector<uint8_t> r = rec_str(158, "DUP.TXT");
  for (char path : {'a', 'b', 'c'}) {
    r[13] = static_cast<uint8_t>(path);
    ASSERT_EQ(DbRecordAdd("rCatFile", r.data()), 0);
  }
  std::vector<uint8_t> got(158);
  ASSERT_EQ(DbRecordGetByKey("rCatFile", "acFileName", got.data(), rec_str(13, "dup.txt").data()), 0);
  EXPECT_EQ(got[13], 'a');
  ASSERT_EQ(DbRecordGetNext("rCatFile", "acFileName", got.data()), 0);
  EXPECT_EQ(got[13], 'b');
  ASSERT_EQ(DbRecordGetNext("rCatFile", "acFileName", got.data()), 0);
  EXPECT_EQ(got[13], 'c');
}

TEST(KeyIndex, FindByKeyNextGuess) {
  TempDb db(small_schema());
  // Character keys a, k, z; integer keys 1, 11, 26, each in one page.
  for (const char* s : {"k", "a", "z"}) ASSERT_EQ(DbRecordAdd("rOwn", rec_str(13, s).data()), 0);
  for (int v : {11, 1, 26}) {
    std::vector<uint8_t> r(10, 0);
    put_int(r, 0, 2, v);
    ASSERT_EQ(DbRecordAdd("rNum", r.data()), 0);
  }
  struct Case { const char* what; int search; const char* text; int result; int found; };
  const Case cases[] = {
      {"char between", 0, "m", 6, 'z'},  {"char before all", 0, "0", 6, 'a'},
      {"char after all", 0, "zz", 6, 'z'}, {"char other case", 0, "K", 0, 'k'},
      {"int between", 13, nullptr, 6, 11}, {"int before all", 0, nullptr, 6, 1},
      {"int after all", 99, nullptr, 6, 26}, {"int equal", 26, nullptr, 0, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.text) {
      std::vector<uint8_t> got(13);
      EXPECT_EQ(DbRecordGetByKey("rOwn", "acName", got.data(), rec_str(13, c.text).data()), c.result);
      EXPECT_EQ(got[0], c.found);
    } else {
      std::vector<uint8_t> key(2), got(10);
      put_int(key, 0, 2, c.search);
      EXPECT_EQ(DbRecordGetByKey("rNum", "iKey", got.data(), key.data()), c.result);
      EXPECT_EQ(get_int(got, 0, 2), c.found);
    }
  }
}

// A value absent between two pages lands on the left page's last entry, as the walk from
// the chain's first page stops there, whichever page the cache offers as the start.
TEST(KeyIndex, AbsentValueBetweenTwoPagesLandsOnTheLeftPage) {
  for (bool reference : {true, false})
    for (bool right_cached : {true, false}) {
      SCOPED_TRACE(std::string(reference ? "walks alone" : "directory") + (right_cached ? ", right page cached" : ", cold"));
      WalksAlone mode(reference);
      TempDb db(catalog_schema());
      for (int i = 1; i <= 30; ++i) ASSERT_EQ(add_file(name(i)), 0);  // pages 1..15 and 16..30
      ASSERT_EQ(DbClose(), 0);
      ASSERT_EQ(db.open(), 0);
      // Reaching 20 reads page 1 into the last buffer, then page 2 into a lower one.
      if (right_cached) {
        ASSERT_EQ(DbRecordFindByKey("rCatFile", "acFileName", rec_str(13, name(20)).data()), 0);
      }
      std::vector<uint8_t> got(158);
      EXPECT_EQ(DbRecordGetByKey("rCatFile", "acFileName", got.data(), rec_str(13, "F0000015.TXZ").data()), 6);
      EXPECT_EQ(get_str(got), name(15));
      currency_index c;
      ASSERT_EQ(DbRecordGetCurrency("rCatFile", &c), 0);
      EXPECT_EQ(c.keydba[0].page, 1);
      EXPECT_EQ(c.keydba[0].slot, 15);
    }
}

TEST(KeyIndex, StringOrderIgnoresCaseAndUnderscoreSortsAfterLetters) {
  TempDb db(small_schema());
  for (const char* s : {"b_", "Z", "a", "B", "ba", "_"}) ASSERT_EQ(DbRecordAdd("rOwn", rec_str(13, s).data()), 0);
  std::vector<std::string> want = {"a", "B", "ba", "b_", "Z", "_"};
  EXPECT_EQ(walk_key("rOwn", "acName", 13), want);
}

TEST(KeyIndex, ReleasedFirstPageChangesRootAndIsReusedBySplit) {
  TempDb db(catalog_schema());
  for (int i = 1; i <= 30; ++i) ASSERT_EQ(add_file(name(i)), 0);
  // Page 1 holds 1..15: delete them all, page 2 becomes the first page.
  for (int i = 1; i <= 15; ++i) {
    ASSERT_EQ(DbRecordFindByKey("rCatFile", "acFileName", rec_str(13, name(i)).data()), 0);
    ASSERT_EQ(DbRecordDelete("rCatFile"), 0);
  }
  EXPECT_EQ(bkeyfile[1].keyroot[0], 2);
  EXPECT_EQ(bkeyfile[1].freepage, 1);
  KeyPage released = key_page(db.file("KSTR0001.key"), 1);  // written at once
  EXPECT_EQ(released.h.keycount, 0);
  EXPECT_EQ(released.h.rightpage, 0);
  // Fill page 2 (15 entries) to 29 and split it: the new page is page 1 again.
  for (int i = 31; i <= 45; ++i) ASSERT_EQ(add_file(name(i)), 0);
  EXPECT_EQ(bkeyfile[1].freepage, 0);
  EXPECT_EQ(bkeyfile[1].nextpage, 3);
  EXPECT_EQ(bkeyfile[1].keyroot[0], 2);
  std::vector<std::string> all = walk_key("rCatFile", "acFileName", 158);
  ASSERT_EQ(all.size(), 30u);
  EXPECT_EQ(all.front(), name(16));
  EXPECT_EQ(all.back(), name(45));
}

TEST(KeyIndex, NavigationResults) {
  TempDb db(small_schema());
  // Empty key: every find answers 5.
  EXPECT_EQ(DbRecordFindFirst("rOwn", "acName"), 5);
  EXPECT_EQ(DbRecordFindLast("rOwn", "acName"), 5);
  EXPECT_EQ(DbRecordFindNext("rOwn", "acName"), 5);
  EXPECT_EQ(DbRecordFindPrev("rOwn", "acName"), 5);
  EXPECT_EQ(DbRecordFindByKey("rOwn", "acName", rec_str(13, "x").data()), 5);
  for (const char* s : {"b", "a", "c"}) ASSERT_EQ(DbRecordAdd("rOwn", rec_str(13, s).data()), 0);
  std::vector<uint8_t> got(13);
  ASSERT_EQ(DbRecordGetLast("rOwn", "acName", got.data()), 0);
  EXPECT_EQ(got[0], 'c');
  EXPECT_EQ(DbRecordFindNext("rOwn", "acName"), 8);
  ASSERT_EQ(DbRecordGetCurrent("rOwn", got.data()), 0);
  EXPECT_EQ(got[0], 'c');  // stays where it was
  ASSERT_EQ(DbRecordGetFirst("rOwn", "acName", got.data()), 0);
  EXPECT_EQ(DbRecordFindPrev("rOwn", "acName"), 9);
  ASSERT_EQ(DbRecordGetPrev("rOwn", "acName", got.data()), 9);
  // Lookup results come before anything is read.
  EXPECT_EQ(DbRecordFindFirst("rown", "acName"), 1);
  EXPECT_EQ(DbRecordFindFirst("rOwn", "iSort"), 2);   // a field of another type
  EXPECT_EQ(DbRecordFindFirst("rMem", "iSort"), 4);   // not a key
  EXPECT_EQ(kdb::kdb(99, {}), -2);
}
