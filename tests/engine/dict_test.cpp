// Dictionary building, encoding and decoding: the builder lays out the catalog schema's
// tables as the program needs them, the decoder round-trips them and refuses damaged ones.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/dbdict.h"
#include "engine/fixtures.h"

using namespace kdb;

TEST(DictBuild, CatalogSchemaTables) {
  Dictionary d;
  std::string err;
  ASSERT_EQ(dict_build(catalog_schema(), d, err), 0) << err;
  struct Row { const char* name; int fo, oc, fm, mc, ff, fc, reclen, slot; };
  // Records are sorted by name in byte order, so rCatFile comes before rCatalog. Each firstfield
  // is the sum of the field counts before it. A slot is 6 bytes plus 12 for each owner, 8 for each
  // member type and the record itself: rCatFile has 6 + 12 + 8 + 158 = 184.
  const Row rows[] = {
      {"rCatDisk", 0, 0, 0, 1, 0, 2, 12, 26},   {"rCatFile", 0, 1, 1, 1, 2, 13, 158, 184},
      {"rCatalog", 0, 0, 2, 1, 15, 11, 83, 97}, {"rDiskMap", 1, 1, 0, 0, 26, 3, 16, 34},
      {"rSpaceMap", 2, 1, 0, 0, 29, 2, 8, 26}};
  ASSERT_EQ(d.records.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const DictRecord& r = d.records[static_cast<size_t>(i)];
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(r.recname, rows[i].name);
    EXPECT_EQ(r.firstowner, rows[i].fo);
    EXPECT_EQ(r.ownercount, rows[i].oc);
    EXPECT_EQ(r.firstmember, rows[i].fm);
    EXPECT_EQ(r.membercount, rows[i].mc);
    EXPECT_EQ(r.firstfield, rows[i].ff);
    EXPECT_EQ(r.fieldcount, rows[i].fc);
    EXPECT_EQ(r.reclen, rows[i].reclen);
    EXPECT_EQ(dict_slot_size(d, i), rows[i].slot);
  }
  // A record's first index and count select its part of these lists. rCatFile has firstowner 0 and
  // ownercount 1, so owners[0] names its owner, record 2 (rCatalog); its firstmember 1 leads to
  // members[1], record 3 (rDiskMap).
  ASSERT_EQ(d.owners.size(), 3u);
  EXPECT_EQ(d.owners[0].ownerrec, 2);
  EXPECT_EQ(d.owners[1].ownerrec, 1);
  EXPECT_EQ(d.owners[2].ownerrec, 0);
  ASSERT_EQ(d.members.size(), 3u);
  EXPECT_EQ(d.members[0].memberrec, 4);
  EXPECT_EQ(d.members[0].setflags, kSetSorted);
  EXPECT_EQ(d.members[1].memberrec, 3);
  EXPECT_EQ(d.members[1].setflags, 0);
  EXPECT_EQ(d.members[2].memberrec, 1);
  EXPECT_EQ(d.members[2].setflags, kSetSorted);
  ASSERT_EQ(d.fields.size(), 31u);
  for (int f = 0; f < 31; ++f) {
    // These are the first fields of the four record types that have a key; rSpaceMap, starting at
    // field 29, has none. Key numbers count within a record, so a sole key has number 0.
    bool key = f == 0 || f == 2 || f == 15 || f == 26;
    EXPECT_EQ(d.fields[static_cast<size_t>(f)].fldflags, key ? 1 : 0) << f;
    EXPECT_EQ(d.fields[static_cast<size_t>(f)].keynum, 0) << f;
  }
  EXPECT_STREQ(d.fields[15].fldname, "acCatName");

  std::vector<uint8_t> bytes = dict_encode(d);
  // The size is that of the header and the four tables with no padding between them: 128 + 230 +
  // 12 + 24 + 1240 = 1634 bytes.
  EXPECT_EQ(bytes.size(), 128u + 5 * 46 + 3 * 4 + 3 * 8 + 31 * 40);
  Dictionary back;
  ASSERT_EQ(dict_decode(bytes, back, err), 0) << err;
  // Encoding the decoded tables again and comparing bytes covers every stored value without a
  // comparison field by field.
  EXPECT_EQ(dict_encode(back), bytes);
}

