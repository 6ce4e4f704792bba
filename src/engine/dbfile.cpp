// Data and key files: names, creation, page zero, the 12-file limit in least-recently-used
// order, growth of data files and committing. Keeps true: a file in handlearray has its
// page zero current in bkeyfile/bdatafile and checked against the dictionary; a file is
// closed only after its cached pages are written and, when changed, committed.
//
// Page zero of both kinds of file is the 32-byte table in dblayout.h (KeyPageZero,
// DataPageZero). When a file is opened its page zero is checked here, once:
//   key file:  nextpage >= 1; freepage and every keyroot below nextpage; the released-page
//              chain walked to its end, each page empty and inside the file, no page twice.
//   data file: slotsize as the dictionary gives it; nextslot >= 1; freeslot below nextslot;
//              the file long enough for nextslot - 1 slots; the released-slot chain walked
//              to its end, each link below nextslot, no slot twice.
// Damage fails the call with EILSEQ and leaves the file closed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/dbint.h"
#include "platform/hostio.h"

namespace kdb {
namespace {

void addhandle(int h) {
  for (int p = kMaxOpenFiles - 1; p > 0; --p) handlearray[static_cast<size_t>(p)] = handlearray[static_cast<size_t>(p - 1)];
  handlearray[0] = h;
}

void updhandle(int h) {
  for (int p = 0; p < kMaxOpenFiles; ++p)
    if (handlearray[static_cast<size_t>(p)] == h) {
      for (int q = p; q > 0; --q) handlearray[static_cast<size_t>(q)] = handlearray[static_cast<size_t>(q - 1)];
      handlearray[0] = h;
      return;
    }
}

// Takes h out of handlearray, closing the gap.
void removehandle(int h) {
  for (int p = 0; p < kMaxOpenFiles; ++p)
    if (handlearray[static_cast<size_t>(p)] == h) {
      for (int q = p; q + 1 < kMaxOpenFiles; ++q) handlearray[static_cast<size_t>(q)] = handlearray[static_cast<size_t>(q + 1)];
      handlearray[kMaxOpenFiles - 1] = -1;
      return;
    }
}

// Commits one file: contents and length, and its directory entry when it was created
// (unless the caller syncs the folder once for all: with_folder false).
void commit(HandleEntry& e, int rec, const char* ext, bool with_folder = true) {
  jrnl_spill_file(ext[0] == 'k' ? kKeyFile : kDataFile, rec);
  // Contents and length; the times the host keeps are not the catalog's.
  if (hostio::fdatasync(e.handle) != 0) fail(errno);
  if (e.created && with_folder) {
    std::string full = dbpath + file_name(rec, ext);
    if (hostio::sync_parent_dir(full.c_str()) != 0) fail(errno);
    e.created = false;
  }
  e.changed = false;
}

// Closes a file after a failed page-zero check, so the next use opens and checks it again.
[[noreturn]] void refuse(HandleEntry& e, int err) {
  removehandle(e.handle);
  hostio::close(e.handle);
  e = HandleEntry{};
  fail(err);
}

// A link counts as there, even a dangling one: opening it is then refused, and named.
bool file_exists(const std::string& full) {
  struct ::stat st;
  return hostio::lstat(full.c_str(), &st) == 0 || errno != ENOENT;
}

void put_filename(char (&dst)[kFileNameLen], const std::string& name) {
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, name.data(), std::min(name.size(), sizeof dst));
}

// Page zero, slots and key pages move between the engine and its files as the design
// says, one read or write each; the mapping (map_quietly) only spares most of them the
// trip through the kernel.

int create_file(int kind, int rec, const std::string& full) {
  droplrufile();
  jrnl_before_create(kind, rec);
  // O_EXCL: the name was just found absent; never follow a link planted in its place.
  int fd = hostio::open_home_file(full.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) fail(errno);
  map_quietly(fd);
  return fd;
}

int open_existing(const std::string& full) {
  droplrufile();
  int fd = hostio::open_home_file(full.c_str(), O_RDWR);
  if (fd < 0) fail(errno);
  map_quietly(fd);
  return fd;
}

void check_keypz(int rec) {
  HandleEntry& e = bkeyhandle[static_cast<size_t>(rec)];
  const KeyPageZero& pz = bkeyfile[static_cast<size_t>(rec)];
  const unsigned next = pz.nextpage;
  if (keypz_fault(g_dict, rec, pz, 0, false)) refuse(e, EILSEQ);
  // The released chain: at most nextpage - 1 pages, each empty.
  unsigned page = pz.freepage, steps = 0;
  KeyPage img;
  while (page != 0) {
    if (++steps >= next) refuse(e, EILSEQ);
    ssize_t r = file_pread(kKeyFile, rec, &img, sizeof img, kPageZeroSize + off_t{page - 1} * kPageSize);
    if (r != static_cast<ssize_t>(sizeof img)) refuse(e, r < 0 ? errno : EIO);
    if (img.h.keycount != 0 || img.h.rightpage >= next || img.h.rightpage == page) refuse(e, EILSEQ);
    page = img.h.rightpage;
  }
}

void check_datapz(int rec) {
  HandleEntry& e = bdatahandle[static_cast<size_t>(rec)];
  const DataPageZero& pz = bdatafile[static_cast<size_t>(rec)];
  const uint32_t next = pz.nextslot;
  const int size = slotsize_of(rec);
  if (datapz_fault(g_dict, rec, pz, file_length(kDataFile, rec))) refuse(e, EILSEQ);
  uint32_t slot = pz.freeslot, steps = 0;
  SlotHeader sh;
  while (slot != 0) {
    if (++steps >= next) refuse(e, EILSEQ);
    ssize_t r = file_pread(kDataFile, rec, &sh, sizeof sh, kPageZeroSize + off_t{slot - 1} * size);
    if (r != static_cast<ssize_t>(sizeof sh)) refuse(e, r < 0 ? errno : EIO);
    if (sh.dataoffset != dataoffset_of(rec) || sh.nextfree >= next || sh.nextfree == slot)
      refuse(e, EILSEQ);
    slot = sh.nextfree;
  }
}

}  // namespace

