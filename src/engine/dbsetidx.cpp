// The member index: for each owner of a sorted set in use, its members in chain order,
// one row each:
//
//   OFFSET  SIZE    DESCRIPTION
//      0      4     the member's address
//      4   fldlen   its sort value
//
// It is built by one walk of the set at the first sorted connect after open and follows
// every connect and disconnect. While the chain ascends, the member a connect's walk from
// the first member would stop at is the first one greater than the new value (else the
// last), found by binary search. A chain that does not ascend (a connected member's sort
// value was updated) keeps no index: the owner is marked, its connects walk as the design
// does, and the next disconnect from it clears the mark, since it may restore the order.
// An update that changes a connected member's sort value, the owner's deletion and any
// doubt about the index drop it; the next connect rebuilds it from the slots.
#include <cstring>
#include <unordered_map>

#include "engine/dbcache.h"

namespace kdb {
namespace {

struct MemberIndex {
  bool unordered = false;  // the chain does not ascend: connects walk
  RowList rows;
};

std::unordered_map<uint64_t, MemberIndex> g_sets;

uint64_t set_id(int owner_rec, int ordinal, uint32_t oaddr) {
  return (static_cast<uint64_t>(owner_rec) << 48) | (static_cast<uint64_t>(ordinal) << 32) | oaddr;
}

uint32_t row_addr(const uint8_t* r) { uint32_t a; std::memcpy(&a, r, 4); return a; }
const uint8_t* row_value(const uint8_t* r) { return r + 4; }

void make_row(std::vector<uint8_t>& row, uint32_t addr, const uint8_t* v) {
  std::memcpy(row.data(), &addr, 4);
  std::memcpy(row.data() + 4, v, row.size() - 4);
}

int sort_offset(int member_rec, int sortfld) {
  return dataoffset_of(member_rec) + dict_field_offset(g_dict, member_rec, sortfld);
}

// Walks owner oaddr's chain from firstmem, checking each link as findset_steps does. False
// when the chain does not lead cleanly from firstmem to lastmem or does not ascend.
bool build(MemberIndex& x, int member_rec, uint32_t oaddr, const OwnerPointers& o, int sortfld) {
  const int len = field_entry(sortfld).fldlen;
  const int off = sort_offset(member_rec, sortfld);
  rows_reset(x.rows, static_cast<size_t>(4 + len));
  std::vector<uint8_t> row(x.rows.stride), last(static_cast<size_t>(len));
  SlotBuffer buf;
  uint32_t budget = bdatafile[static_cast<size_t>(member_rec)].nextslot;
  uint32_t addr = o.firstmem, prev = 0;
  while (addr != 0) {
    if (budget-- == 0) return false;
    getdataslot(member_rec, addr, buf);
    const MemberPointers m = member_ptrs(buf, member_rec, powner);
    if (m.prevmem != prev || m.ownerdba != oaddr) return false;
    const uint8_t* v = buf.data() + off;
    if (prev != 0 && datacmp(v, last.data(), sortfld) < 0) return false;
    std::memcpy(last.data(), v, static_cast<size_t>(len));
    make_row(row, addr, v);
    rows_insert(x.rows, rows_end(x.rows), row.data());
    prev = addr;
    addr = m.nextmem;
  }
  return prev == o.lastmem;
}

}  // namespace

void setidx_clear() { g_sets.clear(); }

size_t setidx_bytes() {
  // Each map entry: the node with its key and record, and a bucket pointer.
  size_t n = g_sets.bucket_count() * sizeof(void*);
  for (const auto& [id, x] : g_sets) n += sizeof(void*) + sizeof(id) + sizeof(x) + rows_bytes(x.rows);
  return n;
}

SetSpot setidx_spot(int owner_rec, int member_rec, uint32_t oaddr, const OwnerPointers& o,
                    const uint8_t* v, int sortfld) {
  SetSpot s;
  if (reference_walks()) return s;
  const uint64_t id = set_id(owner_rec, pmember, oaddr);
  MemberIndex& x = g_sets[id];
  if (x.unordered) return s;
  RowList& rows = x.rows;
  const bool agrees = rows.count > 0 && row_addr(row_at(rows, rows_begin())) == o.firstmem &&
                      row_addr(row_at(rows, rows_last(rows))) == o.lastmem;
  if (!agrees && !build(x, member_rec, oaddr, o, sortfld)) {
    rows_reset(rows, rows.stride);
    x.unordered = true;
    return s;
  }
  s.found = true;
  s.id = id;
  s.pos = rows_first(rows, [&](const uint8_t* r) { return datacmp(row_value(r), v, sortfld) > 0; });
  s.at_end = rows_at_end(rows, s.pos);
  const RowPos c = s.at_end ? rows_last(rows) : s.pos;
  s.caddr = row_addr(row_at(rows, c));
  s.prev = rows_at_begin(c) ? 0 : row_addr(row_at(rows, rows_prev(rows, c)));
  return s;
}

void setidx_connected(const SetSpot& spot, uint32_t maddr, const uint8_t* v, bool before) {
  auto it = g_sets.find(spot.id);
  if (it == g_sets.end()) return;
  RowList& rows = it->second.rows;
  std::vector<uint8_t> row(rows.stride);
  make_row(row, maddr, v);
  rows_insert(rows, before ? spot.pos : rows_end(rows), row.data());
}

void setidx_started(int owner_rec, uint32_t oaddr, uint32_t maddr, const uint8_t* v, int sortfld) {
  if (reference_walks()) return;
  MemberIndex& x = g_sets[set_id(owner_rec, pmember, oaddr)];
  x.unordered = false;
  rows_reset(x.rows, static_cast<size_t>(4 + field_entry(sortfld).fldlen));
  std::vector<uint8_t> row(x.rows.stride);
  make_row(row, maddr, v);
  rows_insert(x.rows, rows_end(x.rows), row.data());
}

void setidx_disconnecting(int owner_rec, uint32_t oaddr, uint32_t maddr, const uint8_t* v, int sortfld) {
  auto it = g_sets.find(set_id(owner_rec, pmember, oaddr));
  if (it == g_sets.end()) return;
  MemberIndex& x = it->second;
  if (!x.unordered && x.rows.count > 0) {
    RowList& rows = x.rows;
    // Equal values lie side by side; the member is among them.
    for (RowPos p = rows_first(rows, [&](const uint8_t* r) { return datacmp(row_value(r), v, sortfld) >= 0; });
         !rows_at_end(rows, p) && datacmp(row_value(row_at(rows, p)), v, sortfld) == 0; p = rows_next(rows, p))
      if (row_addr(row_at(rows, p)) == maddr) {
        rows_erase(rows, p);
        return;
      }
  }
  g_sets.erase(it);
}

void setidx_drop(int owner_rec, int ordinal, uint32_t oaddr) { g_sets.erase(set_id(owner_rec, ordinal, oaddr)); }

void setidx_member_updated(int rec, const SlotBuffer& old, const SlotBuffer& now) {
  if (g_sets.empty()) return;
  const DictRecord& r = rec_entry(rec);
  size_t oi = r.firstowner;
  for (int k = 0; k < r.ownercount; ++k, oi = g_dict.owners[oi].nextowner) {
    const uint32_t owner = member_ptrs(old, rec, k).ownerdba;
    if (owner == 0) continue;
    const int owner_rec = g_dict.owners[oi].ownerrec;
    // The set's place in the owner's chain: the pair of record types names one set.
    size_t mi = rec_entry(owner_rec).firstmember;
    for (int ord = 0; ord < rec_entry(owner_rec).membercount; ++ord, mi = g_dict.members[mi].nextmember) {
      const DictMember& set = g_dict.members[mi];
      if (set.memberrec != rec) continue;
      if (!(set.setflags & kSetSorted)) break;
      const int sortfld = r.firstfield + set.sortfield;
      const int off = sort_offset(rec, sortfld);
      if (std::memcmp(old.data() + off, now.data() + off, field_entry(sortfld).fldlen) != 0)
        setidx_drop(owner_rec, ord, owner);
      break;
    }
  }
}

void setidx_owner_deleted(int rec, uint32_t addr) {
  if (g_sets.empty()) return;
  for (int ord = 0; ord < rec_entry(rec).membercount; ++ord) setidx_drop(rec, ord, addr);
}

}  // namespace kdb
