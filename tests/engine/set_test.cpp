// Sets: connection order and sorted order, navigation results, disconnecting at each
// place in the chain, the owner of a member, and the refused connects and disconnects.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/dbint.h"
#include "engine/fixtures.h"

using namespace kdb;

namespace {

// rMem and rSrt records are {acName[13], iSort}.
std::vector<uint8_t> member(const std::string& name, int sort) {
  // The name takes bytes 0 to 12 and the two-byte sort value bytes 13 and 14, which gives the 15
  // bytes that the read buffers in forward and backward hold.
  std::vector<uint8_t> r = rec_str(15, name);
  put_int(r, 13, 2, sort);
  return r;
}

// A failed ASSERT leaves only this helper and the calling test goes on, so one failure here can
// bring more after it. The added owner becomes current, and connect relies on that.
void add_owner(const char* name) { ASSERT_EQ(DbRecordAdd("rOwn", rec_str(13, name).data()), 0); }

// Adds a member and connects it to the current owner.
void connect(const char* set_member, const std::string& name, int sort) {
  ASSERT_EQ(DbRecordAdd(set_member, member(name, sort).data()), 0);
  // DbSetAdd gets names and no record: it links the member that the add above made current to the
  // current owner, so the two calls cannot change places.
  ASSERT_EQ(DbSetAdd("rOwn", set_member), 0);
}

std::vector<std::string> forward(const char* m) {
  std::vector<std::string> out;
  std::vector<uint8_t> buf(15);
  // Any nonzero result ends the walk, so an empty set (result 5) gives an empty list and an error
  // looks like an early end, which the caller sees as missing names. The walk also moves the
  // current member.
  for (int r = DbSetGetFirst("rOwn", m, buf.data()); r == 0; r = DbSetGetNext("rOwn", m, buf.data()))
    out.push_back(get_str(buf));
  return out;
}

// Walks from the last member to the first but puts each name in front, so the result reads in
// forward order. It can then be compared with the same list as forward, and a wrong backward link
// shows up as a difference.
std::vector<std::string> backward(const char* m) {
  std::vector<std::string> out;
  std::vector<uint8_t> buf(15);
  for (int r = DbSetGetLast("rOwn", m, buf.data()); r == 0; r = DbSetGetPrev("rOwn", m, buf.data()))
    out.insert(out.begin(), get_str(buf));
  return out;
}

// The key is built to the full 13 bytes of acName, just as add_owner builds its records. The
// record found is the one that a following DbSetDelete or DbSetGetOwner starts from.
void make_current(const char* rec, const std::string& name) {
  ASSERT_EQ(DbRecordFindByKey(rec, "acName", rec_str(13, name).data()), 0) << name;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(Sets, ConnectionOrderAndSortedOrder) {
  TempDb db(small_schema());
  add_owner("o");
  connect("rMem", "B", 2);
  connect("rMem", "A", 1);
  connect("rMem", "C", 3);
  EXPECT_EQ(forward("rMem"), (Names{"B", "A", "C"}));
  EXPECT_EQ(backward("rMem"), (Names{"B", "A", "C"}));
  // Sorted on iSort: B, A, C come out A, B, C; an equal to B goes after B; a smallest
  // one goes first, a largest one last.
  connect("rSrt", "B", 2);
  connect("rSrt", "A", 1);
  connect("rSrt", "C", 3);
  EXPECT_EQ(forward("rSrt"), (Names{"A", "B", "C"}));
  connect("rSrt", "B2", 2);
  connect("rSrt", "Z0", 0);
  connect("rSrt", "D", 9);
  EXPECT_EQ(forward("rSrt"), (Names{"Z0", "A", "B", "B2", "C", "D"}));
  EXPECT_EQ(backward("rSrt"), (Names{"Z0", "A", "B", "B2", "C", "D"}));
}

// A set in connection order carries a sort field number nobody reads: any value in it is
// left alone, by connect and disconnect alike.
TEST(Sets, UnsortedSetIgnoresItsSortFieldNumber) {
  // The database must still be closed here, because the dictionary file is rewritten below and
  // db.open() has to read the changed one.
  TempDb db(small_schema(), false);
  Dictionary d;
  std::string err;
  ASSERT_EQ(dict_decode(db.file("test.dbd"), d, err), 0) << err;
  for (DictMember& m : d.members)
    if (!(m.setflags & kSetSorted)) m.sortfield = 0xFFFF;
  const std::vector<uint8_t> bytes = dict_encode(d);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before db.open() reads it.
  std::ofstream(db.path("test.dbd"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_EQ(db.open(), 0);
  add_owner("o");
  connect("rMem", "B", 2);
  connect("rMem", "A", 1);
  EXPECT_EQ(forward("rMem"), (Names{"B", "A"}));
  make_current("rMem", "B");
  ASSERT_EQ(DbSetDelete("rOwn", "rMem"), 0);
  EXPECT_EQ(forward("rMem"), (Names{"A"}));
}

TEST(Sets, CatalogFilesSortedByNameIgnoringCase) {
  TempDb db(catalog_schema());
  ASSERT_EQ(DbRecordAdd("rCatalog", rec_str(83, "cat").data()), 0);
  // The names arrive as b, A, c, a, so the walk below can match only if each connect looks for the
  // sorted place instead of adding at the end.
  for (const char* f : {"b.txt", "A.TXT", "c.txt", "a.txt"}) {
    ASSERT_EQ(DbRecordAdd("rCatFile", rec_str(158, f).data()), 0);
    ASSERT_EQ(DbSetAdd("rCatalog", "rCatFile"), 0);
  }
  Names got;
  std::vector<uint8_t> buf(158);
  for (int r = DbSetGetFirst("rCatalog", "rCatFile", buf.data()); r == 0;
       r = DbSetGetNext("rCatalog", "rCatFile", buf.data()))
    got.push_back(get_str(buf));
  EXPECT_EQ(got, (Names{"A.TXT", "a.txt", "b.txt", "c.txt"}));
}

TEST(Sets, NavigationResults) {
  TempDb db(small_schema());
  // The 0xEE filling makes it visible if a get that fails still writes to the buffer.
  std::vector<uint8_t> buf(15, 0xEE);
  EXPECT_EQ(DbSetFindFirst("rOwn", "rMem"), 7);  // no current owner
  add_owner("o");
  EXPECT_EQ(DbSetGetFirst("rOwn", "rMem", buf.data()), 5);
  EXPECT_EQ(buf[0], 0xEE);  // untouched
  EXPECT_EQ(DbSetFindLast("rOwn", "rMem"), 5);
  EXPECT_EQ(DbSetFindNext("rOwn", "rMem"), 7);  // no current member
  connect("rMem", "A", 0);
  connect("rMem", "B", 0);
  // Each end has its own result: going on from the last member gives 8, going back from the first
  // gives 9. Neither is the 5 of an empty set.
  ASSERT_EQ(DbSetFindLast("rOwn", "rMem"), 0);
  EXPECT_EQ(DbSetFindNext("rOwn", "rMem"), 8);
  ASSERT_EQ(DbSetFindFirst("rOwn", "rMem"), 0);
  EXPECT_EQ(DbSetFindPrev("rOwn", "rMem"), 9);
  // Set navigation moves datadba only.
  currency_index before, after;
  // The find by key sets the currency at B. DbSetFindFirst then goes to A, so datadba has to
  // differ while keydba keeps its bytes.
  make_current("rMem", "B");
  DbRecordGetCurrency("rMem", &before);
  ASSERT_EQ(DbSetFindFirst("rOwn", "rMem"), 0);
  DbRecordGetCurrency("rMem", &after);
  EXPECT_NE(after.datadba, before.datadba);
  EXPECT_EQ(std::memcmp(&after.keydba, &before.keydba, sizeof before.keydba), 0);
  // Names: wrong order, no such set, unknown names.
  struct Case { const char* owner; const char* member; int want; };
  // An unknown owner gives 1. The other bad pairs give 3, whether the member name is unknown or
  // the two known records form no such set. Finding and connecting must agree on these results.
  const Case cases[] = {{"rMem", "rOwn", 3}, {"rOwn", "rNum", 3}, {"rNope", "rMem", 1},
                        {"rOwn", "rNope", 3}, {"rNum", "rMem", 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(DbSetFindFirst(c.owner, c.member), c.want) << c.owner << " " << c.member;
    EXPECT_EQ(DbSetAdd(c.owner, c.member), c.want) << c.owner << " " << c.member;
  }
}

TEST(Sets, DisconnectAtEachPlace) {
  struct Case { const char* what; const char* gone; Names left; };
  const Case cases[] = {
      {"first of three", "A", {"B", "C"}},
      {"middle of three", "B", {"A", "C"}},
      {"last of three", "C", {"A", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new database for each case gives every disconnect the same chain A, B, C to start from.
    TempDb db(small_schema());
    add_owner("o");
    for (const char* n : {"A", "B", "C"}) connect("rMem", n, 0);
    make_current("rMem", c.gone);
    ASSERT_EQ(DbSetDelete("rOwn", "rMem"), 0);
    // Taking a member out has to mend the links in both directions. With B gone, A must lead to C
    // and C back to A, so one walk alone would not be enough.
    EXPECT_EQ(forward("rMem"), c.left);
    EXPECT_EQ(backward("rMem"), c.left);
  }
  TempDb db(small_schema());
  add_owner("o");
  connect("rMem", "only", 0);
  // The only member is first and last at once, so both ends of the chain must be cleared; each
  // find then reports an empty set.
  ASSERT_EQ(DbSetDelete("rOwn", "rMem"), 0);
  EXPECT_EQ(DbSetFindFirst("rOwn", "rMem"), 5);
  EXPECT_EQ(DbSetFindLast("rOwn", "rMem"), 5);
}

TEST(Sets, DisconnectedMemberStaysCurrent) {
  TempDb db(small_schema());
  add_owner("o");
  connect("rMem", "A", 0);
  connect("rMem", "B", 0);
  make_current("rMem", "A");
  ASSERT_EQ(DbSetDelete("rOwn", "rMem"), 0);
  std::vector<uint8_t> buf(15);
  ASSERT_EQ(DbRecordGetCurrent("rMem", buf.data()), 0);
  EXPECT_EQ(get_str(buf), "A");
  // A has no links left, so there is nothing to go on to (8) and no owner to fetch (11), although
  // the record itself can still be read and deleted.
  EXPECT_EQ(DbSetFindNext("rOwn", "rMem"), 8);
  EXPECT_EQ(DbSetGetOwner("rOwn", "rMem", buf.data()), 11);
  EXPECT_EQ(DbRecordDelete("rMem"), 0);
  EXPECT_EQ(forward("rMem"), (Names{"B"}));
}

TEST(Sets, GetOwnerMakesTheOwnerCurrent) {
  TempDb db(small_schema());
  add_owner("o1");
  connect("rSrt", "s1", 1);
  add_owner("o2");
  connect("rMem", "m2", 0);
  connect("rSrt", "s2", 1);
  // This sets the current owner apart from the owner of m2. DbSetGetOwner must follow the member
  // to o2; with o1 left current, the last read would return s1 instead of s2.
  make_current("rOwn", "o1");
  make_current("rMem", "m2");
  std::vector<uint8_t> buf(13);
  ASSERT_EQ(DbSetGetOwner("rOwn", "rMem", buf.data()), 0);
  EXPECT_EQ(get_str(buf), "o2");
  // The other set of that owner now starts from o2.
  std::vector<uint8_t> m(15);
  ASSERT_EQ(DbSetGetFirst("rOwn", "rSrt", m.data()), 0);
  EXPECT_EQ(get_str(m), "s2");
}

TEST(Sets, RefusesConnectingTwiceAndDisconnectingFromAnotherOwner) {
  TempDb db(small_schema());
  add_owner("o1");
  connect("rMem", "m", 0);
  EXPECT_EQ(DbSetAdd("rOwn", "rMem"), 13);  // already connected
  // Adding o2 changes the current owner but leaves m the current member, so the next two calls
  // pair m with an owner it does not belong to.
  add_owner("o2");
  EXPECT_EQ(DbSetAdd("rOwn", "rMem"), 13);  // connected to o1
  EXPECT_EQ(DbSetDelete("rOwn", "rMem"), 11);  // not o2's member
  make_current("rOwn", "o1");
  // The refused calls must have left the chain of o1 whole. The walk also ends on m, which is the
  // member the next disconnect takes.
  EXPECT_EQ(forward("rMem"), (Names{"m"}));
  ASSERT_EQ(DbSetDelete("rOwn", "rMem"), 0);
  EXPECT_EQ(DbSetDelete("rOwn", "rMem"), 11);  // no longer connected
}
