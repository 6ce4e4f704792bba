// Records and slots: slot layout and reuse order, file growth in blocks, currency effects
// of add, update and delete, the delete refusals, and updates that move key entries.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "engine/dbint.h"
#include "engine/fixtures.h"
#include "platform/hostio.h"

using namespace kdb;

namespace {

int add_own(const std::string& s) { return DbRecordAdd("rOwn", rec_str(13, s).data()); }
uint32_t current(const char* rec) {
  currency_index c;
  EXPECT_EQ(DbRecordGetCurrency(rec, &c), 0);
  return c.datadba;
}

}  // namespace

TEST(Slots, ReleasedSlotsReusedLastReleasedFirst) {
  TempDb db(small_schema());
  ASSERT_EQ(add_own("a"), 0);
  ASSERT_EQ(add_own("b"), 0);
  ASSERT_EQ(add_own("c"), 0);
  ASSERT_EQ(DbRecordFindByKey("rOwn", "acName", rec_str(13, "b").data()), 0);
  ASSERT_EQ(DbRecordDelete("rOwn"), 0);
  ASSERT_EQ(add_own("d"), 0);
  EXPECT_EQ(current("rOwn"), 2u);  // the fourth takes the second's slot

  ASSERT_EQ(DbRecordFindByKey("rOwn", "acName", rec_str(13, "a").data()), 0);
  ASSERT_EQ(DbRecordDelete("rOwn"), 0);
  ASSERT_EQ(DbRecordFindByKey("rOwn", "acName", rec_str(13, "c").data()), 0);
  ASSERT_EQ(DbRecordDelete("rOwn"), 0);
  EXPECT_EQ(bdatafile[2].freeslot, 3u);
  ASSERT_EQ(add_own("e"), 0);
  EXPECT_EQ(current("rOwn"), 3u);
  ASSERT_EQ(add_own("f"), 0);
  EXPECT_EQ(current("rOwn"), 1u);
  ASSERT_EQ(add_own("g"), 0);
  EXPECT_EQ(current("rOwn"), 4u);
}

TEST(Slots, FileOfSlotsOf184BytesGrowsAtSlotOneAndTwelve) {
  TempDb db(catalog_schema());
  const std::string dat = "KSTR0001.dat";
  const long want[] = {0, 2080, 2080, 2080, 2080, 2080, 2080, 2080, 2080, 2080, 2080, 2080, 4128, 4128};
  for (int slot = 1; slot <= 13; ++slot) {
    ASSERT_EQ(DbRecordAdd("rCatFile", rec_str(158, "F" + std::to_string(slot)).data()), 0);
    EXPECT_EQ(file_length(kDataFile, 1), want[slot]) << "after slot " << slot;  // as the engine sees it
  }
  ASSERT_EQ(DbFlush(), 0);
  EXPECT_EQ(db.file_size(dat), want[13]);
  // Page zero and the first slot, byte for byte.
  std::vector<uint8_t> f = db.file(dat);
  DataPageZero pz;
  std::memcpy(&pz, f.data(), sizeof pz);
  EXPECT_EQ(std::string(pz.filename, 12), "KSTR0001.dat");
  EXPECT_EQ(pz.nextslot, 14u);
  EXPECT_EQ(pz.freeslot, 0u);
  EXPECT_EQ(pz.slotsize, 184);
  for (uint8_t b : pz.reserved) EXPECT_EQ(b, 0);
  SlotHeader sh;
  std::memcpy(&sh, f.data() + 32, sizeof sh);
  EXPECT_EQ(sh.dataoffset, 26);
  EXPECT_EQ(sh.nextfree, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + 32 + 26)), "F1");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + 32 + 184 + 26)), "F2");
}

TEST(Records, DeleteClearsCurrencyAndReleasesSlotChain) {
  TempDb db(small_schema());
  ASSERT_EQ(add_own("a"), 0);
  ASSERT_EQ(add_own("b"), 0);
  ASSERT_EQ(DbRecordDelete("rOwn"), 0);
  std::vector<uint8_t> got(13);
  EXPECT_EQ(DbRecordGetCurrent("rOwn", got.data()), 7);
  EXPECT_EQ(DbRecordFindNext("rOwn", "acName"), 7);
  EXPECT_EQ(DbRecordUpdate("rOwn", got.data()), 7);
  EXPECT_EQ(DbRecordDelete("rOwn"), 7);
  currency_index c, zero{};
  DbRecordGetCurrency("rOwn", &c);
  EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);
  // The second release links to the first through nextfree.
  ASSERT_EQ(DbRecordGetFirst("rOwn", "acName", got.data()), 0);
  ASSERT_EQ(DbRecordDelete("rOwn"), 0);
  EXPECT_EQ(bdatafile[2].freeslot, 1u);
  ASSERT_EQ(DbFlush(), 0);
  std::vector<uint8_t> f = db.file("T0002.dat");
  SlotHeader sh;
  std::memcpy(&sh, f.data() + 32, sizeof sh);
  EXPECT_EQ(sh.nextfree, 2u);
  EXPECT_EQ(DbRecordFindFirst("rOwn", "acName"), 5);  // the last record emptied the key
}

