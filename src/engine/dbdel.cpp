// Deleting: a record (refused while it owns members or is connected to an owner; its slot
// goes to the front of the released chain, its key entries go, its currency is cleared),
// a key entry (a page left empty is unlinked, put on the released-page chain and written
// at once), and a member from its set (its neighbours and owner relinked around it).
#include <cerrno>
#include <cstring>

#include "engine/dbcache.h"

namespace kdb {
namespace {

KeyDba& keypos(int fld) { return pcurrency->keydba[field_entry(fld).keynum]; }

}  // namespace

void deletekey(int rec, int fld) {
  const KeyDba kd = keypos(fld);
  const int i = getpage(rec, fld, kd.page);
  const int kc = hdr(i).keycount;
  const int pos = kd.slot;
  if (pos < 1 || pos > kc) fail(EILSEQ);
  keydir_deleting(rec, fld, i, pos);
  KeyPageZero& pz = bkeyfile[static_cast<size_t>(rec)];
  if (kc == 1) {
    const int page = bpage[static_cast<size_t>(i)].pagenbr;
    const int left = hdr(i).leftpage, right = hdr(i).rightpage;
    if (left != 0) {
      const int l = neighbourpage(rec, fld, i, false);
      hdr(l).rightpage = static_cast<uint16_t>(right);
      mark_dirty(l);
    }
    if (right != 0) {
      const int r = neighbourpage(rec, fld, i, true);
      hdr(r).leftpage = static_cast<uint16_t>(left);
      mark_dirty(r);
    }
    std::memset(entry_at(i, 0), 0, hdr(i).entrysize);
    le16& root = pz.keyroot[field_entry(fld).keynum];
    if (root == page) root = static_cast<uint16_t>(right);
    hdr(i).rightpage = pz.freepage;
    hdr(i).leftpage = 0;
    hdr(i).keycount = 0;
    hdr(i).entrysize = 0;
    hdr(i).pageflags = 0;
    pz.freepage = static_cast<uint16_t>(page);
    putdiskpage(i);
    delmempagenbr(i);
    std::memset(&bpage[static_cast<size_t>(i)], 0, sizeof(PageBuffer));
    return;
  }
  const int es = hdr(i).entrysize;
  std::memmove(entry_at(i, pos - 1), entry_at(i, pos), static_cast<size_t>((kc - pos) * es));
  std::memset(entry_at(i, kc - 1), 0, static_cast<size_t>(es));
  hdr(i).keycount = static_cast<uint16_t>(kc - 1);
  hdr(i).pageflags = hdr(i).pageflags & ~kPageFull;
  mark_dirty(i);
}

int deleterecord(int, const Args& a) {
  if (getrecname(a.name1)) return kNoRecordType;
  if (pcurrency->datadba == 0) return kNoCurrent;
  const int rec = precord;
  const DictRecord& r = rec_entry(rec);
  const uint32_t addr = pcurrency->datadba;
  opendatafile(rec);
  SlotBuffer& buf = blankslot[0];
  getdataslot(rec, addr, buf);
  for (int k = 0; k < r.membercount; ++k)
    if (owner_ptrs(buf, k).firstmem != 0) return kHasMembers;
  for (int k = 0; k < r.ownercount; ++k)
    if (member_ptrs(buf, rec, k).ownerdba != 0) return kHasOwner;
  // A slot already on the released chain (a saved currency restored after its record
  // went) would make the chain loop: a live slot has nextfree 0, and only the chain's last
  // slot has too, so that one is looked for.
  require_live(buf);
  if (on_free_chain(rec, addr)) fail(EILSEQ);

  DataPageZero& pz = bdatafile[static_cast<size_t>(rec)];
  if (pz.freeslot != 0) {
    store32(buf.data() + 2, pz.freeslot);
    putdataslot(rec, addr, buf);
  }
  pz.freeslot = addr;
  writedatapz(rec);

  bool keyed = false;
  const uint8_t* data = buf.data() + dataoffset_of(rec);
  int off = 0;
  for (int f = r.firstfield; f < r.firstfield + r.fieldcount; ++f) {
    const int len = field_entry(f).fldlen;
    if (field_entry(f).fldflags & kFieldIsKey) {
      if (!keyed) openkeyfile(rec);
      keyed = true;
      pfield = f;
      pcurrency->datadba = addr;  // findownentry looks for this record's entry
      findownentry(rec, f, data + off);
      deletekey(rec, f);
    }
    off += len;
  }
  if (keyed) writekeypz(rec);
  setidx_owner_deleted(rec, addr);
  *pcurrency = currency_index{};
  return kOk;
}

// Unlinks the current member (slot buffer 1) from the current owner's set (buffer 0).
void disconnectmember(int owner_rec, int member_rec) {
  SlotBuffer& ob = blankslot[0];
  SlotBuffer& mb = blankslot[1];
  const uint32_t oaddr = bcurrency[static_cast<size_t>(owner_rec)].datadba;
  const uint32_t maddr = bcurrency[static_cast<size_t>(member_rec)].datadba;
  OwnerPointers o = owner_ptrs(ob, pmember);
  MemberPointers m = member_ptrs(mb, member_rec, powner);
  const DictMember& set = member_entry(owner_rec, pmember);
  if (set.setflags & kSetSorted) {
    const int sortfld = rec_entry(member_rec).firstfield + set.sortfield;
    const uint8_t* v = mb.data() + dataoffset_of(member_rec) + dict_field_offset(g_dict, member_rec, sortfld);
    setidx_disconnecting(owner_rec, oaddr, maddr, v, sortfld);
  }
  if (m.prevmem != 0 && m.nextmem != 0) {
    SlotBuffer& pb = blankslot[2];
    SlotBuffer& nb = blankslot[3];
    getdataslot(member_rec, m.prevmem, pb);
    getdataslot(member_rec, m.nextmem, nb);
    MemberPointers p = member_ptrs(pb, member_rec, powner);
    MemberPointers n = member_ptrs(nb, member_rec, powner);
    p.nextmem = m.nextmem;
    n.prevmem = m.prevmem;
    set_member_ptrs(pb, member_rec, powner, p);
    set_member_ptrs(nb, member_rec, powner, n);
    putdataslot(member_rec, m.prevmem, pb);
    putdataslot(member_rec, m.nextmem, nb);
  } else if (m.prevmem != 0) {
    SlotBuffer& pb = blankslot[2];
    getdataslot(member_rec, m.prevmem, pb);
    MemberPointers p = member_ptrs(pb, member_rec, powner);
    p.nextmem = 0;
    set_member_ptrs(pb, member_rec, powner, p);
    putdataslot(member_rec, m.prevmem, pb);
    o.lastmem = m.prevmem;
    set_owner_ptrs(ob, pmember, o);
    putdataslot(owner_rec, oaddr, ob);
  } else if (m.nextmem != 0) {
    SlotBuffer& nb = blankslot[3];
    getdataslot(member_rec, m.nextmem, nb);
    MemberPointers n = member_ptrs(nb, member_rec, powner);
    n.prevmem = 0;
    set_member_ptrs(nb, member_rec, powner, n);
    putdataslot(member_rec, m.nextmem, nb);
    o.firstmem = m.nextmem;
    set_owner_ptrs(ob, pmember, o);
    putdataslot(owner_rec, oaddr, ob);
  } else {
    o.firstmem = 0;
    o.lastmem = 0;
    set_owner_ptrs(ob, pmember, o);
    putdataslot(owner_rec, oaddr, ob);
  }
  m = MemberPointers{};
  set_member_ptrs(mb, member_rec, powner, m);
  putdataslot(member_rec, maddr, mb);
}

}  // namespace kdb