const char* keypz_fault(const Dictionary& d, int rec, const KeyPageZero& pz, off_t len, bool at_rest) {
  (void)d;
  (void)rec;
  const unsigned next = pz.nextpage;
  if (next < 1) return "its next page number is 0";
  if (pz.freepage >= next) return "its first released page lies beyond its pages";
  for (const le16& root : pz.keyroot)
    if (root >= next) return "a key's first page lies beyond its pages";
  if (at_rest) {
    if (len < kPageZeroSize + static_cast<off_t>(next - 1) * kPageSize) return "it is too short for its pages";
    if ((len - kPageZeroSize) % kPageSize != 0) return "its length is not a whole number of pages";
  }
  return nullptr;
}

const char* datapz_fault(const Dictionary& d, int rec, const DataPageZero& pz, off_t len) {
  const int size = dict_slot_size(d, rec);
  if (pz.slotsize != size) return "its slot size is not the dictionary's";
  if (pz.nextslot < 1) return "its next slot number is 0";
  if (pz.freeslot >= pz.nextslot) return "its first released slot lies beyond its slots";
  if (len < kPageZeroSize + static_cast<off_t>(pz.nextslot - 1) * size) return "it is too short for its slots";
  return nullptr;
}

std::string file_name(int rec, const char* ext) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%4.4d.%s", g_dict.header.fileprefix, rec, ext);
  return buf;
}

void openkeyfile(int rec) {
  HandleEntry& e = bkeyhandle[static_cast<size_t>(rec)];
  if (e.handle >= 0) {
    updhandle(e.handle);
    return;
  }
  const std::string name = file_name(rec, "key");
  const std::string full = dbpath + name;
  KeyPageZero& pz = bkeyfile[static_cast<size_t>(rec)];
  if (!file_exists(full)) {
    pz = KeyPageZero{};
    put_filename(pz.filename, name);
    pz.nextpage = 1;
    e.handle = create_file(kKeyFile, rec, full);
    e.created = true;
    addhandle(e.handle);
    writekeypz(rec);
    savepoint_rebase(kKeyFile, rec);  // a call undone keeps the file it made
    return;
  }
  e.handle = open_existing(full);
  addhandle(e.handle);
  KeyPageZero read{};
  ssize_t r = file_pread(kKeyFile, rec, &read, sizeof read, 0);
  if (r != static_cast<ssize_t>(sizeof read)) refuse(e, r < 0 ? errno : EIO);
  pz = read;
  check_keypz(rec);
}

