// Fuzz target: any bytes as the data and key files of a fixed two-type database (an owner
// type and a member type in a set sorted on its key). The input is up to four chunks, each
// a 2-byte little-endian length and that many bytes: rMem.dat, rMem.key, rOwn.dat,
// rOwn.key (record numbers 0 and 1); a missing chunk leaves its file absent. The check
// tool judges them first, then the engine works on them: every call must return a result,
// never fault or hang.
#include <cstring>
#include <vector>

#include "engine/dbdict.h"
#include "engine/dbtalk.h"
#include "fuzz_util.h"
#include "platform/bytes.h"
#include "kdbcheck/check.h"

namespace {

void write_dictionary() {
  kdb::Schema s;
  s.fileprefix = "Z";
  s.records = {{"rOwn", {{"acName", kdb::kTypeChar, 13, true}, {"lSize", kdb::kTypeLong, 4}}},
               {"rMem", {{"acName", kdb::kTypeChar, 13, true}, {"iNum", kdb::kTypeInt, 2, true}}}};
  s.sets = {{"rOwn", "rMem", true, "acName"}};
  kdb::Dictionary d;
  std::string err;
  if (kdb::dict_build(s, d, err) != 0) __builtin_trap();
  std::vector<uint8_t> bytes = kdb::dict_encode(d);
  fuzzutil::write_file("z.dbd", bytes.data(), bytes.size());
}

// Steps through a key or set, at most n times.
void walk(int (*first)(const char*, const char*, void*), int (*next)(const char*, const char*, void*),
          const char* a, const char* b, void* buf, int n) {
  for (int r = first(a, b, buf), i = 0; r == 0 && i < n; r = next(a, b, buf), ++i) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::empty_scratch();
  write_dictionary();
  static const char* const names[] = {"Z0000.dat", "Z0000.key", "Z0001.dat", "Z0001.key"};
  size_t off = 0;
  for (const char* name : names) {
    if (size - off < 2) break;
    size_t len = bytes::load16(data + off);
    off += 2;
    len = std::min(len, size - off);
    fuzzutil::write_file(name, data + off, len);
    off += len;
  }
  std::vector<kdbcheck::Violation> violations;
  std::string err;
  kdbcheck::check(fuzzutil::scratch_dir(), fuzzutil::scratch_dir() + "z.dbd", violations, err,
                  kdbcheck::Options{{}, 50});
  if (DbOpen(fuzzutil::scratch_dir().c_str(), "z.dbd") != 0) {
    // Files that fail the checks at rest are refused at open, saying which.
    if (kdb::open_problem().empty()) __builtin_trap();
    return 0;
  }
  std::vector<uint8_t> buf(64, 0), key(17, 0);  // as long as either record
  std::memcpy(key.data(), "M", 2);
  walk(DbRecordGetFirst, DbRecordGetNext, "rMem", "acName", buf.data(), 300);
  walk(DbRecordGetLast, DbRecordGetPrev, "rMem", "iNum", buf.data(), 300);
  DbRecordGetByKey("rMem", "acName", buf.data(), key.data());
  walk(DbRecordGetFirst, DbRecordGetNext, "rOwn", "acName", buf.data(), 300);
  walk(DbSetGetFirst, DbSetGetNext, "rOwn", "rMem", buf.data(), 300);
  DbSetGetOwner("rOwn", "rMem", buf.data());
  DbRecordUpdate("rMem", key.data());
  DbSetDelete("rOwn", "rMem");
  DbRecordDelete("rMem");
  for (int i = 0; i < 40; ++i) {  // enough to split a page and reuse released slots
    key[1] = static_cast<uint8_t>('0' + i % 10);
    key[2] = static_cast<uint8_t>('0' + i / 10);
    if (DbRecordAdd("rMem", key.data()) == 0) DbSetAdd("rOwn", "rMem");
  }
  DbRecordFindFirst("rOwn", "acName");
  DbRecordDelete("rOwn");
  DbFlush();
  DbClose();
  return 0;
}
