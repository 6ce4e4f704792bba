// Data slots: one direct read or write of slotsize bytes each, slot allocation from the
// released chain (last released first) or from nextslot with growth in 2048-byte blocks,
// and the accessors for the set pointers inside a slot (layout table in dblayout.h).
// Every address read from a slot or a currency is checked against nextslot before it is
// followed, and every slot read must carry the dataoffset its record type implies; either
// failing ends the call with EILSEQ.
#include <cerrno>
#include <cstring>

#include "engine/dbint.h"

namespace kdb {
namespace {

off_t slot_offset(int rec, uint32_t addr) {
  return kPageZeroSize + static_cast<off_t>(addr - 1) * slotsize_of(rec);
}

}  // namespace

void check_addr(int rec, uint32_t addr) {
  if (addr < 1 || addr >= bdatafile[static_cast<size_t>(rec)].nextslot) fail(EILSEQ);
}

void require_live(const SlotBuffer& buf) {
  if (load32(buf.data() + 2) != 0) fail(EILSEQ);
}

void getdataslot(int rec, uint32_t addr, SlotBuffer& buf) {
  check_addr(rec, addr);
  const size_t n = static_cast<size_t>(slotsize_of(rec));
  if (file_read(kDataFile, rec, buf.data(), n, slot_offset(rec, addr)) != n) fail(EIO);
  if (bytes::load16(buf.data()) != dataoffset_of(rec)) fail(EILSEQ);
}

void putdataslot(int rec, uint32_t addr, const SlotBuffer& buf) {
  check_addr(rec, addr);
  const size_t n = static_cast<size_t>(slotsize_of(rec));
  file_write(kDataFile, rec, buf.data(), n, slot_offset(rec, addr));
}

uint32_t getnewslot(int rec) {
  DataPageZero& pz = bdatafile[static_cast<size_t>(rec)];
  uint32_t addr;
  if (pz.freeslot != 0) {
    addr = pz.freeslot;
    SlotBuffer& b1 = blankslot[1];
    getdataslot(rec, addr, b1);
    const uint32_t next = load32(b1.data() + 2);
    if (next >= pz.nextslot || next == addr) fail(EILSEQ);
    pz.freeslot = next;
  } else {
    addr = pz.nextslot;
    const int64_t size = slotsize_of(rec);
    if (addr == 0xFFFFFFFFu) fail(EFBIG);  // addresses are 32-bit
    pz.nextslot = addr + 1;
    // Grow when the slot would reach past the last whole block.
    const int64_t u = static_cast<int64_t>(addr - 1) * size;
    const int64_t b = (u + kGrowBlock - 1) / kGrowBlock * kGrowBlock;
    if (b - u < size) createdatapage(rec);
  }
  writedatapz(rec);
  return addr;
}

bool on_free_chain(int rec, uint32_t addr) {
  const DataPageZero& pz = bdatafile[static_cast<size_t>(rec)];
  uint32_t budget = pz.nextslot;
  SlotHeader sh;
  for (uint32_t s = pz.freeslot; s != 0; s = sh.nextfree) {
    if (s == addr) return true;
    if (budget-- == 0 || s >= pz.nextslot) fail(EILSEQ);
    if (file_read(kDataFile, rec, &sh, sizeof sh, slot_offset(rec, s)) != sizeof sh) fail(EIO);
  }
  return false;
}

OwnerPointers owner_ptrs(const SlotBuffer& buf, int ordinal) {
  OwnerPointers o;
  std::memcpy(&o, buf.data() + slot_owner_ptr(ordinal), sizeof o);
  return o;
}

void set_owner_ptrs(SlotBuffer& buf, int ordinal, const OwnerPointers& o) {
  std::memcpy(buf.data() + slot_owner_ptr(ordinal), &o, sizeof o);
}

MemberPointers member_ptrs(const SlotBuffer& buf, int rec, int ordinal) {
  MemberPointers m;
  std::memcpy(&m, buf.data() + slot_member_ptr(rec_entry(rec).membercount, ordinal), sizeof m);
  return m;
}

void set_member_ptrs(SlotBuffer& buf, int rec, int ordinal, const MemberPointers& m) {
  std::memcpy(buf.data() + slot_member_ptr(rec_entry(rec).membercount, ordinal), &m, sizeof m);
}

}  // namespace kdb