TEST(DictBuild, RefusesWhatTheEngineCannotServe) {
  struct Case { const char* what; std::function<void(Schema&)> damage; const char* message; };
  // The message is matched in part as well as the result, so a schema refused for some other
  // reason doesn't pass.
  const Case cases[] = {
      {"ninth key", [](Schema& s) {
         // Nine keys are more than the eight a record may have, whatever it held before. The 7
         // given with each field is expected back as the line number in the message.
         for (int i = 0; i < 9; ++i)
           s.records[0].fields.push_back({"k" + std::to_string(i), kTypeInt, 2, true, -1, 7});
       }, "line 7: "},
      {"slot over 1024", [](Schema& s) { s.records[0].fields.push_back({"big", kTypeChar, 1000}); },
       "exceeds 1024"},
      {"missing sort field", [](Schema& s) { s.sets[0].sortfield = "nope"; }, "sort field \"nope\""},
      {"duplicate record", [](Schema& s) { s.records.push_back(s.records[0]); }, "declared twice"},
      {"duplicate field", [](Schema& s) { s.records[0].fields.push_back(s.records[0].fields[0]); },
       "declared twice"},
      {"set within one type", [](Schema& s) { s.sets[1].member = "rCatFile"; }, "two record types"},
      {"unknown set end", [](Schema& s) { s.sets[0].owner = "rNobody"; }, "unknown record"},
      {"prefix too long", [](Schema& s) { s.fileprefix = "ABCDE"; }, "file prefix"},
      {"prefix with separator", [](Schema& s) { s.fileprefix = "a/b"; }, "file prefix"},
      {"int of length 3", [](Schema& s) { s.records[0].fields[1].type = kTypeInt; }, "does not suit"},
  };
  for (const Case& c : cases) {
    // The damage goes to a new copy of the valid schema, so each case has one thing wrong with it.
    Schema s = catalog_schema();
    c.damage(s);
    Dictionary d;
    std::string err;
    EXPECT_EQ(dict_build(s, d, err), 1) << c.what;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
  }
}

// Damage to the encoded bytes of a valid dictionary; each must be refused by the decoder.
TEST(DictDecode, RefusesDamagedTables) {
  Dictionary good;
  std::string err;
  ASSERT_EQ(dict_build(catalog_schema(), good, err), 0);
  struct Case { const char* what; std::function<void(Dictionary&)> damage; };
  // Some cases change two values so that only the intended check can refuse them. For the slot
  // over 1024, reclen and the field's length grow together and still add up, but the slot becomes
  // 6 + 12 + 1020 = 1038. Other values lie just past the end: three fields from 29 reach 32 of 31,
  // and sort field 2 is one too many for a record with fields 0 and 1.
  const Case cases[] = {
      {"no records", [](Dictionary& d) { d.records.clear(); }},
      {"fields past table", [](Dictionary& d) { d.records[4].fieldcount = 3; }},
      {"reclen mismatch", [](Dictionary& d) { d.records[1].reclen = 157; }},
      {"slot over 1024", [](Dictionary& d) { d.records[4].reclen = 1020; d.fields[30].fldlen = 1016; }},
      {"unsorted", [](Dictionary& d) { std::swap(d.records[0].recname, d.records[1].recname); }},
      {"owner index out of range", [](Dictionary& d) { d.records[3].firstowner = 3; }},
      {"owner rec out of range", [](Dictionary& d) { d.owners[1].ownerrec = 5; }},
      {"member rec out of range", [](Dictionary& d) { d.members[0].memberrec = 9; }},
      {"sort field out of range", [](Dictionary& d) { d.members[0].sortfield = 2; }},
      {"set only at one end", [](Dictionary& d) { d.members[1].memberrec = 4; }},
      {"key number 8", [](Dictionary& d) { d.fields[0].keynum = 8; }},
      {"two keys same number", [](Dictionary& d) { d.fields[1].fldflags = 1; d.fields[1].fldtype = kTypeLong; }},
      {"key of bad length", [](Dictionary& d) { d.fields[26].fldtype = kTypeLong; }},
      {"name not terminated", [](Dictionary& d) { std::memset(d.records[2].recname, 'x', 32); }},
      {"prefix not terminated", [](Dictionary& d) { std::memset(d.header.fileprefix, 'A', 24); }},
  };
  for (const Case& c : cases) {
    Dictionary d = good;
    c.damage(d);
    Dictionary out;
    // dict_encode writes the damaged tables as they are, so the refusal has to come from
    // dict_decode.
    EXPECT_EQ(dict_decode(dict_encode(d), out, err), 1) << c.what;
  }
  std::vector<uint8_t> bytes = dict_encode(good);
  // The cuts fall on the edges: no bytes at all, one short of the header, a header without its
  // tables, and a last field entry lacking one byte.
  for (size_t cut : {size_t{0}, size_t{127}, size_t{128}, bytes.size() - 1}) {
    Dictionary out;
    EXPECT_EQ(dict_decode(std::span(bytes.data(), cut), out, err), 1) << cut;
  }
}
