// The engine's two in-memory caches, which let it find its way at the size of a real
// catalog without changing a byte it writes:
//  - the key directory: for each key in use, its chain of pages in order, each with its
//    number, entry count and first and last value, so a find or an add goes straight to
//    the page a walk of the chain would end on;
//  - the member index: for each owner of a sorted set in use, its members in chain order
//    with their sort values, so a sorted connect finds its place without walking the set.
// Both are built from the files by one walk at first use, kept up to date by every change
// the engine makes, never written, and dropped at open, at close and whenever a call
// fails part way (the files then hold what the call left; the next use rebuilds from them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/dbint.h"
#include "engine/dbrows.h"

namespace kdb {

// Tests only: true runs every search as a walk of the files alone, with neither cache.
// Changing it drops both caches.
void set_reference_walks(bool on);
bool reference_walks();

void caches_drop();
void keydir_clear();
size_t keydir_bytes();  // heap bytes the key directory holds now
void setidx_clear();
size_t setidx_bytes();  // heap bytes the member index holds now

// ---- Key directory (dbkeydir.cpp) ----------------------------------------------------

// Buffer of the page a walk for value v would stop at, or -1 when no directory serves.
int keydir_find_page(int rec, int fld, const uint8_t* v);
// Enters (v, addr) into a non-empty key as addkey's walk would; false when no directory
// serves (the caller walks).
bool keydir_addkey(int rec, int fld, uint32_t addr, const uint8_t* v);
// The key's first page, in buffer i, was just made.
void keydir_started(int rec, int fld, int i);
// The entry at 1-based pos of page buffer i is about to be deleted.
void keydir_deleting(int rec, int fld, int i, int pos);

// ---- Member index (dbsetidx.cpp) -----------------------------------------------------

// All of these work on the set of the last set lookups (pmember, powner).
// Where a sorted connect of a member with sort value v goes, from the index: caddr is
// the member the design's walk would stop at (the first greater than v, else the last),
// and at_end says none is greater. found is false when no index serves.
struct SetSpot {
  bool found = false;
  bool at_end = false;
  uint32_t caddr = 0;
  uint32_t prev = 0;  // the member before caddr in the chain; 0 when caddr is first
  RowPos pos;
  uint64_t id = 0;
};
SetSpot setidx_spot(int owner_rec, int member_rec, uint32_t oaddr, const OwnerPointers& o,
                    const uint8_t* v, int sortfld);
// After a sorted connect: the new member went before spot.caddr (before) or last.
void setidx_connected(const SetSpot& spot, uint32_t maddr, const uint8_t* v, bool before);
// After the first member of a sorted set was connected.
void setidx_started(int owner_rec, uint32_t oaddr, uint32_t maddr, const uint8_t* v, int sortfld);
// Before a member with sort value v leaves owner oaddr's sorted set.
void setidx_disconnecting(int owner_rec, uint32_t oaddr, uint32_t maddr, const uint8_t* v, int sortfld);
void setidx_drop(int owner_rec, int ordinal, uint32_t oaddr);
// A record of type rec at addr changed from old to now (whole slots); drops the index of
// each owner whose sorted set it is connected in when its sort value changed.
void setidx_member_updated(int rec, const SlotBuffer& old, const SlotBuffer& now);
// The record at addr of type rec was deleted: any index of its own sets goes.
void setidx_owner_deleted(int rec, uint32_t addr);

}  // namespace kdb
