// Positioning in a key (first, last, next, previous, by key) and in a set (first, last,
// next, previous). The key index keeps, across its whole chain: entries ascend within a
// page, every value of a page is <= every value of its right neighbour, keyroot is the
// first page, no page is empty. Finds only read; they move the currency alone. Every
// walk along a chain is bounded by the key file's nextpage, so a looping chain fails the
// call (EILSEQ) instead of hanging it.
#include <cerrno>

#include "engine/dbcache.h"

namespace kdb {
namespace {

KeyDba& keypos(int fld) { return pcurrency->keydba[field_entry(fld).keynum]; }
int keyroot(int rec, int fld) { return bkeyfile[static_cast<size_t>(rec)].keyroot[field_entry(fld).keynum]; }
int pagenbr(int i) { return bpage[static_cast<size_t>(i)].pagenbr; }

// A budget of page steps for one walk: a chain has fewer pages than nextpage.
struct WalkBudget {
  unsigned left;
  explicit WalkBudget(int rec) : left(bkeyfile[static_cast<size_t>(rec)].nextpage) {}
  void step() {
    if (left-- == 0) fail(EILSEQ);
  }
};

bool is_char_key(int fld) {
  const uint8_t t = field_entry(fld).fldtype;
  return t == kTypeChar || t == kTypeUChar;
}

// Where a walk starts: a cached page of this key, else the currency's page in this key
// when it is still a sound page of it, else the chain's first page. (A saved currency may
// name a page released since; walking from that would leave the chain.)
int start_page(int rec, int fld, bool use_currency) {
  int i = searchmempages(rec, fld, 0);
  if (i >= 0) return i;
  const int page = keypos(fld).page;
  if (use_currency && page != 0) {
    i = getpage_if_sound(rec, fld, page);
    if (i >= 0) return i;
  }
  return getpage(rec, fld, keyroot(rec, fld));
}

void set_position(int i, int pos) {
  // Only the field whose key is being walked: the caller set pfield.
  KeyDba& kd = keypos(pfield);
  kd.page = static_cast<uint16_t>(pagenbr(i));
  kd.slot = static_cast<uint16_t>(pos);
  pcurrency->datadba = entry_addr(i, pos - 1);
}

}  // namespace

int findfirstrecord(int rec, int fld) {
  pfield = fld;
  const int i = getpage(rec, fld, keyroot(rec, fld));
  if (hdr(i).leftpage != 0) fail(EILSEQ);  // keyroot must be the chain's first page
  set_position(i, 1);
  return kOk;
}

int findlastrecord(int rec, int fld) {
  pfield = fld;
  int i = start_page(rec, fld, true);
  WalkBudget budget(rec);
  while (hdr(i).rightpage != 0) {
    budget.step();
    i = neighbourpage(rec, fld, i, true);
  }
  set_position(i, hdr(i).keycount);
  return kOk;
}

int findnextrecord(int rec, int fld) {
  pfield = fld;
  if (pcurrency->datadba == 0) return kNoCurrent;
  const KeyDba kd = keypos(fld);
  if (kd.page == 0) return kNoCurrent;  // the current record was not reached through this key
  int i = getpage(rec, fld, kd.page);
  int pos = kd.slot;
  if (pos < 1 || pos > hdr(i).keycount) fail(EILSEQ);
  if (pos == hdr(i).keycount) {
    if (hdr(i).rightpage == 0) return kEnd;
    i = neighbourpage(rec, fld, i, true);
    pos = 1;
  } else {
    ++pos;
  }
  set_position(i, pos);
  return kOk;
}

int findprevrecord(int rec, int fld) {
  pfield = fld;
  if (pcurrency->datadba == 0) return kNoCurrent;
  const KeyDba kd = keypos(fld);
  if (kd.page == 0) return kNoCurrent;
  int i = getpage(rec, fld, kd.page);
  int pos = kd.slot;
  if (pos < 1 || pos > hdr(i).keycount) fail(EILSEQ);
  if (pos == 1) {
    if (hdr(i).leftpage == 0) return kStart;
    i = neighbourpage(rec, fld, i, false);
    pos = hdr(i).keycount;
  } else {
    --pos;
  }
  set_position(i, pos);
  return kOk;
}

namespace {

// Walks from a start page to the page that covers the value; returns its buffer.
int walk_to_value(int rec, int fld, const uint8_t* v) {
  int i = start_page(rec, fld, true);
  WalkBudget budget(rec);
  for (;;) {
    budget.step();
    const int kc = hdr(i).keycount;
    if (datacmp(v, entry_value(i, 0), fld) <= 0) {
      if (hdr(i).leftpage == 0) break;
      const int cur = i;
      const int l = neighbourpage(rec, fld, i, false);
      if (datacmp(v, entry_value(l, hdr(l).keycount - 1), fld) > 0) {
        // Past the left page's last value: this page when v is its first value, else v
        // is absent between the two pages and the left page answers, where a walk from
        // the chain's first page stops. So the neighbour a find lands on is the same
        // whatever page the walk started from (whatever the cache holds).
        i = datacmp(v, entry_value(cur, 0), fld) == 0 ? cur : l;
        break;
      }
      i = l;
    } else if (datacmp(v, entry_value(i, kc - 1), fld) <= 0) {
      break;
    } else {
      if (hdr(i).rightpage == 0) break;
      const int cur = i;
      const int r = neighbourpage(rec, fld, i, true);
      const int c = datacmp(v, entry_value(r, 0), fld);
      if (c > 0) {
        i = r;
        continue;
      }
      i = c == 0 ? r : cur;
      break;
    }
  }
  return i;
}

}  // namespace

int findrecbykey(int rec, int fld, const uint8_t* v) {
  pfield = fld;
  int i = keydir_find_page(rec, fld, v);
  if (i < 0) i = walk_to_value(rec, fld, v);
  // Scan the chosen page.
  const int kc = hdr(i).keycount;
  int result = kNeighbour, pos = kc;
  for (int p = 0; p < kc; ++p) {
    const int c = datacmp(v, entry_value(i, p), fld);
    if (c == 0) {
      result = kOk;
      pos = p + 1;
      break;
    }
    if (c < 0) {
      // Character keys land on the first greater entry, the others on the greatest
      // smaller one (the first entry when even that is greater).
      pos = is_char_key(fld) ? p + 1 : (p > 0 ? p : 1);
      break;
    }
  }
  set_position(i, pos);
  return result;
}

void findownentry(int rec, int fld, const uint8_t* value) {
  const uint32_t self = pcurrency->datadba;
  if (findrecbykey(rec, fld, value) != kOk) fail(EILSEQ);  // the record's entry is missing
  // Equal values lie side by side; step through them to the record's own.
  unsigned budget = static_cast<unsigned>(bkeyfile[static_cast<size_t>(rec)].nextpage) *
                    static_cast<unsigned>(page_capacity(field_entry(fld).fldlen + 4));
  while (pcurrency->datadba != self) {
    if (budget-- == 0 || findnextrecord(rec, fld) != kOk) fail(EILSEQ);
    const KeyDba kd = keypos(fld);
    const int i = getpage(rec, fld, kd.page);
    if (datacmp(value, entry_value(i, kd.slot - 1), fld) != 0) fail(EILSEQ);
  }
}

// Positioning shared by the find and get calls of ops 5 to 14: kind 0 first, 1 last,
// 2 next, 3 previous, 4 by key. Looks the names up and opens the key file.
int position_in_key(int kind, const Args& a) {
  if (getrecname(a.name1)) return kNoRecordType;
  if (getfldname(a.name2)) return kNoField;
  const int rec = precord, fld = pfield;
  if (!(field_entry(fld).fldflags & kFieldIsKey)) return kNotKey;
  openkeyfile(rec);
  if (keyroot(rec, fld) == 0) return kNotFound;
  switch (kind) {
    case 0: return findfirstrecord(rec, fld);
    case 1: return findlastrecord(rec, fld);
    case 2: return findnextrecord(rec, fld);
    case 3: return findprevrecord(rec, fld);
    case 4:
      if (!a.in) fail(EINVAL);
      return findrecbykey(rec, fld, static_cast<const uint8_t*>(a.in));
    default: return kBadOp;
  }
}

int findrecord(int op, const Args& a) {
  if (op < kOpFindFirst || op > kOpFindByKey) return kBadOp;
  return position_in_key(op - kOpFindFirst, a);
}

// Reads the member a set step arrives at into slot buffer 1 and checks that it links back
// where the step came from: the first member has no previous one, the last no next one,
// and a next (previous) member names the current one as its previous (next). A chain
// walked from its owner then cannot come round in a circle, though each call takes one
// step and none sees the whole walk.
int findset_steps(int op, int owner_rec, int member_rec) {
  const int kind = (op - kOpSetFindFirst) % 4;  // 0 first, 1 last, 2 next, 3 previous
  currency_index& oc = bcurrency[static_cast<size_t>(owner_rec)];
  currency_index& mc = bcurrency[static_cast<size_t>(member_rec)];
  if (oc.datadba == 0) return kNoCurrent;
  if (kind >= 2 && mc.datadba == 0) return kNoCurrent;
  opendatafile(owner_rec);
  opendatafile(member_rec);
  SlotBuffer& buf = blankslot[0];
  uint32_t next;
  if (kind < 2) {
    getdataslot(owner_rec, oc.datadba, buf);
    const OwnerPointers o = owner_ptrs(buf, pmember);
    next = kind == 0 ? o.firstmem : o.lastmem;
    if (next == 0) return kNotFound;
  } else {
    getdataslot(member_rec, mc.datadba, buf);
    const MemberPointers m = member_ptrs(buf, member_rec, powner);
    next = kind == 2 ? m.nextmem : m.prevmem;
    if (next == 0) return kind == 2 ? kEnd : kStart;
  }
  getdataslot(member_rec, next, blankslot[1]);
  const MemberPointers t = member_ptrs(blankslot[1], member_rec, powner);
  const uint32_t back = kind == 0 || kind == 2 ? t.prevmem : t.nextmem;
  const uint32_t want = kind < 2 ? 0 : mc.datadba;
  if (back != want) fail(EILSEQ);
  mc.datadba = next;
  return kOk;
}

int findset(int op, const Args& a) {
  int owner_rec = 0, member_rec = 0;
  if (int r = lookup_set(a.name1, a.name2, owner_rec, member_rec)) return r;
  return findset_steps(op, owner_rec, member_rec);
}

}  // namespace kdb
