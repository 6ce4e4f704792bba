// Dispatch, open and close. kdb is the one place a call's failure becomes -1: every file
// operation that fails, and every check of outside bytes that finds them damaged, throws
// DbFail, and only kdb catches it. Open reads and checks the dictionary once; no data or
// key file is touched until its first use.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/dbcache.h"
#include "platform/hostio.h"

namespace kdb {

bool g_open = false;
Dictionary g_dict;
std::string dbpath;
std::array<PageBuffer, kPageBuffers> bpage{};
std::array<uint8_t, kPageBuffers> pagearray{};
std::array<SlotBuffer, kSlotBuffers> blankslot{};
std::vector<HandleEntry> bkeyhandle, bdatahandle;
std::array<int, kMaxOpenFiles> handlearray{};
std::vector<KeyPageZero> bkeyfile;
std::vector<DataPageZero> bdatafile;
std::vector<currency_index> bcurrency;

int precord = 0;
int pfield = 0;
int powner = 0;
int pmember = 0;
currency_index* pcurrency = nullptr;

namespace {

struct DbFail {
  int err;
};

// The dispatch table, in operation-code order.
using Handler = int (*)(int, const Args&);
constexpr std::array<Handler, kOpCount> dbcall = {
    dbopen, dbclose, db_flush, getcurrency, updatecurrency,
    findrecord, findrecord, findrecord, findrecord, findrecord,
    getrecord, getrecord, getrecord, getrecord, getrecord, getrecord,
    addrecord, updaterecord, deleterecord,
    findset, findset, findset, findset,
    getset, getset, getset, getset,
    getsetowner, addordeleteset, addordeleteset};

// Set when a failed call could not be undone: the changes since the last commit point are
// then never committed (the journal takes the files back to it at the next open).
bool g_broken = false;

void release_state() {
  g_open = false;
  g_broken = false;
  g_dict = Dictionary{};
  dbpath.clear();
  bpage = {};
  blankslot = {};
  bkeyhandle.clear();
  bdatahandle.clear();
  handlearray.fill(-1);
  bkeyfile.clear();
  bdatafile.clear();
  bcurrency.clear();
  pcurrency = nullptr;
  caches_drop();
  jrnl_drop();
}

// Largest dictionary the header can describe: every table at its maximum count.
constexpr size_t kMaxDictBytes = kDictHeaderSize + sizeof(DictRecord) * kMaxRecords +
                                 (sizeof(DictOwner) + sizeof(DictMember) + sizeof(DictField)) * 0xFFFF;

// Reads and decodes the whole dictionary at path: 0, or -1 with errno (EILSEQ for one the
// engine cannot serve). crc: of its bytes, the database's identity in the journal.
int read_dictionary(const std::string& path, Dictionary& d, uint32_t& crc) {
  // Read-only: the engine never writes its dictionary. A file cut short is a damaged
  // dictionary (EILSEQ), not a failing disk.
  int fd = hostio::open_home_file(path.c_str(), O_RDONLY);
  if (fd < 0) return kIoError;
  std::vector<uint8_t> bytes(kDictHeaderSize);
  ssize_t n = hostio::read_full(fd, bytes.data(), bytes.size());
  if (n != static_cast<ssize_t>(bytes.size())) {
    int e = n < 0 ? errno : EILSEQ;
    hostio::close(fd);
    errno = e;
    return kIoError;
  }
  DictHeader h;
  std::memcpy(&h, bytes.data(), sizeof h);
  if (h.nrecords < 1 || h.nrecords > kMaxRecords) {  // before trusting it as a size
    hostio::close(fd);
    errno = EILSEQ;
    return kIoError;
  }
  const size_t total = kDictHeaderSize + sizeof(DictRecord) * h.nrecords +
                       sizeof(DictOwner) * h.nowners + sizeof(DictMember) * h.nmembers +
                       sizeof(DictField) * h.nfields;
  static_assert(kMaxDictBytes < (size_t{1} << 24));
  bytes.resize(total);
  n = hostio::read_full(fd, bytes.data() + kDictHeaderSize, total - kDictHeaderSize);
  int e = n < 0 ? errno : EILSEQ;
  hostio::close(fd);
  if (n != static_cast<ssize_t>(total - kDictHeaderSize)) {
    errno = e;
    return kIoError;
  }
  std::string why;
  if (dict_decode(bytes, d, why) != 0) {
    errno = EILSEQ;
    return kIoError;
  }
  crc = crc::crc32_value(crc::crc32(crc::kInit, bytes));
  return kOk;
}

}  // namespace

void fail(int err) { throw DbFail{err}; }

const DictMember& member_entry(int owner_rec, int ordinal) {
  size_t i = rec_entry(owner_rec).firstmember;
  for (int k = 0; k < ordinal; ++k) i = g_dict.members[i].nextmember;
  return g_dict.members[i];
}

namespace {

// What a changing call may alter in memory besides the files' bytes, as it was before it.
struct CallImage {
  std::array<PageBuffer, kPageBuffers> pages;
  std::array<uint8_t, kPageBuffers> order;
  std::vector<KeyPageZero> keyzero;
  std::vector<DataPageZero> datazero;
  std::vector<bool> keyopen, dataopen;
  std::vector<currency_index> currency;
  int rec = 0, fld = 0, owner = 0, member = 0;
  std::ptrdiff_t current = -1;  // pcurrency's index in bcurrency
};

bool changes(int op) {
  return op == kOpAdd || op == kOpUpdate || op == kOpDelete || op == kOpSetAdd || op == kOpSetDelete;
}

void take_image(CallImage& m) {
  m.pages = bpage;
  m.order = pagearray;
  m.keyzero = bkeyfile;
  m.datazero = bdatafile;
  m.keyopen.assign(bkeyhandle.size(), false);
  m.dataopen.assign(bdatahandle.size(), false);
  for (size_t r = 0; r < bkeyhandle.size(); ++r) m.keyopen[r] = bkeyhandle[r].handle >= 0;
  for (size_t r = 0; r < bdatahandle.size(); ++r) m.dataopen[r] = bdatahandle[r].handle >= 0;
  m.currency = bcurrency;
  m.rec = precord;
  m.fld = pfield;
  m.owner = powner;
  m.member = pmember;
  m.current = pcurrency != nullptr ? pcurrency - bcurrency.data() : -1;
}

// The page zeros of one kind as they were before a call; that of a file the call opened is
// read again from the bytes put back.
template <class Zero>
void restore_zeros(int kind, std::vector<Zero>& zeros, const std::vector<HandleEntry>& handles,
                   const std::vector<Zero>& before, const std::vector<bool>& was_open) {
  for (size_t r = 0; r < zeros.size(); ++r) {
    if (handles[r].handle < 0 || was_open[r]) {
      zeros[r] = before[r];
    } else if (file_pread(kind, static_cast<int>(r), &zeros[r], sizeof zeros[r], 0) !=
               static_cast<ssize_t>(sizeof zeros[r])) {
      fail(errno ? errno : EIO);
    }
  }
}

// The failed call undone: the files' bytes as they were before it, and memory with them.
void undo_call(const CallImage& m) {
  savepoint_undo();
  bpage = m.pages;
  pagearray = m.order;
  bcurrency = m.currency;
  precord = m.rec;
  pfield = m.fld;
  powner = m.owner;
  pmember = m.member;
  pcurrency = m.current >= 0 ? bcurrency.data() + m.current : nullptr;
  restore_zeros(kKeyFile, bkeyfile, bkeyhandle, m.keyzero, m.keyopen);
  restore_zeros(kDataFile, bdatafile, bdatahandle, m.datazero, m.dataopen);
}

}  // namespace

int kdb(int op, const Args& args) {
  if (op < 0 || op >= kOpCount) return kBadOp;
  if (op != kOpOpen && !g_open) {
    errno = EBADF;
    return kIoError;
  }
  if (g_broken && (changes(op) || op == kOpFlush)) {
    errno = EIO;
    return kIoError;
  }
  // A changing call that fails part way is undone, so that the next commit point holds
  // every call whole or not at all.
  const bool undoable = changes(op);
  static CallImage before;  // kept from call to call: its tables keep their room
  int err = 0;
  try {
    if (undoable) {
      take_image(before);
      savepoint_begin();
    }
    const int r = dbcall[static_cast<size_t>(op)](op, args);
    if (undoable) savepoint_end();
    return r;
  } catch (const DbFail& f) {
    err = f.err;
  } catch (const std::bad_alloc&) {
    err = ENOMEM;
  }
  if (undoable) {
    try {
      undo_call(before);
    } catch (const DbFail&) {
      g_broken = true;
    } catch (const std::bad_alloc&) {
      g_broken = true;
    }
  }
  // The caches are rebuilt from the files' bytes.
  caches_drop();
  errno = err;
  return kIoError;
}

// Open: read the whole dictionary, check it, set up the empty tables. Failures return -1
// with errno set (EILSEQ for a dictionary the engine cannot serve) and leave no database
// open.
int dbopen(int, const Args& a) {
  if (g_open) {  // one database at a time; opening over an open one would lose its pages
    errno = EBUSY;
    return kIoError;
  }
  std::string dir = a.name1 && *a.name1 ? a.name1 : "./";
  if (dir.back() != '/') dir += '/';
  const std::string path = dir + (a.name2 ? a.name2 : "");

  set_open_problem("");
  Dictionary d;
  uint32_t dictcrc = 0;
  if (read_dictionary(path, d, dictcrc) != 0) return kIoError;

  // Before anything is read: a hot journal rolled back, then every file checked at rest.
  if (jrnl_recover(dir, d, dictcrc) < 0 || check_at_rest(dir, d) != 0) return kIoError;

  release_state();
  g_dict = std::move(d);
  dbpath = dir;
  const size_t nrec = g_dict.records.size();
  for (size_t i = 0; i < pagearray.size(); ++i) pagearray[i] = static_cast<uint8_t>(i);
  bkeyhandle.assign(nrec, HandleEntry{});
  bdatahandle.assign(nrec, HandleEntry{});
  bkeyfile.assign(nrec, KeyPageZero{});
  bdatafile.assign(nrec, DataPageZero{});
  bcurrency.assign(nrec, currency_index{});
  jrnl_start(dictcrc);
  g_open = true;
  return kOk;
}

// Close: write the dirty pages, commit what changed, close every file, forget everything.
// The files are closed and the tables released even when a write fails; the call then
// returns -1.
int dbclose(int, const Args&) {
  int result = kOk;
  int err = 0;
  try {
    // Half a call's changes are never committed: the files keep the last commit point, or
    // the journal takes them back to it at the next open.
    if (g_broken) throw DbFail{EIO};
    dbflushpages();
    dbflushfiles();  // a close alone does not make a host file durable
    jrnl_remove();   // after a clean close no journal is left
  } catch (const DbFail& f) {
    result = kIoError;
    err = f.err;
  }
  closeallfiles();
  release_state();
  if (result != kOk) errno = err;
  return result;
}

}  // namespace kdb

int DbRecover(const char* directory, const char* dictionary_path) {
  if (kdb::g_open) return 0;  // this process holds the database: its journal is its own
  kdb::set_open_problem("");
  std::string dir = directory && *directory ? directory : "./";
  if (dir.back() != '/') dir += '/';
  kdb::Dictionary d;
  uint32_t crc = 0;
  if (kdb::read_dictionary(dictionary_path ? dictionary_path : "", d, crc) != 0) return kdb::kIoError;
  return kdb::jrnl_recover(dir, d, crc);
}

std::vector<std::string> DbFileNames(const char* dictionary_path) {
  kdb::Dictionary d;
  uint32_t crc = 0;
  std::vector<std::string> names;
  if (kdb::read_dictionary(dictionary_path ? dictionary_path : "", d, crc) != 0) return names;
  char buf[64];
  for (size_t r = 0; r < d.records.size(); ++r)
    for (const char* ext : {"dat", "key"}) {
      std::snprintf(buf, sizeof buf, "%s%4.4d.%s", d.header.fileprefix, static_cast<int>(r), ext);
      names.push_back(buf);
    }
  names.push_back(kdb::journal_name(d.header.fileprefix));
  return names;
}
