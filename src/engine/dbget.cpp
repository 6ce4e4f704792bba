// Reading records: the get calls position as their find counterparts do, then copy the
// current record's data out of its slot. A result other than 0 (or 6, a neighbour found by
// key) leaves the caller's buffer untouched.
#include <cerrno>
#include <cstring>

#include "engine/dbint.h"

namespace kdb {
namespace {

void read_current(int rec, uint32_t addr, void* out) {
  if (!out) fail(EINVAL);
  opendatafile(rec);
  SlotBuffer& buf = blankslot[0];
  getdataslot(rec, addr, buf);
  std::memcpy(out, buf.data() + dataoffset_of(rec), rec_entry(rec).reclen);
}

}  // namespace

int getrecord(int op, const Args& a) {
  int result = kOk;
  if (op == kOpGetCurrent) {
    if (getrecname(a.name1)) return kNoRecordType;
    if (pcurrency->datadba == 0) return kNoCurrent;
  } else {
    if (op < kOpGetFirst || op > kOpGetByKey) return kBadOp;
    result = position_in_key(op - kOpGetFirst, a);
    if (result != kOk && result != kNeighbour) return result;
  }
  read_current(precord, pcurrency->datadba, a.out);
  return result;
}

int getset(int op, const Args& a) {
  int owner_rec = 0, member_rec = 0;
  if (int r = lookup_set(a.name1, a.name2, owner_rec, member_rec)) return r;
  if (int r = findset_steps(op, owner_rec, member_rec)) return r;
  if (!a.out) fail(EINVAL);
  // The step left the new current member's slot in buffer 1.
  std::memcpy(a.out, blankslot[1].data() + dataoffset_of(member_rec), rec_entry(member_rec).reclen);
  return kOk;
}

int getsetowner(int, const Args& a) {
  int owner_rec = 0, member_rec = 0;
  if (int r = lookup_set(a.name1, a.name2, owner_rec, member_rec)) return r;
  currency_index& mc = bcurrency[static_cast<size_t>(member_rec)];
  if (mc.datadba == 0) return kNoCurrent;
  opendatafile(owner_rec);
  opendatafile(member_rec);
  SlotBuffer& buf = blankslot[0];
  getdataslot(member_rec, mc.datadba, buf);
  const uint32_t owner = member_ptrs(buf, member_rec, powner).ownerdba;
  if (owner == 0) return kNoOwner;
  check_addr(owner_rec, owner);
  bcurrency[static_cast<size_t>(owner_rec)].datadba = owner;
  read_current(owner_rec, owner, a.out);
  return kOk;
}

}  // namespace kdb
