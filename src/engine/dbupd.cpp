// Updating the current record: its data is overwritten in place (set pointers kept), and
// each key whose value changed by the key's own comparison has its entry moved: found under
// the old value, deleted, entered again under the new one. The record stays current.
#include <cerrno>
#include <cstring>

#include "engine/dbcache.h"

namespace kdb {

int updaterecord(int, const Args& a) {
  if (getrecname(a.name1)) return kNoRecordType;
  if (pcurrency->datadba == 0) return kNoCurrent;
  if (!a.in) fail(EINVAL);
  const int rec = precord;
  const DictRecord& r = rec_entry(rec);
  const uint32_t addr = pcurrency->datadba;
  opendatafile(rec);
  SlotBuffer& oldb = blankslot[0];
  SlotBuffer& newb = blankslot[1];
  getdataslot(rec, addr, oldb);
  newb = oldb;
  const int doff = dataoffset_of(rec);
  std::memcpy(newb.data() + doff, a.in, r.reclen);
  putdataslot(rec, addr, newb);
  setidx_member_updated(rec, oldb, newb);

  bool keyed = false;
  int off = 0;
  for (int f = r.firstfield; f < r.firstfield + r.fieldcount; ++f) {
    const uint8_t* was = oldb.data() + doff + off;
    const uint8_t* now = newb.data() + doff + off;
    off += field_entry(f).fldlen;
    if (!(field_entry(f).fldflags & kFieldIsKey) || datacmp(was, now, f) == 0) continue;
    if (!keyed) openkeyfile(rec);
    keyed = true;
    pfield = f;
    findownentry(rec, f, was);
    deletekey(rec, f);
    enterkey(rec, f, addr, now);
  }
  pcurrency->datadba = addr;
  if (keyed) writekeypz(rec);
  return kOk;
}

}  // namespace kdb