TEST(Records, GetByKeyWithAbsentValueReadsTheNeighbour) {
  TempDb db(small_schema());
  ASSERT_EQ(add_own("apple"), 0);
  ASSERT_EQ(add_own("cherry"), 0);
  std::vector<uint8_t> got(13, 0xEE);
  EXPECT_EQ(DbRecordGetByKey("rOwn", "acName", got.data(), rec_str(13, "banana").data()), 6);
  EXPECT_EQ(get_str(got), "cherry");
}

TEST(Records, UpdateMovesOnlyChangedKeys) {
  TempDb db(small_schema());
  for (int v : {5, 7, 9}) {
    std::vector<uint8_t> r(10, 0);
    put_int(r, 0, 2, v);
    ASSERT_EQ(DbRecordAdd("rNum", r.data()), 0);
  }
  std::vector<uint8_t> key(2), got(10);
  put_int(key, 0, 2, 7);
  ASSERT_EQ(DbRecordGetByKey("rNum", "iKey", got.data(), key.data()), 0);
  currency_index before, after;
  DbRecordGetCurrency("rNum", &before);
  // Same key, other data: the entry stays where it was.
  std::memcpy(got.data() + 2, "TAGGED", 7);
  ASSERT_EQ(DbRecordUpdate("rNum", got.data()), 0);
  DbRecordGetCurrency("rNum", &after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  // New key 10: the record moves to the end of the key and stays current.
  put_int(got, 0, 2, 10);
  ASSERT_EQ(DbRecordUpdate("rNum", got.data()), 0);
  DbRecordGetCurrency("rNum", &after);
  EXPECT_EQ(after.datadba, before.datadba);
  EXPECT_EQ(after.keydba[0].slot, 3);
  std::vector<int> order;
  for (int r = DbRecordGetFirst("rNum", "iKey", got.data()); r == 0; r = DbRecordGetNext("rNum", "iKey", got.data()))
    order.push_back(static_cast<int>(get_int(got, 0, 2)));
  EXPECT_EQ(order, (std::vector<int>{5, 9, 10}));
  ASSERT_EQ(DbRecordGetLast("rNum", "iKey", got.data()), 0);
  EXPECT_EQ(get_str(got, 2), "TAGGED");
}

TEST(Records, UpdatingTheOnlyRecordsKeyRestartsTheKey) {
  TempDb db(small_schema());
  ASSERT_EQ(add_own("old"), 0);
  ASSERT_EQ(DbRecordUpdate("rOwn", rec_str(13, "new").data()), 0);
  // The emptied page went to the released chain and came straight back as the new root.
  EXPECT_EQ(bkeyfile[2].keyroot[0], 1);
  EXPECT_EQ(bkeyfile[2].freepage, 0);
  std::vector<uint8_t> got(13);
  EXPECT_EQ(DbRecordGetByKey("rOwn", "acName", got.data(), rec_str(13, "old").data()), 6);
  ASSERT_EQ(DbRecordGetByKey("rOwn", "acName", got.data(), rec_str(13, "NEW").data()), 0);
  EXPECT_EQ(get_str(got), "new");
  // Changing letter case only keeps the old index entry but stores the new data.
  ASSERT_EQ(DbRecordUpdate("rOwn", rec_str(13, "NEW").data()), 0);
  ASSERT_EQ(DbRecordGetFirst("rOwn", "acName", got.data()), 0);
  EXPECT_EQ(get_str(got), "NEW");
  ASSERT_EQ(DbFlush(), 0);
  KeyPage p = key_page(db.file("T0002.key"), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.entries + 4)), "new");
}

