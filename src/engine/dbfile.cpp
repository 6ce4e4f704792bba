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

// Commits one file: contents and length, and its directory entry when it was created.
void commit(HandleEntry& e, int rec, const char* ext) {
  if (hostio::fsync(e.handle) != 0) fail(errno);
  if (e.created) {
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

void pwrite_exact(int fd, const void* buf, size_t n, off_t off) {
  if (hostio::pwrite_all(fd, buf, n, off) != static_cast<ssize_t>(n)) fail(errno ? errno : EIO);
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
// says, one read or write each; the mapping only spares most of them the trip through the
// kernel. A file that cannot be mapped is read and written by system calls, with the same
// result, so a failure here is no error.
void map_quietly(int fd) {
  const int saved = errno;
  (void)hostio::map_file(fd);
  errno = saved;
}

int create_file(const std::string& full) {
  droplrufile();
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
  if (next < 1 || pz.freepage >= next) refuse(e, EILSEQ);
  for (const le16& root : pz.keyroot)
    if (root >= next) refuse(e, EILSEQ);
  // The released chain: at most nextpage - 1 pages, each empty.
  unsigned page = pz.freepage, steps = 0;
  KeyPage img;
  while (page != 0) {
    if (++steps >= next) refuse(e, EILSEQ);
    ssize_t r = hostio::pread_full(e.handle, &img, sizeof img, kPageZeroSize + off_t{page - 1} * kPageSize);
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
  if (pz.slotsize != size || next < 1 || pz.freeslot >= next) refuse(e, EILSEQ);
  struct ::stat st;
  if (hostio::fstat(e.handle, &st) != 0) refuse(e, errno);
  if (st.st_size < kPageZeroSize + static_cast<off_t>(next - 1) * size) refuse(e, EILSEQ);
  uint32_t slot = pz.freeslot, steps = 0;
  SlotHeader sh;
  while (slot != 0) {
    if (++steps >= next) refuse(e, EILSEQ);
    ssize_t r = hostio::pread_full(e.handle, &sh, sizeof sh, kPageZeroSize + off_t{slot - 1} * size);
    if (r != static_cast<ssize_t>(sizeof sh)) refuse(e, r < 0 ? errno : EIO);
    if (sh.dataoffset != dataoffset_of(rec) || sh.nextfree >= next || sh.nextfree == slot)
      refuse(e, EILSEQ);
    slot = sh.nextfree;
  }
}

}  // namespace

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
    e.handle = create_file(full);
    e.created = true;
    addhandle(e.handle);
    writekeypz(rec);
    return;
  }
  e.handle = open_existing(full);
  addhandle(e.handle);
  KeyPageZero read{};
  ssize_t r = hostio::pread_full(e.handle, &read, sizeof read, 0);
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
    e.handle = create_file(full);
    e.created = true;
    addhandle(e.handle);
    writedatapz(rec);
    return;
  }
  e.handle = open_existing(full);
  addhandle(e.handle);
  DataPageZero read{};
  ssize_t r = hostio::pread_full(e.handle, &read, sizeof read, 0);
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
  pwrite_exact(keyfd(rec), &bkeyfile[static_cast<size_t>(rec)], kPageZeroSize, 0);
  bkeyhandle[static_cast<size_t>(rec)].changed = true;
}

void writedatapz(int rec) {
  pwrite_exact(datafd(rec), &bdatafile[static_cast<size_t>(rec)], kPageZeroSize, 0);
  bdatahandle[static_cast<size_t>(rec)].changed = true;
}

void createdatapage(int rec) {
  static const std::array<uint8_t, kGrowBlock> blankpage{};
  const int fd = datafd(rec);
  off_t end = hostio::lseek(fd, 0, SEEK_END);
  if (end < 0) fail(errno);
  pwrite_exact(fd, blankpage.data(), blankpage.size(), end);
  bdatahandle[static_cast<size_t>(rec)].changed = true;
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

void dbflushfiles() {
  const size_t nrec = g_dict.records.size();
  for (int kind = 0; kind < 2; ++kind)
    for (size_t r = 0; r < nrec; ++r) {
      HandleEntry& e = kind == 0 ? bkeyhandle[r] : bdatahandle[r];
      if (e.changed && e.handle >= 0) commit(e, static_cast<int>(r), kind == 0 ? "key" : "dat");
      e.changed = false;
    }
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
