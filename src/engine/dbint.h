// The engine's shared state and its internal functions, one group per module. State is
// process-wide and valid between a successful open and close; the working context
// (precord ... pcurrency) is set by the lookups of each call and means nothing afterwards.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dbdict.h"
#include "engine/dblayout.h"
#include "engine/dbtalk.h"

namespace kdb {

// ---- State (dbmgr.cpp) ---------------------------------------------------------------

struct HandleEntry {
  int handle = -1;       // open descriptor; -1 when the file is not open
  bool changed = false;  // written since it was last committed
  bool created = false;  // created since its folder was last committed
};

using SlotBuffer = std::array<uint8_t, kMaxSlot>;

extern bool g_open;
extern Dictionary g_dict;                  // dbd, brecord, bowner, bmember, bfield
extern std::string dbpath;                 // database folder, ending with '/'
extern std::array<PageBuffer, kPageBuffers> bpage;
extern std::array<uint8_t, kPageBuffers> pagearray;   // buffer indices, most recent first
extern std::array<SlotBuffer, kSlotBuffers> blankslot;
extern std::vector<HandleEntry> bkeyhandle, bdatahandle;
extern std::array<int, kMaxOpenFiles> handlearray;    // open descriptors, most recent first; -1 unused
extern std::vector<KeyPageZero> bkeyfile;
extern std::vector<DataPageZero> bdatafile;
extern std::vector<currency_index> bcurrency;

// Working context of the current call.
extern int precord;            // record number last found
extern int pfield;             // field number last found
extern int powner;             // membership ordinal last found
extern int pmember;            // ownership ordinal last found
extern currency_index* pcurrency;

// The single error exit: abandons the running call, which then returns -1 with errno err.
[[noreturn]] void fail(int err);

// ---- Dictionary access ---------------------------------------------------------------

inline const DictRecord& rec_entry(int rec) { return g_dict.records[static_cast<size_t>(rec)]; }
inline const DictField& field_entry(int fld) { return g_dict.fields[static_cast<size_t>(fld)]; }
inline int slotsize_of(int rec) { return dict_slot_size(g_dict, rec); }
inline int dataoffset_of(int rec) {
  return slot_data_offset(rec_entry(rec).membercount, rec_entry(rec).ownercount);
}
// Member-list entry of owner rec's set with the given ownership ordinal.
const DictMember& member_entry(int owner_rec, int ordinal);

// ---- Lookups and comparison (dbfuncs.cpp) --------------------------------------------

int getrecname(const char* name);                 // 0 found (precord set), 1 not
int getfldname(const char* name);                 // 0 found (pfield set), 1 not
int getownname(const char* owner_name);           // 0 found (powner set), 1 not
int getmemname(const char* member_name);          // 0 found (pmember set), 1 not
// Looks up owner, set, member as a set call does: 0, 1 or 3; on 0 precord is the member.
int lookup_set(const char* owner, const char* member, int& owner_rec, int& member_rec);
// Orders two values of field fld by its type.
int datacmp(const uint8_t* a, const uint8_t* b, int fld);
int db_flush(int op, const Args& a);

// ---- Files (dbfile.cpp) --------------------------------------------------------------

void openkeyfile(int rec);
void opendatafile(int rec);
void writekeypz(int rec);
void writedatapz(int rec);
void createdatapage(int rec);
void droplrufile();
void dbflushfiles();
void closeallfiles();
int keyfd(int rec);
int datafd(int rec);
std::string file_name(int rec, const char* ext);

// Page zero of a file at length len against the dictionary: null when sound, else what
// is wrong. at_rest: the key file was last closed or committed, so every page below
// nextpage is in it.
const char* keypz_fault(const Dictionary& d, int rec, const KeyPageZero& pz, off_t len, bool at_rest);
const char* datapz_fault(const Dictionary& d, int rec, const DataPageZero& pz, off_t len);

// ---- Journal and pending changes (dbjrnl.cpp, dbrecover.cpp) -------------------------

enum FileKind : int { kKeyFile = 0, kDataFile = 1 };

// The journal's file name for a dictionary's file prefix.
std::string journal_name(const char* fileprefix);
// At open (tables set up) and when the state is released.
void jrnl_start(uint32_t dictcrc);
void jrnl_drop();
// The engine's only way to its files' bytes: reads see the pending changes over the file
// and return the bytes there are (short at the end); writes stay pending until a spill.
size_t file_read(int kind, int rec, void* buf, size_t n, off_t off);
ssize_t file_pread(int kind, int rec, void* buf, size_t n, off_t off);  // -1 with errno
void file_write(int kind, int rec, const void* buf, size_t n, off_t off);
off_t file_length(int kind, int rec);
// Reads and writes of page zero, slots and key pages as the design makes them, since the
// program started, whether or not they reached the host yet (tests and benchmarks).
struct Transfers {
  unsigned long reads = 0, writes = 0;
};
Transfers transfers();
// Tests only: called at every commit point that changed the files, once it has passed.
void set_commit_hook(void (*hook)());
// Benchmarks only: with false no journal is written, so a crash may tear the files; what
// a commit costs without one.
void set_journaling(bool on);
void file_extend(int kind, int rec, off_t length);  // grown with zero bytes
// Before the engine creates a file: it is named in the journal, and the journal synced.
void jrnl_before_create(int kind, int rec);
// Before an open file is closed, and before the changed files are synced at a commit.
void jrnl_spill_file(int kind, int rec);
void jrnl_spill_all();
// A call that changes the database and fails part way is undone: from savepoint_begin the
// bytes each write replaces (and each file's length) are kept; savepoint_undo puts them
// back in reverse order, savepoint_end forgets them. savepoint_rebase(kind, rec) makes the
// file's state now its starting point (a file the call created, with its page zero).
void savepoint_begin();
void savepoint_end();
void savepoint_undo();
void savepoint_rebase(int kind, int rec);
// The commit point, once every changed file is synced; then the journal at a clean close.
void jrnl_commit();
void jrnl_remove();
// Rolls a hot journal of the database in dir back (1), or removes a torn one (2); 0 when
// there is none; -1 with errno and open_problem() set, nothing written.
int jrnl_recover(const std::string& dir, const Dictionary& d, uint32_t dictcrc);
// The cheap checks of every file at rest: 0, or -1 (EILSEQ) with open_problem() set.
int check_at_rest(const std::string& dir, const Dictionary& d);
void set_open_problem(std::string text, bool damage = false);
void map_quietly(int fd);

// ---- Page cache (dbpage.cpp) ---------------------------------------------------------

int searchmempages(int rec, int fld, int page);   // buffer index or -1
int getmempagenbr();
void updmempagenbr(int i);
void delmempagenbr(int i);
int getpage(int rec, int fld, int page);          // buffer index; validates the page
// Whether an image read for page `page` of key fld is a sound page of that key.
bool image_sound(const KeyPage& img, int page, int rec, int fld);
// As getpage, but -1 instead of failing when the page is not a sound page of this key.
int getpage_if_sound(int rec, int fld, int page);
void getdiskpage(int i, int rec, int fld, int page);
void putdiskpage(int i);
void flushpageswithhandle(int h);
void dbflushpages();
int getdiskpagenbr(int rec);
// The left or right neighbour of cached page i, checked to link back to i (a chain whose
// links disagree could lead a walk round in a circle one step at a time).
int neighbourpage(int rec, int fld, int i, bool right);
// Reads one page image straight from the key file, bypassing the cache.
void readrawpage(int rec, int page, KeyPage& out);

// Key page accessors.
inline KeyPageHeader& hdr(int i) { return bpage[static_cast<size_t>(i)].image.h; }
inline uint8_t* entry_at(int i, int pos0) {
  return bpage[static_cast<size_t>(i)].image.entries + pos0 * hdr(i).entrysize;
}
inline uint32_t entry_addr(int i, int pos0) {
  return bytes::load32(entry_at(i, pos0));
}
inline const uint8_t* entry_value(int i, int pos0) { return entry_at(i, pos0) + 4; }
inline void mark_dirty(int i) { bpage[static_cast<size_t>(i)].dirty = 1; }
inline bool page_is_full(int i) { return hdr(i).keycount >= page_capacity(hdr(i).entrysize); }

// ---- Slots (dbslot.cpp) --------------------------------------------------------------

void getdataslot(int rec, uint32_t addr, SlotBuffer& buf);
void putdataslot(int rec, uint32_t addr, const SlotBuffer& buf);
uint32_t getnewslot(int rec);
void check_addr(int rec, uint32_t addr);          // fails unless 1 <= addr < nextslot
void require_live(const SlotBuffer& buf);         // fails unless nextfree is 0
bool on_free_chain(int rec, uint32_t addr);       // walks the released chain, bounded

using bytes::load32;
using bytes::store32;
OwnerPointers owner_ptrs(const SlotBuffer& buf, int ordinal);
void set_owner_ptrs(SlotBuffer& buf, int ordinal, const OwnerPointers& o);
MemberPointers member_ptrs(const SlotBuffer& buf, int rec, int ordinal);
void set_member_ptrs(SlotBuffer& buf, int rec, int ordinal, const MemberPointers& m);

// ---- Keys (dbfind.cpp, dbadd.cpp, dbdel.cpp) -----------------------------------------

int findfirstrecord(int rec, int fld);
int findlastrecord(int rec, int fld);
int findnextrecord(int rec, int fld);
int findprevrecord(int rec, int fld);
int findrecbykey(int rec, int fld, const uint8_t* value);
// Positions the currency's key fld on the entry of the current record (value, datadba).
// Names, key check, key file, then kind 0 first, 1 last, 2 next, 3 previous, 4 by key.
int position_in_key(int kind, const Args& a);
void findownentry(int rec, int fld, const uint8_t* value);
void addfirstkey(int rec, int fld, uint32_t addr, const uint8_t* value);
void addkey(int rec, int fld, uint32_t addr, const uint8_t* value);
void enterkey(int rec, int fld, uint32_t addr, const uint8_t* value);  // first or add
void insertkey(int i, const uint8_t* value, uint32_t addr);
int splitpage(int i);
void deletekey(int rec, int fld);

// ---- Handlers (one per module) -------------------------------------------------------

int dbopen(int op, const Args& a);
int dbclose(int op, const Args& a);
int getcurrency(int op, const Args& a);
int updatecurrency(int op, const Args& a);
int findrecord(int op, const Args& a);
int getrecord(int op, const Args& a);
int addrecord(int op, const Args& a);
int updaterecord(int op, const Args& a);
int deleterecord(int op, const Args& a);
int findset(int op, const Args& a);
int getset(int op, const Args& a);
int getsetowner(int op, const Args& a);
int addordeleteset(int op, const Args& a);

// Set navigation shared by findset and getset.
int findset_steps(int op, int owner_rec, int member_rec);
void connectmember(int owner_rec, int member_rec);
void disconnectmember(int owner_rec, int member_rec);

}  // namespace kdb
