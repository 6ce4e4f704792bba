// Migration disks in the floppy drive (see migdisk.h). A diskette is found, cleared and
// created in its root, whatever the drive's current directory, and a diskette that the
// catalog database knows as a migration disk is never cleared.
#include "migration/migdisk.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/dbtalk.h"
#include "migration/currency.h"
#include "migration/layout.h"
#include "catalog/schema.h"
#include "picklist/wpickfil.h"
#include "platform/dos/dos.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/hotkeys.h"
#include "shell/prompts.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/wmenu.h"

char acDiskKeyLoaded[8] = "";

namespace {

// More directories than any diskette holds: a clearing that takes longer has gone wrong.
constexpr long kMaxClearPasses = 100000;

constexpr unsigned kDesignBuffer = 32768;
constexpr unsigned kMinBuffer = 1024;
constexpr unsigned kLargeBuffer = 1u << 20;
constexpr int64_t kLargeMedium = 32 * 1024 * 1024;

std::string floppy_root() { return std::string(1, rCatalog.cMigFloppyId) + ":\\"; }

void report_dos() {
  DOS_errno = errno;
  ReportDOSError();
}

// 1 blank, 0 not blank, -1 the root could not be searched (errno says why).
int probe_blank() {
  dos::ffblk ff{};
  std::string pattern = floppy_root() + "*.*";
  errno = 0;
  if (dos::findfirst(pattern.c_str(), &ff, dos::FA_RDONLY | dos::FA_HIDDEN | dos::FA_SYSTEM |
                                              dos::FA_DIREC | dos::FA_ARCH) == 0)
    return 0;
  return errno == ENOENT ? 1 : -1;
}

bool is_digits(const char* s, int n) {
  for (int i = 0; i < n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The disk key of a migration disk file in the floppy's root that the database has a
// diskette record for, in any catalog; "" when there is none.
std::string known_migration_file() {
  dos::ffblk ff{};
  std::string pattern = floppy_root() + "???.???";
  HeldCurrency disk("rCatDisk");
  for (int r = dos::findfirst(pattern.c_str(), &ff, dos::FA_RDONLY | dos::FA_HIDDEN | dos::FA_SYSTEM | dos::FA_ARCH);
       r == 0; r = dos::findnext(&ff)) {
    const char* n = ff.ff_name;
    if (std::strlen(n) != 7 || n[3] != '.' || !is_digits(n, 3) || !is_digits(n + 4, 3)) continue;
    char key[8] = {};
    std::memcpy(key, n, 7);
    key[3] = '-';
    if (DbRecordFindByKey("rCatDisk", "acDiskKey", key) == kdb::kOk) return key;
  }
  return "";
}

}  // namespace

std::string CatalogNameOf(const char* acCatNum) {
  HeldCurrency cat("rCatalog");
  rCatalogType c{};
  int r = DbRecordGetFirst("rCatalog", "acCatName", &c);
  for (long n = 0; r == kdb::kOk && n < 100000; ++n) {
    if (std::strncmp(c.acCatNum, acCatNum, 3) == 0)
      return std::string(c.acCatName, strnlen(c.acCatName, sizeof c.acCatName - 1));
    r = DbRecordGetNext("rCatalog", "acCatName", &c);
  }
  return "";
}

void ViewDisk() {
  // The root, as the blank test saw it; what is chosen there is only looked at.
  std::string pattern = floppy_root() + "*.*";
  wpickfile(4, 10, 18, 25, BT_DOUBLE_SV, 0x1E, 0x13, 0x7F, 1, pattern.c_str(), AddShadow);
}

char IsMigDiskBlank() { return probe_blank() == 1 ? 1 : 0; }

char VerifyDeleteFloppy() {
  if (wopen(7, 20, 12, 60, BT_DOUBLE, 0x1E, 0x13) == 0) return 0;
  AddShadow();
  AttentionBeep();
  wcenters(0, 0x13, "This diskette contains data.");
  wcenters(1, 0x13, "Do you wish to...");
  whelppcat(help::DisketteHasData);
  int tag = -1;
  for (;;) {
    tag = -1;
    if (wmenubeg(11, 25, 11, 56, BT_NONE, 0x13, 0x13, nullptr) == 0 &&
        wmenuitem(0, 1, "Delete", 'D', 1, 0, nullptr, 0) == 0 &&
        wmenuitem(0, 9, "View disk", 'V', 2, 0, nullptr, 0) == 0 &&
        wmenuitem(0, 20, "Abort", 'A', 3, 0, nullptr, 0) == 0 &&
        wmenuend(2, M_HORZ, 0, 0, 0x1E, 0x1E, 0x1E, 0x7F) == 0)
      tag = wmenuget();
    if (tag != 2) break;
    ViewDisk();
  }
  whelpop();
  wclose();
  return tag == 1 ? 1 : 0;
}

int DeleteAllFilesInCurDir() {
  errno = 0;
  // The names first: removing while the search runs would change what it walks.
  std::vector<std::string> names;
  dos::ffblk ff{};
  for (int r = dos::findfirst("*.*", &ff, dos::FA_RDONLY | dos::FA_HIDDEN | dos::FA_SYSTEM | dos::FA_ARCH);
       r == 0; r = dos::findnext(&ff))
    if ((ff.ff_attrib & dos::FA_DIREC) == 0) names.emplace_back(ff.ff_name);
  if (errno != 0 && errno != ENOENT) return -1;
  for (const auto& n : names)
    if (dos::remove(n.c_str()) != 0) return -1;
  errno = 0;
  return 0;
}

char InRootDir() {
  char path[dos::kMaxPath + 1];
  if (dos::getcwd(path, sizeof path) == nullptr) return 0;
  return std::strlen(path) == 3 ? 1 : 0;
}

char MakeMigDiskBlank() {
  errno = 0;
  int previous = dos::getdisk();
  dos::setdisk(rCatalog.iMigFloppyId);
  struct Back {
    int drive;
    ~Back() { dos::setdisk(drive); }
  } back{previous};
  if (dos::chdir("\\") != 0) return 0;
  if (DeleteAllFilesInCurDir() != 0) {
    report_dos();
    return 0;
  }
  for (long pass = 0; pass < kMaxClearPasses; ++pass) {
    dos::ffblk ff{};
    std::string subdir;
    bool file_left = false;
    errno = 0;
    int r = dos::findfirst("*.*", &ff, dos::FA_DIREC);
    for (; r == 0; r = dos::findnext(&ff)) {
      if (ff.ff_name[0] == '.') continue;
      if (ff.ff_attrib & dos::FA_DIREC) {
        subdir = ff.ff_name;
        break;
      }
      file_left = true;
    }
    if (r != 0 && errno != ENOENT) {
      report_dos();
      return 0;
    }
    // Every file here was removed before: one still listed could not be.
    if (subdir.empty() && file_left) return 0;
    if (subdir.empty()) {
      if (InRootDir()) return 1;
      char path[dos::kMaxPath + 1];
      if (dos::getcwd(path, sizeof path) == nullptr || dos::chdir("..") != 0) return 0;
      if (dos::rmdir(path) != 0) {
        report_dos();
        return 0;
      }
      continue;
    }
    if (dos::chdir(subdir.c_str()) != 0) return 0;
    if (DeleteAllFilesInCurDir() != 0) {
      report_dos();
      return 0;
    }
  }
  return 0;
}

long GetMigDiskBytesFree(int iMigDrive) {
  dos::dfree df{};
  if (dos::getdfree(iMigDrive + 1, &df) != 0) return -1;
  return static_cast<long>(df.df_avail) * df.df_bsec * df.df_sclus;
}

int CreateMigCatFile(unsigned uDiskNum) {
  long free = GetMigDiskBytesFree(rCatalog.iMigFloppyId);
  if (free < 0) {
    report_dos();
    return 5;
  }
  if (free > INT32_MAX) free = INT32_MAX;  // lDiskSize and every offset are 32-bit
  if (free < migdisk::kExtentArea + migdisk::kMinFreeExtent) {
    AttentionBeep();
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "This diskette is too small to be used.\nIt has %ld bytes free; a migration "
                  "disk needs at least %d.",
                  free, migdisk::kExtentArea + migdisk::kMinFreeExtent);
    VerifyCR(msg);
    return 9;
  }
  char key[8];
  MakeCatKey(rCatalog.acCatNum, uDiskNum, key);
  std::string path = migdisk::MigFilePath(rCatalog.cMigFloppyId, key);
  // Never over an existing file: the diskette was found blank, and a file of this name
  // would be somebody's data.
  int h = dos::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL);
  if (h < 0) {
    report_dos();
    return 5;
  }
  auto fail = [&](int code) {
    report_dos();
    if (h >= 0) dos::close(h);
    dos::remove(path.c_str());
    return code;
  };
  if (dos::lseek(h, free, SEEK_SET) != free) return fail(6);
  // A write of nothing makes the position the file's length: the file fills the diskette.
  if (dos::write(h, "", 0) != 0) return fail(7);
  int closing = h;
  h = -1;
  if (dos::close(closing) != 0) return fail(8);
  h = dos::open(path.c_str(), O_RDWR);
  if (h < 0) return fail(8);
  std::vector<uint8_t> start = migdisk::EncodeFileStart(key);
  if (dos::lseek(h, 0, SEEK_SET) != 0) return fail(8);
  if (dos::write_whole(h, start.data(), static_cast<unsigned>(start.size())) != 0) return fail(8);
  long length = dos::filelength(h);
  if (length != free) {
    if (length >= 0) errno = EIO;
    return fail(8);
  }
  if (dos::commit(h) != 0) return fail(8);
  closing = h;
  h = -1;
  if (dos::close(closing) != 0) return fail(8);
  rCatDisk.lDiskSize = static_cast<int32_t>(length);
  rSpaceMap.lOffset = migdisk::kExtentArea;
  rSpaceMap.lLength = static_cast<int32_t>(length) - migdisk::kExtentArea;
  return 0;
}