TEST(Records, DuplicateKeysAreBothKept) {
  TempDb db(small_schema());
  ASSERT_EQ(add_own("same"), 0);
  ASSERT_EQ(add_own("SAME"), 0);
  std::vector<uint8_t> got(13);
  ASSERT_EQ(DbRecordGetFirst("rOwn", "acName", got.data()), 0);
  EXPECT_EQ(get_str(got), "same");
  ASSERT_EQ(DbRecordGetNext("rOwn", "acName", got.data()), 0);
  EXPECT_EQ(get_str(got), "SAME");
  // Deleting the second removes its own entry, not the first equal one.
  ASSERT_EQ(DbRecordDelete("rOwn"), 0);
  ASSERT_EQ(DbRecordGetFirst("rOwn", "acName", got.data()), 0);
  EXPECT_EQ(get_str(got), "same");
  EXPECT_EQ(DbRecordFindNext("rOwn", "acName"), 8);
}

TEST(Records, DeleteRefusedWhileOwningMembersOrConnected) {
  TempDb db(small_schema());
  ASSERT_EQ(DbRecordAdd("rOwn", rec_str(13, "owner").data()), 0);
  ASSERT_EQ(DbRecordAdd("rMem", rec_str(15, "member").data()), 0);
  ASSERT_EQ(DbSetAdd("rOwn", "rMem"), 0);
  currency_index own_before, mem_before, own_after, mem_after;
  DbRecordGetCurrency("rOwn", &own_before);
  DbRecordGetCurrency("rMem", &mem_before);
  ASSERT_EQ(DbFlush(), 0);
  hostio::reset();
  EXPECT_EQ(DbRecordDelete("rOwn"), 12);
  EXPECT_EQ(DbRecordDelete("rMem"), 13);
  EXPECT_EQ(hostio::count(hostio::kPwrite) + hostio::count(hostio::kWrite), 0u);
  DbRecordGetCurrency("rOwn", &own_after);
  DbRecordGetCurrency("rMem", &mem_after);
  EXPECT_EQ(std::memcmp(&own_before, &own_after, sizeof own_before), 0);
  EXPECT_EQ(std::memcmp(&mem_before, &mem_after, sizeof mem_before), 0);
  EXPECT_EQ(DbRecordFindByKey("rOwn", "acName", rec_str(13, "owner").data()), 0);
  // Disconnected, both can go.
  ASSERT_EQ(DbSetDelete("rOwn", "rMem"), 0);
  EXPECT_EQ(DbRecordDelete("rMem"), 0);
  EXPECT_EQ(DbRecordDelete("rOwn"), 0);
}

TEST(Currency, SavedPositionComesBack) {
  TempDb db(small_schema());
  for (const char* s : {"a", "b", "c"}) ASSERT_EQ(add_own(s), 0);
  ASSERT_EQ(DbRecordFindByKey("rOwn", "acName", rec_str(13, "b").data()), 0);
  currency_index saved, now;
  ASSERT_EQ(DbRecordGetCurrency("rOwn", &saved), 0);
  ASSERT_EQ(DbRecordFindFirst("rOwn", "acName"), 0);
  ASSERT_EQ(DbRecordUpdCurrency("rOwn", &saved), 0);
  DbRecordGetCurrency("rOwn", &now);
  EXPECT_EQ(std::memcmp(&saved, &now, sizeof saved), 0);
  std::vector<uint8_t> got(13);
  ASSERT_EQ(DbRecordGetNext("rOwn", "acName", got.data()), 0);  // steps on from the saved place
  EXPECT_EQ(get_str(got), "c");
  EXPECT_EQ(DbRecordGetCurrency("rown", &now), 1);
  EXPECT_EQ(DbRecordUpdCurrency("rOwnX", &saved), 1);
  // A currency naming a slot the file does not have is refused when it is used.
  currency_index wild{};
  wild.datadba = 4000;
  ASSERT_EQ(DbRecordUpdCurrency("rOwn", &wild), 0);
  EXPECT_EQ(DbRecordGetCurrent("rOwn", got.data()), -1);
  EXPECT_EQ(errno, EILSEQ);
  // Restoring the currency of a deleted record and deleting again would put its slot on
  // the released chain twice; it is refused, and the chain stays as it was.
  ASSERT_EQ(DbRecordFindByKey("rOwn", "acName", rec_str(13, "a").data()), 0);
  ASSERT_EQ(DbRecordGetCurrency("rOwn", &saved), 0);
  ASSERT_EQ(DbRecordDelete("rOwn"), 0);
  ASSERT_EQ(DbRecordUpdCurrency("rOwn", &saved), 0);
  EXPECT_EQ(DbRecordDelete("rOwn"), -1);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(bdatafile[2].freeslot, saved.datadba);
  ASSERT_EQ(add_own("d"), 0);
  ASSERT_EQ(add_own("e"), 0);
  EXPECT_EQ(current("rOwn"), 4u);  // a new slot, not the reused one again
}
