// Helpers shared by the engine's tests.
#include "engine/fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/dbcache.h"
#include "platform/bytes.h"

namespace kdb {

// The buffer holds 31 characters and the terminator, and snprintf cuts anything longer.
// numbered("F", 15, ".TXT") gives F0000015.TXT, 12 characters, which just fits a char[13] key with
// its NUL.
std::string numbered(const char* prefix, int i, const char* suffix) {
  char b[32];
  std::snprintf(b, sizeof b, "%s%07d%s", prefix, i, suffix);
  return b;
}

WalksAlone::WalksAlone(bool on) { set_reference_walks(on); }
// Sets the mode to false rather than to what it was before, so guards don't nest.
WalksAlone::~WalksAlone() { set_reference_walks(false); }

// The field sizes of rCatFile add up to 158, the record length the tests pass for it. The tests
// find its files under number 0001, its place from zero when the record names are sorted, not its
// place in this list.
Schema catalog_schema() {
  Schema s;
  s.fileprefix = "KSTR";
  s.records = {
      {"rCatalog",
       {{"acCatName", kTypeChar, 21, true}, {"acCatNum", kTypeChar, 4}, {"uNumOfFiles", kTypeUInt, 2},
        {"uNumOfDisks", kTypeUInt, 2}, {"lTotalCatBytes", kTypeULong, 4},
        {"acCatDescription", kTypeChar, 41}, {"iCreationDate", kTypeInt, 2},
        {"iLastUpDate", kTypeInt, 2}, {"uNumTimesUpdated", kTypeUInt, 2},
        {"iMigFloppyId", kTypeInt, 2}, {"cMigFloppyId", kTypeChar, 1}}},
      {"rCatDisk", {{"acDiskKey", kTypeChar, 8, true}, {"lDiskSize", kTypeLong, 4}}},
      {"rSpaceMap", {{"lOffset", kTypeLong, 4}, {"lLength", kTypeLong, 4}}},
      {"rCatFile",
       {{"acFileName", kTypeChar, 13, true}, {"acOrgPath", kTypeChar, 80}, {"lFileSize", kTypeLong, 4},
        {"iFileTime", kTypeInt, 2}, {"iFileDate", kTypeInt, 2}, {"iFileArchTime", kTypeInt, 2},
        {"iFileArchDate", kTypeInt, 2}, {"iNumTimesRetrieved", kTypeInt, 2},
        {"iNumOfDisks", kTypeInt, 2}, {"iStartingDisk", kTypeInt, 2}, {"fUpdate", kTypeInt, 2},
        {"CRC32", kTypeULong, 4}, {"acFileDescription", kTypeChar, 41}}},
      {"rDiskMap", {{"acDiskKey", kTypeChar, 8, true}, {"lStartPos", kTypeLong, 4}, {"lEndPos", kTypeLong, 4}}},
  };
  s.sets = {{"rCatalog", "rCatFile", true, "acFileName"},
            {"rCatFile", "rDiskMap", false, ""},
            {"rCatDisk", "rSpaceMap", true, "lOffset"}};
  return s;
}

// Tests count on these offsets: iSort lies at 13 in a 15-byte member, acTag at 2 in a 10-byte
// rNum.
Schema small_schema() {
  Schema s;
  s.fileprefix = "T";
  s.records = {
      {"rNum", {{"iKey", kTypeInt, 2, true}, {"acTag", kTypeChar, 8}}},
      {"rOwn", {{"acName", kTypeChar, 13, true}}},
      {"rMem", {{"acName", kTypeChar, 13, true}, {"iSort", kTypeInt, 2}}},
      {"rSrt", {{"acName", kTypeChar, 13, true}, {"iSort", kTypeInt, 2}}},
  };
  s.sets = {{"rOwn", "rMem", false, ""}, {"rOwn", "rSrt", true, "iSort"}};
  return s;
}

Schema many_schema(int n) {
  Schema s;
  s.fileprefix = "M";
  for (int i = 0; i < n; ++i) s.records.push_back({"r" + std::to_string(i), {{"acKey", kTypeChar, 8, true}}});
  return s;
}

TempDb::TempDb(const Schema& s, bool do_open) {
  // A writable array, because mkdtemp puts the folder's real name over the X's.
  char tmpl[] = "/tmp/kdbtest.XXXXXX";
  const char* d = mkdtemp(tmpl);
  EXPECT_NE(d, nullptr);
  dir = std::string(d ? d : "/tmp") + "/";
  Dictionary dict;
  std::string err;
  // EXPECT, since the ASSERT macros return from the function and can't be used in a constructor.
  EXPECT_EQ(dict_build(s, dict, err), 0) << err;
  std::vector<uint8_t> bytes = dict_encode(dict);
  // The stream is a temporary, so the dictionary is flushed and closed at the end of this
  // statement, before open() needs it.
  std::ofstream(path("test.dbd"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (do_open) {
    EXPECT_EQ(open(), 0);
  }
}

int TempDb::open() { return DbOpen(dir.c_str(), "test.dbd"); }

TempDb::~TempDb() {
  DbClose();
  std::error_code ec;
  // The error_code form reports failure without throwing out of the destructor.
  std::filesystem::remove_all(dir, ec);
}

std::vector<uint8_t> TempDb::file(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long TempDb::file_size(const std::string& name) const {
  std::error_code ec;
  auto n = std::filesystem::file_size(path(name), ec);
  return ec ? -1 : static_cast<long>(n);
}

// Copies at most reclen - 1 bytes so the last stays NUL; reclen must be at least 1, or the
// subtraction wraps.
std::vector<uint8_t> rec_str(int reclen, const std::string& s) {
  std::vector<uint8_t> r(static_cast<size_t>(reclen), 0);
  std::memcpy(r.data(), s.data(), std::min(s.size(), r.size() - 1));
  return r;
}

void put_int(std::vector<uint8_t>& rec, int off, int n, int64_t v) {
  bytes::store_le(rec.data() + off, static_cast<uint64_t>(v), n);
}

int64_t get_int(const std::vector<uint8_t>& rec, int off, int n) {
  uint64_t v = bytes::load_le(rec.data() + off, n);
  // With n = 2, 0xFFFE has bit 15 set, so the upper 48 bits are filled and the result is -2. Eight
  // bytes need no filling, and a shift by 64 would be undefined.
  if (n < 8 && (v >> (8 * n - 1)) & 1) v |= ~uint64_t{0} << (8 * n);  // sign-extend
  return static_cast<int64_t>(v);
}

std::string get_str(const std::vector<uint8_t>& rec, int off) {
  const char* p = reinterpret_cast<const char*>(rec.data() + off);
  // The search for the NUL ends at the record's end, so an unterminated last field is still read
  // within bounds.
  return std::string(p, strnlen(p, rec.size() - static_cast<size_t>(off)));
}

KeyPage key_page(const std::vector<uint8_t>& file, int n) {
  KeyPage p{};
  // Page 1 starts right after page zero, page 2 one kPageSize further.
  const size_t off = n == 0 ? 0 : kPageZeroSize + static_cast<size_t>(n - 1) * kPageSize;
  const size_t len = n == 0 ? kPageZeroSize : kPageSize;
  // A file too short for the whole page leaves p all zeros.
  if (file.size() >= off + len) std::memcpy(&p, file.data() + off, len);
  return p;
}

}  // namespace kdb