char CatalogHasRoomForDisk() {
  if (rCatalog.uNumOfDisks < 999) return 1;
  AttentionBeep();
  std::string msg = "The catalog " + std::string(rCatalog.acCatName, strnlen(rCatalog.acCatName, 20)) +
                    " has 999 disks, the most a catalog can number.\nNo further disk can be added to it.";
  VerifyCR(msg.c_str());
  return 0;
}

namespace {

// Adds the new diskette's records and the catalog's new disk count; on a failure undoes
// the steps done, so nothing of the diskette stays in the database.
bool register_disk() {
  enum { kNone, kDisk, kFree, kLinked, kCatalog };
  int done = kNone;
  KDB_errno = DbRecordAdd("rCatDisk", &rCatDisk);
  if (KDB_errno == kdb::kOk) {
    done = kDisk;
    KDB_errno = DbRecordAdd("rSpaceMap", &rSpaceMap);
  }
  if (KDB_errno == kdb::kOk) {
    done = kFree;
    KDB_errno = DbSetAdd("rCatDisk", "rSpaceMap");
  }
  if (KDB_errno == kdb::kOk) {
    done = kLinked;
    KDB_errno = DbRecordUpdate("rCatalog", &rCatalog);
  }
  if (KDB_errno == kdb::kOk) {
    done = kCatalog;
    KDB_errno = DbFlush();
  }
  if (KDB_errno == kdb::kOk) return true;
  AttentionBeep();
  ReportKDBError();
  rCatalog.uNumOfDisks--;
  if (done >= kCatalog) DbRecordUpdate("rCatalog", &rCatalog);
  if (done >= kLinked) DbSetDelete("rCatDisk", "rSpaceMap");
  if (done >= kFree) DbRecordDelete("rSpaceMap");
  if (done >= kDisk) DbRecordDelete("rCatDisk");
  DbFlush();
  return false;
}

}  // namespace

