// Dispatch, open and close. kdb is the one place a call's failure becomes -1: every file
// operation that fails, and every check of outside bytes that finds them damaged, throws
// DbFail, and only kdb catches it. Open reads and checks the dictionary once; no data or
// key file is touched until its first use.
#include <fcntl.h>

#include <cerrno>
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

void release_state() {
  g_open = false;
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
}

// Largest dictionary the header can describe: every table at its maximum count.
constexpr size_t kMaxDictBytes = kDictHeaderSize + sizeof(DictRecord) * kMaxRecords +
                                 (sizeof(DictOwner) + sizeof(DictMember) + sizeof(DictField)) * 0xFFFF;

}  // namespace

void fail(int err) { throw DbFail{err}; }

const DictMember& member_entry(int owner_rec, int ordinal) {
  size_t i = rec_entry(owner_rec).firstmember;
  for (int k = 0; k < ordinal; ++k) i = g_dict.members[i].nextmember;
  return g_dict.members[i];
}

int kdb(int op, const Args& args) {
  if (op < 0 || op >= kOpCount) return kBadOp;
  if (op != kOpOpen && !g_open) {
    errno = EBADF;
    return kIoError;
  }
  try {
    return dbcall[static_cast<size_t>(op)](op, args);
  } catch (const DbFail& f) {
    // A call abandoned part way may leave pages or links half changed: the caches are
    // rebuilt from what it left.
    caches_drop();
    errno = f.err;
    return kIoError;
  } catch (const std::bad_alloc&) {
    caches_drop();
    errno = ENOMEM;
    return kIoError;
  }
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

  Dictionary d;
  std::string why;
  if (dict_decode(bytes, d, why) != 0) {
    errno = EILSEQ;
    return kIoError;
  }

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
    dbflushpages();
    dbflushfiles();  // a close alone does not make a host file durable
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
