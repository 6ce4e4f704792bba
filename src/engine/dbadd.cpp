// Adding: a record into a new slot and into each of its keys, an entry into a key page
// (splitting a full page in two), and a member into a set. Keeps the key order of
// dbfind.cpp: a new value goes after every equal one, and a split leaves the old page the
// lower (larger when odd) half and links the new page as its right neighbour. Connecting
// keeps each set a doubly linked chain from the owner's firstmem to its lastmem, in
// connection order or, for a sorted set, ascending with equals in connection order.
#include <cerrno>
#include <cstring>

#include "engine/dbcache.h"

namespace kdb {
namespace {

KeyDba& keypos(int fld) { return pcurrency->keydba[field_entry(fld).keynum]; }
le16& keyroot(int rec, int fld) { return bkeyfile[static_cast<size_t>(rec)].keyroot[field_entry(fld).keynum]; }

void put_entry(int i, int pos0, uint32_t addr, const uint8_t* value, int fldlen) {
  uint8_t* e = entry_at(i, pos0);
  store32(e, addr);
  std::memcpy(e + 4, value, static_cast<size_t>(fldlen));
}

// Entries at the front of page i whose value is <= v.
int count_not_greater(int i, const uint8_t* v, int fld) {
  int p = 0;
  while (p < hdr(i).keycount && datacmp(v, entry_value(i, p), fld) >= 0) ++p;
  return p;
}

}  // namespace

void addfirstkey(int rec, int fld, uint32_t addr, const uint8_t* value) {
  const int i = getmempagenbr();
  PageBuffer& b = bpage[static_cast<size_t>(i)];
  b.rec = static_cast<uint16_t>(rec);
  b.field = static_cast<uint16_t>(fld);
  const int page = getdiskpagenbr(rec);
  b.pagenbr = static_cast<uint16_t>(page);
  const int len = field_entry(fld).fldlen;
  hdr(i).keycount = 1;
  hdr(i).entrysize = static_cast<uint16_t>(len + 4);
  put_entry(i, 0, addr, value, len);
  mark_dirty(i);
  keyroot(rec, fld) = static_cast<uint16_t>(page);
  keypos(fld).page = static_cast<uint16_t>(page);
  keypos(fld).slot = 1;
  keydir_started(rec, fld, i);
}

void addkey(int rec, int fld, uint32_t addr, const uint8_t* v) {
  pfield = fld;
  if (keydir_addkey(rec, fld, addr, v)) return;
  int i = searchmempages(rec, fld, 0);
  if (i < 0) i = getpage(rec, fld, keyroot(rec, fld));
  unsigned budget = bkeyfile[static_cast<size_t>(rec)].nextpage;
  int target;
  for (;;) {
    if (budget-- == 0) fail(EILSEQ);
    const int kc = hdr(i).keycount;
    if (datacmp(v, entry_value(i, 0), fld) < 0) {
      if (hdr(i).leftpage == 0) {
        target = i;
        break;
      }
      const int cur = i;
      const int l = neighbourpage(rec, fld, i, false);
      if (datacmp(v, entry_value(l, hdr(l).keycount - 1), fld) < 0) {
        i = l;
        continue;
      }
      target = page_is_full(l) ? cur : l;  // between the two pages
      break;
    }
    if (datacmp(v, entry_value(i, kc - 1), fld) < 0) {
      target = i;
      break;
    }
    if (hdr(i).rightpage == 0) {
      target = i;
      break;
    }
    const int cur = i;
    const int r = neighbourpage(rec, fld, i, true);
    if (datacmp(v, entry_value(r, 0), fld) >= 0) {
      i = r;
      continue;
    }
    target = page_is_full(cur) ? r : cur;
    break;
  }
  insertkey(target, v, addr);
}

void enterkey(int rec, int fld, uint32_t addr, const uint8_t* value) {
  pfield = fld;
  if (keyroot(rec, fld) == 0)
    addfirstkey(rec, fld, addr, value);
  else
    addkey(rec, fld, addr, value);
}

void insertkey(int i, const uint8_t* value, uint32_t addr) {
  const int fld = bpage[static_cast<size_t>(i)].field;
  const int len = field_entry(fld).fldlen;
  int split = -1;
  if (page_is_full(i)) split = splitpage(i);
  int t = i;
  int p = count_not_greater(i, value, fld);
  if (split >= 0 && p == hdr(i).keycount) {
    t = split;
    p = count_not_greater(t, value, fld);
  }
  const int kc = hdr(t).keycount;
  if (p < kc) {
    // Shifting goes through a scratch buffer taken from the cache and given back last, as
    // the cache's use order expects; its previous page is written first when dirty.
    const int scratch = getmempagenbr();
    const int es = hdr(t).entrysize;
    uint8_t* s = bpage[static_cast<size_t>(scratch)].image.entries;
    std::memcpy(s, entry_at(t, p), static_cast<size_t>((kc - p) * es));
    std::memcpy(entry_at(t, p + 1), s, static_cast<size_t>((kc - p) * es));
    std::memset(&bpage[static_cast<size_t>(scratch)], 0, sizeof(PageBuffer));
    delmempagenbr(scratch);
  }
  put_entry(t, p, addr, value, len);
  hdr(t).keycount = static_cast<uint16_t>(kc + 1);
  if (hdr(t).keycount >= page_capacity(hdr(t).entrysize)) hdr(t).pageflags = hdr(t).pageflags | kPageFull;
  mark_dirty(t);
  if (split >= 0) {
    mark_dirty(i);
    mark_dirty(split);
  }
  KeyDba& kd = keypos(fld);
  kd.page = bpage[static_cast<size_t>(t)].pagenbr;
  kd.slot = static_cast<uint16_t>(p + 1);
}

int splitpage(int i) {
  PageBuffer& old = bpage[static_cast<size_t>(i)];
  const int rec = old.rec, fld = old.field;
  const int n = getmempagenbr();
  PageBuffer& nb = bpage[static_cast<size_t>(n)];
  nb.rec = static_cast<uint16_t>(rec);
  nb.field = static_cast<uint16_t>(fld);
  const int page = getdiskpagenbr(rec);
  nb.pagenbr = static_cast<uint16_t>(page);
  hdr(n).leftpage = old.pagenbr;
  hdr(n).rightpage = hdr(i).rightpage;
  if (hdr(i).rightpage != 0) {
    const int r = neighbourpage(rec, fld, i, true);
    hdr(r).leftpage = static_cast<uint16_t>(page);
    mark_dirty(r);
  }
  hdr(i).rightpage = static_cast<uint16_t>(page);
  hdr(i).pageflags = hdr(i).pageflags & ~kPageFull;
  const int es = hdr(i).entrysize;
  hdr(n).entrysize = static_cast<uint16_t>(es);
  const int kc = hdr(i).keycount;
  const int moved = kc / 2, kept = kc - moved;
  std::memcpy(entry_at(n, 0), entry_at(i, kept), static_cast<size_t>(moved * es));
  std::memset(entry_at(i, kept), 0, static_cast<size_t>(moved * es));
  hdr(n).keycount = static_cast<uint16_t>(moved);
  hdr(i).keycount = static_cast<uint16_t>(kept);
  return n;
}

int addrecord(int, const Args& a) {
  if (getrecname(a.name1)) return kNoRecordType;
  if (!a.in) fail(EINVAL);
  const int rec = precord;
  const DictRecord& r = rec_entry(rec);
  opendatafile(rec);
  SlotBuffer& buf = blankslot[0];
  buf.fill(0);
  const int doff = dataoffset_of(rec);
  bytes::store16(buf.data(), static_cast<uint16_t>(doff));
  std::memcpy(buf.data() + doff, a.in, r.reclen);
  const uint32_t addr = getnewslot(rec);
  putdataslot(rec, addr, buf);
  pcurrency->datadba = addr;
  bool keyed = false;
  const uint8_t* data = buf.data() + doff;
  int off = 0;
  for (int f = r.firstfield; f < r.firstfield + r.fieldcount; ++f) {
    if (field_entry(f).fldflags & kFieldIsKey) {
      if (!keyed) openkeyfile(rec);
      keyed = true;
      enterkey(rec, f, addr, data + off);
    }
    off += field_entry(f).fldlen;
  }
  if (keyed) writekeypz(rec);
  return kOk;
}

// Links the current member (slot buffer 1) into the current owner's set (slot buffer 0).
void connectmember(int owner_rec, int member_rec) {
  SlotBuffer& ob = blankslot[0];
  SlotBuffer& mb = blankslot[1];
  const uint32_t oaddr = bcurrency[static_cast<size_t>(owner_rec)].datadba;
  const uint32_t maddr = bcurrency[static_cast<size_t>(member_rec)].datadba;
  OwnerPointers o = owner_ptrs(ob, pmember);
  MemberPointers m = member_ptrs(mb, member_rec, powner);
  const DictMember& set = member_entry(owner_rec, pmember);

  // The sort field means something only in a sorted set (the dictionary's check of it too).
  const bool sorted = (set.setflags & kSetSorted) != 0;
  const int sortfld = sorted ? rec_entry(member_rec).firstfield + set.sortfield : -1;
  const int doff = dataoffset_of(member_rec);
  const int foff = sorted ? dict_field_offset(g_dict, member_rec, sortfld) : 0;
  const uint8_t* v = mb.data() + doff + foff;
  SetSpot spot;
  bool before = false;

  if (!sorted || o.firstmem == 0) {
    m.ownerdba = oaddr;
    m.prevmem = o.lastmem;
    m.nextmem = 0;
    if (o.lastmem != 0) {
      SlotBuffer& lb = blankslot[2];
      getdataslot(member_rec, o.lastmem, lb);
      MemberPointers l = member_ptrs(lb, member_rec, powner);
      l.nextmem = maddr;
      set_member_ptrs(lb, member_rec, powner, l);
      putdataslot(member_rec, o.lastmem, lb);
    }
    if (o.firstmem == 0) o.firstmem = maddr;
    o.lastmem = maddr;
  } else {
    SlotBuffer& cb = blankslot[2];
    uint32_t caddr = 0;
    MemberPointers c;
    // The member index names the member the walk below would stop at; it is read as the
    // walk would read it, and when its links or value say otherwise the walk decides.
    spot = setidx_spot(owner_rec, member_rec, oaddr, o, v, sortfld);
    if (spot.found) {
      caddr = spot.caddr;
      getdataslot(member_rec, caddr, cb);
      c = member_ptrs(cb, member_rec, powner);
      const bool greater = datacmp(v, cb.data() + doff + foff, sortfld) < 0;
      if (c.prevmem != spot.prev || greater == spot.at_end || (spot.at_end && c.nextmem != 0)) {
        setidx_drop(owner_rec, pmember, oaddr);
        spot.found = false;
      }
    }
    if (!spot.found) {
      caddr = o.firstmem;
      getdataslot(member_rec, caddr, cb);
      c = member_ptrs(cb, member_rec, powner);
      // The chain has fewer members than the file has slots.
      uint32_t budget = bdatafile[static_cast<size_t>(member_rec)].nextslot;
      while (datacmp(v, cb.data() + doff + foff, sortfld) >= 0 && c.nextmem != 0) {
        if (budget-- == 0) fail(EILSEQ);
        caddr = c.nextmem;
        getdataslot(member_rec, caddr, cb);
        c = member_ptrs(cb, member_rec, powner);
      }
    }
    before = datacmp(v, cb.data() + doff + foff, sortfld) < 0;
    if (before && c.prevmem == 0) {
      c.prevmem = maddr;
      m = {};
      m.ownerdba = oaddr;
      m.nextmem = o.firstmem;
      o.firstmem = maddr;
      set_member_ptrs(cb, member_rec, powner, c);
      putdataslot(member_rec, caddr, cb);
    } else if (before) {
      SlotBuffer& pb = blankslot[3];
      const uint32_t paddr = c.prevmem;
      getdataslot(member_rec, paddr, pb);
      MemberPointers p = member_ptrs(pb, member_rec, powner);
      m.ownerdba = oaddr;
      m.prevmem = paddr;
      m.nextmem = caddr;
      p.nextmem = maddr;
      c.prevmem = maddr;
      set_member_ptrs(pb, member_rec, powner, p);
      set_member_ptrs(cb, member_rec, powner, c);
      putdataslot(member_rec, paddr, pb);
      putdataslot(member_rec, caddr, cb);
    } else {
      c.nextmem = maddr;
      m.ownerdba = oaddr;
      m.prevmem = o.lastmem;
      m.nextmem = 0;
      o.lastmem = maddr;
      set_member_ptrs(cb, member_rec, powner, c);
      putdataslot(member_rec, caddr, cb);
    }
  }
  set_owner_ptrs(ob, pmember, o);
  set_member_ptrs(mb, member_rec, powner, m);
  putdataslot(owner_rec, oaddr, ob);
  putdataslot(member_rec, maddr, mb);
  if (spot.found)
    setidx_connected(spot, maddr, v, before);
  else if (sorted && o.firstmem == maddr && o.lastmem == maddr)
    setidx_started(owner_rec, oaddr, maddr, v, sortfld);
}

// Connect (op 28) or disconnect (op 29). Refused, with nothing written: connecting a
// member already connected in the set (13), disconnecting one not connected to the current
// owner (11), and linking a record into a set as its own member (13) — each would break
// the chain.
int addordeleteset(int op, const Args& a) {
  int owner_rec = 0, member_rec = 0;
  if (int r = lookup_set(a.name1, a.name2, owner_rec, member_rec)) return r;
  const uint32_t oaddr = bcurrency[static_cast<size_t>(owner_rec)].datadba;
  const uint32_t maddr = bcurrency[static_cast<size_t>(member_rec)].datadba;
  if (oaddr == 0 || maddr == 0) return kNoCurrent;
  opendatafile(owner_rec);
  opendatafile(member_rec);
  getdataslot(owner_rec, oaddr, blankslot[0]);
  getdataslot(member_rec, maddr, blankslot[1]);
  require_live(blankslot[0]);
  require_live(blankslot[1]);
  const MemberPointers m = member_ptrs(blankslot[1], member_rec, powner);
  if (op == kOpSetAdd) {
    if (m.ownerdba != 0) return kHasOwner;
    if (owner_rec == member_rec && oaddr == maddr) return kHasOwner;
    connectmember(owner_rec, member_rec);
  } else {
    if (m.ownerdba != oaddr) return kNoOwner;
    disconnectmember(owner_rec, member_rec);
  }
  return kOk;
}

}  // namespace kdb