char InitializeNewDisk() {
  fVerifyESC = 0;
  bool ready = false;
  while (!ready && !fVerifyESC) {
    int blank = probe_blank();
    if (blank < 0) {
      report_dos();
      return 0;
    }
    if (blank == 1) {
      ready = true;
      break;
    }
    // A migration disk left in the drive is somebody's data: it is never offered for
    // clearing, whatever catalog it belongs to.
    std::string live = known_migration_file();
    if (!live.empty()) {
      std::string name = CatalogNameOf(live.c_str());
      char msg[200];
      std::snprintf(msg, sizeof msg,
                    "This diskette is disk %d of the catalog %s (%s).\nIt will not be cleared: "
                    "please insert a blank disk.",
                    ParseDiskNum(live.c_str()), name.empty() ? live.substr(0, 3).c_str() : name.c_str(),
                    migdisk::MigFileName(live.c_str()).c_str());
      AttentionBeep();
      VerifyCR(msg);
      return 0;
    }
    if (!VerifyDeleteFloppy()) return 0;
    OpenNotice("Clearing floppy disk.\nPlease wait ...");
    if (!MakeMigDiskBlank()) VerifyCR("Unable to clear disk.\nPlease insert another.");
    CloseNotice();
  }
  if (!ready) return 0;
  if (!CatalogHasRoomForDisk()) return 0;
  rCatalog.uNumOfDisks++;
  if (CreateMigCatFile(rCatalog.uNumOfDisks) != 0) {
    rCatalog.uNumOfDisks--;
    return 0;
  }
  MakeCatKey(rCatalog.acCatNum, rCatalog.uNumOfDisks, rCatDisk.acDiskKey);
  std::string made = migdisk::MigFilePath(rCatalog.cMigFloppyId, rCatDisk.acDiskKey);
  if (!register_disk()) {
    // Not in the catalog, so its file would only make the diskette look used.
    dos::remove(made.c_str());
    return 0;
  }
  return 1;
}