void opendatafile(int rec) {
  HandleEntry& e = bdatahandle[static_cast<size_t>(rec)];
  if (e.handle >= 0) {
    updhandle(e.handle);
    return;
  }
  const std::string name = file_name(rec, "dat");
  const std::string full = dbpath + name;
  DataPageZero& pz = bdatafile[static_cast<size_t>(rec)];
  if (!file_exists(full)) {
    pz = DataPageZero{};
    put_filename(pz.filename, name);
    pz.nextslot = 1;
    pz.slotsize = static_cast<uint16_t>(slotsize_of(rec));
    e.handle = create_file(kDataFile, rec, full);
    e.created = true;
    addhandle(e.handle);
    writedatapz(rec);
    savepoint_rebase(kDataFile, rec);  // a call undone keeps the file it made
    return;
  }
  e.handle = open_existing(full);
  addhandle(e.handle);
  DataPageZero read{};
  ssize_t r = file_pread(kDataFile, rec, &read, sizeof read, 0);
  if (r != static_cast<ssize_t>(sizeof read)) refuse(e, r < 0 ? errno : EIO);
  pz = read;
  check_datapz(rec);
}

int keyfd(int rec) {
  int fd = bkeyhandle[static_cast<size_t>(rec)].handle;
  if (fd < 0) fail(EBADF);  // every key operation opens its file first
  return fd;
}

int datafd(int rec) {
  int fd = bdatahandle[static_cast<size_t>(rec)].handle;
  if (fd < 0) fail(EBADF);
  return fd;
}

void writekeypz(int rec) {
  file_write(kKeyFile, rec, &bkeyfile[static_cast<size_t>(rec)], kPageZeroSize, 0);
}

void writedatapz(int rec) {
  file_write(kDataFile, rec, &bdatafile[static_cast<size_t>(rec)], kPageZeroSize, 0);
}

// The block of zero bytes the design appends; it reaches the file as the file's growth.
void createdatapage(int rec) {
  file_extend(kDataFile, rec, file_length(kDataFile, rec) + kGrowBlock);
}

// When 12 files are open, closes the least recently used one, writing its cached pages
// first and committing it when changed (a host close commits nothing).
void droplrufile() {
  const int h = handlearray[kMaxOpenFiles - 1];
  if (h < 0) return;
  const size_t nrec = g_dict.records.size();
  for (int kind = 0; kind < 2; ++kind)
    for (size_t r = 0; r < nrec; ++r) {
      HandleEntry& e = kind == 0 ? bkeyhandle[r] : bdatahandle[r];
      if (e.handle != h) continue;
      flushpageswithhandle(h);
      if (e.changed) commit(e, static_cast<int>(r), kind == 0 ? "key" : "dat");
      hostio::close(h);
      e = HandleEntry{};
      // Cleared at once, so a create or open that fails next leaves no stale handle here.
      handlearray[kMaxOpenFiles - 1] = -1;
      return;
    }
  handlearray[kMaxOpenFiles - 1] = -1;
}

// The commit (dbjrnl.cpp, note 2): the pending changes through the journal into the
// files, every changed file synced, then the journal emptied. The writeback of every
// changed file is started before any is waited on, so the files reach the disk together
// rather than one flush after another; the journal is still emptied only after the last
// fdatasync has returned.
void dbflushfiles() {
  jrnl_spill_all();
  const size_t nrec = g_dict.records.size();
  std::vector<HandleEntry*> changed;
  bool created = false;
  for (int kind = 0; kind < 2; ++kind)
    for (size_t r = 0; r < nrec; ++r) {
      HandleEntry& e = kind == 0 ? bkeyhandle[r] : bdatahandle[r];
      if (e.changed && e.handle >= 0) changed.push_back(&e);
      created = created || e.created;
    }
  // Only a start: a failure here is met again, and reported, by the fdatasync below.
  for (HandleEntry* e : changed) (void)hostio::sync_range(e->handle, 0, 0);
  for (HandleEntry* e : changed) {
    // Contents and length; the times the host keeps are not the catalog's.
    if (hostio::fdatasync(e->handle) != 0) fail(errno);
    e->changed = false;
  }
  for (HandleEntry& e : bkeyhandle) e.changed = false;
  for (HandleEntry& e : bdatahandle) e.changed = false;
  // The files all lie in one folder: one sync makes every new name durable, and none is
  // needed when no name was added since the last.
  if (created) {
    if (hostio::sync_parent_dir((dbpath + file_name(0, "dat")).c_str()) != 0) fail(errno);
    for (HandleEntry& e : bkeyhandle) e.created = false;
    for (HandleEntry& e : bdatahandle) e.created = false;
  }
  jrnl_commit();
}

void closeallfiles() {
  for (int& h : handlearray) {
    if (h < 0) break;
    hostio::close(h);
    h = -1;
  }
  for (HandleEntry& e : bkeyhandle) e = HandleEntry{};
  for (HandleEntry& e : bdatahandle) e = HandleEntry{};
}

}  // namespace kdb
