// The key directory and the member index: with them a find by key reads one page and a
// sorted connect reads only the slots it links, where the walks alone read along the
// chain; both land where the walks land, a sorted set left out of order included.
#include <gtest/gtest.h>

#include "engine/dbint.h"
#include "engine/fixtures.h"
#include "platform/hostio.h"

using namespace kdb;

namespace {

std::string name(int i) { return numbered("N", i); }

std::vector<uint8_t> member(int sort) {
  std::vector<uint8_t> r = rec_str(15, name(sort));
  put_int(r, 13, 2, sort);
  return r;
}

// Adds a member of each sort value and connects it to the current owner.
void connect_new(const std::vector<int>& values) {
  for (int v : values) {
    ASSERT_EQ(DbRecordAdd("rSrt", member(v).data()), 0);
    ASSERT_EQ(DbSetAdd("rOwn", "rSrt"), 0);
  }
}

std::vector<int> sort_values() {
  std::vector<int> out;
  std::vector<uint8_t> buf(15);
  for (int r = DbSetGetFirst("rOwn", "rSrt", buf.data()); r == 0; r = DbSetGetNext("rOwn", "rSrt", buf.data()))
    out.push_back(static_cast<int>(get_int(buf, 13, 2)));
  return out;
}

}  // namespace

TEST(KeyDirectory, FindByKeyReadsOnlyThePageItLandsOn) {
  for (bool reference : {true, false}) {
    SCOPED_TRACE(reference ? "walks alone" : "directory");
    WalksAlone mode(reference);
    TempDb db(small_schema());
    for (int i = 1; i <= 1500; ++i) ASSERT_EQ(DbRecordAdd("rOwn", rec_str(13, name(i)).data()), 0);
    ASSERT_EQ(DbClose(), 0);
    ASSERT_EQ(db.open(), 0);
    // The first find builds the directory and leaves page 1 in the cache.
    ASSERT_EQ(DbRecordFindByKey("rOwn", "acName", rec_str(13, name(1)).data()), 0);
    hostio::reset();
    ASSERT_EQ(DbRecordFindByKey("rOwn", "acName", rec_str(13, name(1400)).data()), 0);
    const unsigned reads = hostio::count(hostio::kPread);
    hostio::reset();
    currency_index c;
    ASSERT_EQ(DbRecordGetCurrency("rOwn", &c), 0);
    // Ascending adds leave 15 entries a page: 1396..1410 are on page 94.
    EXPECT_EQ(c.keydba[0].page, 94);
    if (reference)
      EXPECT_EQ(reads, 93u);  // every page after page 1 up to it
    else
      EXPECT_EQ(reads, 1u);
  }
}

TEST(MemberIndex, SortedConnectReadsOnlyTheSlotsItLinks) {
  for (bool reference : {true, false}) {
    SCOPED_TRACE(reference ? "walks alone" : "index");
    WalksAlone mode(reference);
    TempDb db(small_schema());
    ASSERT_EQ(DbRecordAdd("rOwn", rec_str(13, "owner").data()), 0);
    std::vector<int> even;
    for (int v = 0; v < 600; v += 2) even.push_back(v);
    ASSERT_NO_FATAL_FAILURE(connect_new(even));
    ASSERT_EQ(DbRecordAdd("rSrt", member(301).data()), 0);
    const Transfers before = transfers();
    ASSERT_EQ(DbSetAdd("rOwn", "rSrt"), 0);
    const unsigned long reads = transfers().reads - before.reads, writes = transfers().writes - before.writes;
    // Owner and member, then the member after the new one and the one before it; the
    // walk reads every member from the first up to the place.
    EXPECT_EQ(reads, reference ? 2u + 152u + 1u : 4u);
    EXPECT_EQ(writes, 4u);  // both neighbours, the owner (unchanged) and the new member
    std::vector<int> got = sort_values();
    ASSERT_EQ(got.size(), 301u);
    EXPECT_EQ(got[150], 300);
    EXPECT_EQ(got[151], 301);
    EXPECT_EQ(got[152], 302);
  }
}

TEST(MemberIndex, ChainOutOfOrderAfterAnUpdateIsJoinedWhereTheWalkStops) {
  for (bool reference : {true, false}) {
    SCOPED_TRACE(reference ? "walks alone" : "index");
    WalksAlone mode(reference);
    TempDb db(small_schema());
    ASSERT_EQ(DbRecordAdd("rOwn", rec_str(13, "owner").data()), 0);
    ASSERT_NO_FATAL_FAILURE(connect_new({10, 20, 30, 40}));
    // 20 becomes 50 in place: the chain reads 10 50 30 40.
    ASSERT_EQ(DbRecordFindByKey("rSrt", "acName", rec_str(13, name(20)).data()), 0);
    std::vector<uint8_t> changed = member(20);
    put_int(changed, 13, 2, 50);
    ASSERT_EQ(DbRecordUpdate("rSrt", changed.data()), 0);
    // The walk from the first member stops at 50, the first greater than 35.
    ASSERT_NO_FATAL_FAILURE(connect_new({35}));
    EXPECT_EQ(sort_values(), (std::vector<int>{10, 35, 50, 30, 40}));
    // Disconnecting 50 and 35 puts the chain back in order; connects follow it again.
    for (int v : {20, 35}) {
      ASSERT_EQ(DbRecordFindByKey("rSrt", "acName", rec_str(13, name(v)).data()), 0);
      ASSERT_EQ(DbSetDelete("rOwn", "rSrt"), 0);
    }
    ASSERT_NO_FATAL_FAILURE(connect_new({33, 5, 45}));
    EXPECT_EQ(sort_values(), (std::vector<int>{5, 10, 30, 33, 40, 45}));
  }
}