char FileExists(const char* pFilePath) {
  errno = 0;
  dos::FileStat st{};
  return dos::stat(pFilePath, &st) == 0 ? 1 : 0;
}

namespace {

// A look at the drive that must not raise the critical error: an empty drive is simply
// not holding the diskette.
int answer_ignore(int, int) { return dos::kIgnore; }

std::string disk_file_path(int iNum) {
  char key[8];
  MakeCatKey(rCatalog.acCatNum, static_cast<unsigned>(iNum), key);
  return migdisk::MigFilePath(rCatalog.cMigFloppyId, key);
}

}  // namespace

char PromptForDisk(int iNum) {
  dos::CriticalHandler previous = dos::set_critical_handler(answer_ignore);
  char there = FileExists(disk_file_path(iNum).c_str());
  dos::set_critical_handler(previous);
  errno = 0;
  if (there) {
    fVerifyESC = 0;
    return 1;
  }
  return AskForDisk(iNum);
}

char AskForDisk(int iNum) {
  kbclear();
  AttentionBeep();
  whelppcat(help::DiskPrompt);
  _onkey_t* previous = chgonkey(HelpKey);
  auto done = [&](char result) {
    HelpKey = chgonkey(previous);
    whelpop();
    return result;
  };
  std::string path = disk_file_path(iNum);
  std::string name(rCatalog.acCatName, strnlen(rCatalog.acCatName, sizeof rCatalog.acCatName - 1));
  for (;;) {
    if (wCopen(31, 7, BT_DOUBLE, 0x31, 0x3E) == 0) {
      ReportCXLError();
      fVerifyESC = 1;
      return done(0);
    }
    wshadow(0x08);
    wmessage("Disk Prompt", WB_BOTTOM, 1, 0x31);
    wcenters(1, 0x3E, "Please insert");
    wcenters(2, 0x3E, name.c_str());
    char line[40];
    std::snprintf(line, sizeof line, "archive disk #%d", iNum);
    wprints(3, 6, 0x3E, line);
    fVerifyESC = 0;
    unsigned k = getxch();
    wclose();
    if (k == key::Esc) {
      fVerifyESC = 1;
      return done(0);
    }
    if (FileExists(path.c_str())) return done(1);
    wperror("This doesn't appear to be the right disk");
  }
}

int ReadMigFileDiskHeader(int iFHIn, char fFirstTime, char* acFName) {
  // One read of the largest header, parsed in memory, then the file put at its end.
  std::memset(acFName, 0, migdisk::kMaxNameField);
  long start = dos::tell(iFHIn);
  if (start < 0) return 0;
  uint8_t bytes[migdisk::kMaxTrackingHeader];
  size_t got = 0;
  while (got < sizeof bytes) {
    int n = dos::read(iFHIn, bytes + got, static_cast<unsigned>(sizeof bytes - got));
    if (n < 0) return 0;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  migdisk::TrackingHeader h;
  const bool whole = migdisk::DecodeTrackingHeader({bytes, got}, fFirstTime != 0, &h);
  std::memcpy(acFName, h.name.data(), h.name.size());  // at most 12: a NUL stays after it
  if (!whole) return 0;
  const int size = h.size;
  errno = 0;
  if (dos::lseek(iFHIn, start + size, SEEK_SET) != start + size) return 0;
  return size;
}

static_assert(kCopyHeadroom >= migdisk::kMaxHeadBytes + migdisk::kTrailerSize);

std::unique_ptr<uint8_t[]> NewCopyBuffer(unsigned* size) {
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kLargeBuffer + kCopyHeadroom]);
  *size = kLargeBuffer;
  for (unsigned s = kDesignBuffer; !buf && s >= kMinBuffer; s -= kMinBuffer) {
    buf.reset(new (std::nothrow) uint8_t[s + kCopyHeadroom]);
    *size = s;
  }
  return buf;
}

unsigned CopyChunk(int64_t medium_size, unsigned buffer) {
  return medium_size > kLargeMedium ? buffer : std::min(buffer, kDesignBuffer);
}
