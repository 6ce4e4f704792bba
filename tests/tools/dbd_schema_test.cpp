// The built kestrane.dbd against the catalog schema the program relies on, entry by entry:
// record numbers, lengths and slot sizes, the owner and member lists, all 31 fields in
// order with their types and key flags. A change to data/kestrane.ddl that moves anything
// the program's calls depend on fails here.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dbdict.h"

namespace {

std::vector<uint8_t> read_built_dictionary() {
  const char* build = std::getenv("KESTRANE_BUILD");
  std::string path = std::string(build ? build : ".") + "/kestrane.dbd";
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct WantRecord {
  const char* name;
  int firstowner, ownercount, firstmember, membercount, firstfield, fieldcount, reclen, slot;
};
constexpr WantRecord kRecords[] = {
    {"rCatDisk", 0, 0, 0, 1, 0, 2, 12, 26},     {"rCatFile", 0, 1, 1, 1, 2, 13, 158, 184},
    {"rCatalog", 0, 0, 2, 1, 15, 11, 83, 97},   {"rDiskMap", 1, 1, 0, 0, 26, 3, 16, 34},
    {"rSpaceMap", 2, 1, 0, 0, 29, 2, 8, 26},
};

struct WantField {
  const char* name;
  int type, len;
  bool key;
};
constexpr WantField kFields[] = {
    // rCatDisk
    {"acDiskKey", 0x01, 8, true}, {"lDiskSize", 0x08, 4, false},
    // rCatFile
    {"acFileName", 0x01, 13, true}, {"acOrgPath", 0x01, 80, false}, {"lFileSize", 0x08, 4, false},
    {"iFileTime", 0x04, 2, false}, {"iFileDate", 0x04, 2, false}, {"iFileArchTime", 0x04, 2, false},
    {"iFileArchDate", 0x04, 2, false}, {"iNumTimesRetrieved", 0x04, 2, false},
    {"iNumOfDisks", 0x04, 2, false}, {"iStartingDisk", 0x04, 2, false}, {"fUpdate", 0x04, 2, false},
    {"CRC32", 0x88, 4, false}, {"acFileDescription", 0x01, 41, false},
    // rCatalog
    {"acCatName", 0x01, 21, true}, {"acCatNum", 0x01, 4, false}, {"uNumOfFiles", 0x84, 2, false},
    {"uNumOfDisks", 0x84, 2, false}, {"lTotalCatBytes", 0x88, 4, false},
    {"acCatDescription", 0x01, 41, false}, {"iCreationDate", 0x04, 2, false},
    {"iLastUpDate", 0x04, 2, false}, {"uNumTimesUpdated", 0x84, 2, false},
    {"iMigFloppyId", 0x04, 2, false}, {"cMigFloppyId", 0x01, 1, false},
    // rDiskMap
    {"acDiskKey", 0x01, 8, true}, {"lStartPos", 0x08, 4, false}, {"lEndPos", 0x08, 4, false},
    // rSpaceMap
    {"lOffset", 0x08, 4, false}, {"lLength", 0x08, 4, false},
};

TEST(CatalogDictionary, MatchesTheCatalogSchema) {
  const auto bytes = read_built_dictionary();
  ASSERT_FALSE(bytes.empty()) << "kestrane.dbd was not built";
  kdb::Dictionary d;
  std::string err;
  ASSERT_EQ(kdb::dict_decode(bytes, d, err), 0) << err;
  // Nothing beyond the four tables.
  EXPECT_EQ(kdb::dict_encode(d), bytes);

  const std::string prefix = d.header.fileprefix;
  EXPECT_GE(prefix.size(), 1u);
  EXPECT_LE(prefix.size(), 4u);

  ASSERT_EQ(d.records.size(), std::size(kRecords));
  for (std::size_t i = 0; i < d.records.size(); ++i) {
    const auto& r = d.records[i];
    const auto& w = kRecords[i];
    SCOPED_TRACE(w.name);
    EXPECT_STREQ(r.recname, w.name);
    EXPECT_EQ(r.firstowner, w.firstowner);
    EXPECT_EQ(r.ownercount, w.ownercount);
    EXPECT_EQ(r.firstmember, w.firstmember);
    EXPECT_EQ(r.membercount, w.membercount);
    EXPECT_EQ(r.firstfield, w.firstfield);
    EXPECT_EQ(r.fieldcount, w.fieldcount);
    EXPECT_EQ(r.reclen, w.reclen);
    EXPECT_EQ(kdb::dict_slot_size(d, static_cast<int>(i)), w.slot);
  }

  // Owner list: rCatFile's owner rCatalog, rDiskMap's owner rCatFile, rSpaceMap's rCatDisk.
  ASSERT_EQ(d.owners.size(), 3u);
  const int owners[] = {2, 1, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.owners[i].ownerrec, owners[i]);
    EXPECT_EQ(d.owners[i].nextowner, 0);
  }
  // Member list: rCatDisk -> rSpaceMap sorted on lOffset, rCatFile -> rDiskMap in connection
  // order, rCatalog -> rCatFile sorted on acFileName (field 0 of rCatFile).
  ASSERT_EQ(d.members.size(), 3u);
  struct WantMember { int memberrec, sortfield, setflags; };
  const WantMember members[] = {{4, 0, 1}, {3, 0, 0}, {1, 0, 1}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.members[i].memberrec, members[i].memberrec);
    EXPECT_EQ(d.members[i].sortfield, members[i].sortfield);
    EXPECT_EQ(d.members[i].setflags, members[i].setflags);
    EXPECT_EQ(d.members[i].nextmember, 0);
  }

  ASSERT_EQ(d.fields.size(), std::size(kFields));
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    const auto& f = d.fields[i];
    const auto& w = kFields[i];
    SCOPED_TRACE("field " + std::to_string(i) + " " + w.name);
    EXPECT_STREQ(f.fldname, w.name);
    EXPECT_EQ(f.fldtype, w.type);
    EXPECT_EQ(f.fldlen, w.len);
    EXPECT_EQ(f.keynum, 0);
    EXPECT_EQ(f.fldflags, w.key ? 1 : 0);
  }
}

}  // namespace
