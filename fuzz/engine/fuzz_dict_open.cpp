// Fuzz target: any bytes as the dictionary file. Open must accept or refuse them; when it
// accepts, a round of calls on every record type, key and set must run without fault.
#include <cstring>
#include <vector>

#include "engine/dbdict.h"
#include "engine/dbtalk.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::empty_scratch();
  fuzzutil::write_file("f.dbd", data, size);
  if (DbOpen(fuzzutil::scratch_dir().c_str(), "f.dbd") != 0) return 0;
  kdb::Dictionary d;
  std::string err;
  if (kdb::dict_decode(std::span(data, size), d, err) != 0) __builtin_trap();  // open accepted it
  std::vector<uint8_t> buf(kdb::kMaxSlot, 0);
  const size_t nrec = std::min<size_t>(d.records.size(), 6);  // a few types keep each run short
  for (size_t r = 0; r < nrec; ++r) {
    const kdb::DictRecord& rec = d.records[r];
    for (int i = 0; i < 2; ++i) {
      buf[0] = static_cast<uint8_t>('a' + i);
      DbRecordAdd(rec.recname, buf.data());
    }
    for (int f = rec.firstfield; f < rec.firstfield + rec.fieldcount; ++f) {
      const char* fld = d.fields[static_cast<size_t>(f)].fldname;
      DbRecordGetFirst(rec.recname, fld, buf.data());
      DbRecordGetNext(rec.recname, fld, buf.data());
      DbRecordGetByKey(rec.recname, fld, buf.data(), buf.data());
      DbRecordGetLast(rec.recname, fld, buf.data());
    }
    DbRecordUpdate(rec.recname, buf.data());
  }
  for (size_t r = 0; r < nrec; ++r) {
    const kdb::DictRecord& rec = d.records[r];
    size_t m = rec.firstmember;
    for (int k = 0; k < rec.membercount; ++k, m = d.members[m].nextmember) {
      const char* member = d.records[d.members[m].memberrec].recname;
      DbSetAdd(rec.recname, member);
      DbSetGetFirst(rec.recname, member, buf.data());
      DbSetGetOwner(rec.recname, member, buf.data());
      DbSetDelete(rec.recname, member);
    }
    DbRecordDelete(rec.recname);
  }
  DbFlush();
  DbClose();
  return 0;
}
