// Reading a file back (see retrieve.h). The steps, in the order that keeps the hard disk
// safe: the catalog's extents are read and the first extent's header is checked on its
// diskette before anything on the hard disk changes; the data go into a scratch copy
// KR<n>.$$$ in the target's folder (the folder named first in the record of restores in
// progress), every extent's header checked first; the copy is closed and its CRC compared;
// and only a verified copy, once durable, takes the target's place in one step, the
// earlier file kept as its backup TMP<n>.$$$ in the drive's root (named in the record
// before it exists) until the copy in its place is durable too. So the target's name holds
// the earlier file or the whole restored one at every instant, and a crash leaves nothing
// the next start does not name. In a grouped run the copies wait as scratch files for the
// run's durability point, which commits them together, puts them in place and only then
// removes their backups.
// A rename or removal whose folder sync failed may still have taken place: the names on
// the drive, looked at afterwards, decide what was done.
#include "migration/retrieve.h"

#include <fcntl.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/ledger.h"
#include "catalog/schema.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migration/layout.h"
#include "migration/migdisk.h"
#include "migration/restorelog.h"
#include "platform/bytes.h"
#include "platform/dos/dos.h"
#include "shell/config.h"
#include "shell/globals.h"
#include "shell/prompts.h"
#include "shell/scope.h"
#include "shell/textwin/textwin.h"

char acTmpBkupName[80] = "";
char fGroupedRestore = 0;
RestoreGrouping gRestoreGrouping;

namespace {

// More extents than any file is written with (24): a longer set is a damaged catalog.
constexpr size_t kMaxExtentsRead = 1000;
constexpr unsigned kMaxBackupNames = 99999;
constexpr unsigned kMaxScratchNames = 999999;

unsigned g_backup_counter = 0;
unsigned g_scratch_counter = 0;

// A verified copy (or a corrupt one the user chose to keep) waiting to take its target's
// place.
struct Placement {
  std::string scratch;  // the copy, KR<n>.$$$ in the target's folder
  std::string target;
  std::string backup;   // the name the earlier file is kept under, once chosen
  bool count = false;   // a verified copy: its retrieval is counted once it is in place
  bool existed = false; // the target was there when the copy was begun
  kdb::currency_index file{};  // its rCatFile
};
std::vector<Placement> g_pending;
unsigned long long g_pending_bytes = 0;
std::chrono::steady_clock::time_point g_group_start = std::chrono::steady_clock::now();

// Whether a path is known to name nothing: a look that failed for another reason than
// absence proves nothing, so the entry counts as still there.
bool gone(const std::string& path) {
  dos::FileStat st{};
  errno = 0;
  return dos::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

void report_dos(int e) {
  DOS_errno = e != 0 ? e : EIO;
  ReportDOSError();
}

std::string name_of(const rCatFileType& r) { return {r.acFileName, strnlen(r.acFileName, sizeof r.acFileName - 1)}; }

// The backup is kept: the user is told where, so it can be renamed back by hand.
void tell_backup_kept(const char* pFilePath) {
  std::string msg = std::string("The earlier ") + pFilePath + " is kept as\n" + acTmpBkupName + ".";
  VerifyCR(msg.c_str());
}

// One file's retrieval: the handles and what has been done to the hard disk so far.
struct Retrieval {
  std::string target;   // canonical DOS path of the target
  std::string dir;      // its directory without the trailing '\' ("" for the current one)
  std::string folder;   // the canonical folder of the target ("C:\DATA", "C:\")
  std::string scratch;  // the copy being written there
  kdb::currency_index file{};  // the rCatFile restored (a point on the way moves the currency)
  std::vector<rDiskMapType> extents;
  std::unique_ptr<uint8_t[]> buf;
  unsigned buf_size = 0;
  int in = -1;          // the migration disk file
  long in_pos = -1;     // its position, when known
  int out = -1;         // the scratch copy
  bool created = false;  // the scratch copy is ours to remove
  bool existed = false;  // the target was there (or waiting for its place) at the start
  uint32_t crc = crc::kInit;
  unsigned long written = 0;  // data bytes of this file copied so far
  long run_before = 0;        // the run's bytes before this file
  long medium_size = 0;       // length of the open migration disk file
  // The extent being copied: where it ends on its medium, and the first of its data
  // bytes, read with its header, waiting in buf.
  long extent_end = 0;
  unsigned held_at = 0, held_len = 0;
};

// The migration disk file a grouped run keeps open from one file to the next on the same
// diskette: one open a diskette, not one a file. Every read through it is checked by the
// DOS layer against the diskette it was opened on, so another diskette in the drive is an
// invalid disk change, never bytes from the wrong one. It is closed before the run asks
// for another diskette, on every file that fails, and at the end of the run.
struct KeptDisk {
  int in = -1;
  char key[8] = {};
  long pos = -1;
  long medium_size = 0;
};
KeptDisk g_kept;

void release_kept() {
  if (g_kept.in >= 0) dos::close(g_kept.in);
  g_kept = KeptDisk{};
}

// Removes a scratch copy that will not be put in place.
void drop_scratch(const std::string& scratch) {
  errno = 0;
  if (dos::remove(scratch.c_str()) != 0) {
    int e = errno;
    if (!gone(scratch)) {
      report_dos(e);
      VerifyCR(("The unfinished copy " + scratch + "\nis left on the hard disk.").c_str());
    }
  }
}

void close_in(Retrieval& r) {
  if (r.in >= 0) dos::close(r.in);
  r.in = -1;
  r.in_pos = -1;
}

// The file of the diskette in the drive, for the next file of the run (closed instead when
// no run holds it).
void keep_in(Retrieval& r) {
  if (r.in < 0) return;
  release_kept();
  if (!fGroupedRestore) {
    close_in(r);
    return;
  }
  g_kept.in = r.in;
  std::memcpy(g_kept.key, acDiskKeyLoaded, sizeof g_kept.key);
  g_kept.pos = r.in_pos;
  g_kept.medium_size = r.medium_size;
  r.in = -1;
  r.in_pos = -1;
}

// Leaves the hard disk as it was: the scratch copy goes, the target was never touched.
char undo(Retrieval& r) {
  close_in(r);
  if (r.out >= 0) dos::close(r.out);
  r.out = -1;
  r.buf.reset();
  if (r.created) {
    r.created = false;
    drop_scratch(r.scratch);
  }
  return 0;
}

char fail_dos(Retrieval& r) {
  report_dos(errno);
  return undo(r);
}

char fail_read(Retrieval& r, int e) {
  AttentionBeep();
  VerifyCR("A disk read error has occured on the floppy");
  report_dos(e);
  return undo(r);
}

char fail_damaged(Retrieval& r, const rDiskMapType& e) {
  AttentionBeep();
  char msg[240];
  std::snprintf(msg, sizeof msg,
                "%s on disk %d does not match the catalog.\nThis is a wrong or damaged diskette;\n"
                "the file was not restored.",
                name_of(rCatFile).c_str(), ParseDiskNum(e.acDiskKey));
  VerifyCR(msg);
  return undo(r);
}

// Reads exactly n bytes: 1; 0 at a short read or failure, with errno (EIO for a medium
// that ends before the catalog says it does).
bool read_exact(int h, void* p, unsigned n) {
  errno = 0;
  unsigned done = 0;
  while (done < n) {
    int got = dos::read(h, static_cast<uint8_t*>(p) + done, n - done);
    if (got <= 0) {
      if (got == 0 || errno == 0) errno = EIO;
      return false;
    }
    done += static_cast<unsigned>(got);
  }
  return true;
}

// The extent's diskette in the drive, its file open and the extent's first bytes read: the
// header, checked against the catalog, and as much of the data as one transfer takes,
// left in the buffer (r.held_at, r.held_len) with the file after them. The data length, or
// -1 after the failure was shown and the scratch copy dropped.
long open_extent(Retrieval& r, size_t i) {
  const rDiskMapType& e = r.extents[i];
  char key[8] = {};
  std::memcpy(key, e.acDiskKey, 7);
  int disk = ParseDiskNum(key);
  if (disk <= 0) {
    fail_damaged(r, e);
    return -1;
  }
  r.held_len = 0;
  unsigned got = 0;
  for (bool retried = false;;) {
    if (strncasecmp(key, acDiskKeyLoaded, 7) != 0) {
      close_in(r);
      release_kept();
      // What is verified goes to its place before the user may be kept waiting.
      if (fGroupedRestore) RestorePoint();
      if (!PromptForDisk(disk)) {
        undo(r);
        return -1;
      }
    }
    bool adopted = false;
    if (r.in < 0 && g_kept.in >= 0 && strncasecmp(g_kept.key, key, 7) == 0) {
      // The file the last one was read from, still open.
      r.in = g_kept.in;
      r.in_pos = g_kept.pos;
      r.medium_size = g_kept.medium_size;
      g_kept = KeptDisk{};
      adopted = true;
    }
    if (r.in < 0) {
      release_kept();
      std::string path = migdisk::MigFilePath(rCatalog.cMigFloppyId, key);
      errno = 0;
      r.in = dos::open(path.c_str(), O_RDONLY);
      if (r.in < 0) {
        fail_dos(r);
        return -1;
      }
      r.in_pos = 0;
      // Only now is this diskette known to be the one in the drive.
      std::memcpy(acDiskKeyLoaded, key, sizeof key);
      r.medium_size = dos::filelength(r.in);
      if (r.medium_size < 0) {
        fail_dos(r);
        return -1;
      }
    }
    if (e.lStartPos < migdisk::kExtentArea || e.lEndPos < e.lStartPos || e.lEndPos >= r.medium_size) {
      fail_damaged(r, e);
      return -1;
    }
    errno = 0;
    if (r.in_pos != e.lStartPos) {
      r.in_pos = -1;
      if (dos::lseek(r.in, e.lStartPos, SEEK_SET) != e.lStartPos) {
        fail_dos(r);
        return -1;
      }
      r.in_pos = e.lStartPos;
    }
    // The header, its end position and the data after them in one read, no further than
    // the extent goes (its trailer included, so the next extent may follow without a seek).
    unsigned chunk = std::max<unsigned>(CopyChunk(r.medium_size, r.buf_size), migdisk::kMaxHeadBytes);
    unsigned want = static_cast<unsigned>(std::min<int64_t>(chunk, int64_t{e.lEndPos} - e.lStartPos + 1));
    got = 0;
    errno = 0;
    int n = 1;
    {
      // The first read of a file kept from the last one finds out whether its diskette is
      // still in the drive: another one there (an invalid disk change) is no hardware
      // error to put to the user but a diskette to ask for, so that read raises none.
      bool quiet = adopted;
      dos::CriticalHandler handler = quiet ? dos::set_critical_handler(nullptr) : nullptr;
      auto speak = [&] {
        if (quiet) dos::set_critical_handler(handler);
        quiet = false;
      };
      ScopeExit restore_handler(speak);
      while (got < want && (n = dos::read(r.in, r.buf.get() + got, want - got)) > 0) {
        got += static_cast<unsigned>(n);
        speak();
      }
    }
    r.in_pos = n < 0 ? -1 : r.in_pos + got;
    if (n >= 0) break;
    // The file kept from the last one fails at its first read: most likely another
    // diskette is in the drive. It is asked for again; a fault that was no change of
    // diskette shows at the read of the file opened afresh.
    if (adopted && got == 0 && !retried) {
      retried = true;
      close_in(r);
      acDiskKeyLoaded[0] = '\0';
      continue;
    }
    fail_read(r, errno);
    return -1;
  }
  migdisk::TrackingHeader th;
  if (!migdisk::DecodeTrackingHeader({r.buf.get(), got}, i == 0, &th) || !th.has_end_pos) {
    fail_damaged(r, e);
    return -1;
  }
  const int h = th.size;
  int64_t data = int64_t{e.lEndPos} - e.lStartPos + 1 - h - migdisk::kExtentOverhead;
  unsigned long left = static_cast<unsigned long>(rCatFile.lFileSize) - r.written;
  if (th.name != FieldText(rCatFile.acFileName) || th.lEndPos != e.lEndPos || data < 0 ||
      static_cast<unsigned long>(data) > left) {
    fail_damaged(r, e);
    return -1;
  }
  r.extent_end = e.lEndPos;
  r.held_at = static_cast<unsigned>(h + migdisk::kEndPosSize);
  r.held_len = static_cast<unsigned>(std::min<int64_t>(got - r.held_at, data));
  return static_cast<long>(data);
}

// Esc during the copy, confirmed: the file is given up.
bool user_aborts() {
  if (!kbmhit()) return false;
  unsigned k = getxch();
  return k == key::Esc && VerifyYN(0, "Abort this file retrieval ?");
}

// Copies the data of the extent into the scratch copy, the bytes read with its header
// first: 1, or 0 after the failure was shown and the scratch copy dropped.
char copy_data(Retrieval& r, long data) {
  unsigned chunk_max = CopyChunk(r.medium_size, r.buf_size);
  auto put = [&](const uint8_t* p, unsigned n) {
    r.crc = crc::crc32(r.crc, {p, n});
    r.written += n;
    data -= n;
    ShowRetrievedPercent(static_cast<unsigned long>(r.run_before) + r.written);
    if (dos::write_whole(r.out, p, n) != 0) return fail_dos(r);
    if (user_aborts()) return undo(r);
    return char{1};
  };
  if (r.held_len > 0) {
    unsigned n = r.held_len;
    r.held_len = 0;
    if (!put(r.buf.get() + r.held_at, n)) return 0;
  }
  while (data > 0) {
    unsigned n = static_cast<unsigned>(std::min<long>(data, chunk_max));
    // The last transfer takes the trailer too, when it fits: the file is then at the next
    // extent.
    unsigned want = n;
    long rest = r.in_pos >= 0 ? r.extent_end + 1 - r.in_pos : -1;
    if (rest == data + migdisk::kTrailerSize && rest <= static_cast<long>(chunk_max)) want = static_cast<unsigned>(rest);
    if (!read_exact(r.in, r.buf.get(), want)) {
      r.in_pos = -1;
      return fail_read(r, errno);
    }
    if (r.in_pos >= 0) r.in_pos += want;
    if (!put(r.buf.get(), n)) return 0;
  }
  return 1;
}

// The catalog's extents of the current rCatFile in set order: 1, or 0 after the report.
char read_extents(Retrieval& r) {
  rDiskMapType e{};
  KDB_errno = DbSetGetFirst("rCatFile", "rDiskMap", &e);
  // A file that was empty when it was migrated has no extent.
  if (KDB_errno == kdb::kNotFound && rCatFile.lFileSize == 0) return 1;
  while (KDB_errno == kdb::kOk) {
    if (r.extents.size() == kMaxExtentsRead) {
      KDB_errno = kdb::kIoError;
      break;
    }
    r.extents.push_back(e);
    KDB_errno = DbSetGetNext("rCatFile", "rDiskMap", &e);
  }
  if (KDB_errno == kdb::kEnd) {
    KDB_errno = kdb::kOk;
    if (!r.extents.empty()) rDiskMap = r.extents.back();
    return 1;
  }
  ReportKDBError();
  return 0;
}

// The scratch copy: a fresh KR<n>.$$$ in the target's folder, named in the record first,
// created exclusively (the folder made on the user's word when it is missing): 1, or 0
// after the report.
char create_scratch(Retrieval& r) {
  bool asked = false;
  for (unsigned tries = 0; tries < kMaxScratchNames; ++tries) {
    g_scratch_counter = g_scratch_counter % kMaxScratchNames + 1;
    char name[16];
    std::snprintf(name, sizeof name, "KR%06u.$$$", g_scratch_counter);
    r.scratch = r.folder + (r.folder.back() == '\\' ? "" : "\\") + name;
    RestoreLogFolder(r.folder);
    errno = 0;
    r.out = dos::open(r.scratch.c_str(), O_RDWR | O_CREAT | O_EXCL);
    if (r.out < 0 && errno == ENOENT && !r.dir.empty() && !asked) {
      asked = true;
      AttentionBeep();
      if (!VerifyYN(1, "Directory does not exist.\nCreate it now ?")) {
        errno = ENOENT;
        return fail_dos(r);
      }
      errno = 0;
      if (dos::mkdir(r.dir.c_str()) != 0) return fail_dos(r);
      errno = 0;
      r.out = dos::open(r.scratch.c_str(), O_RDWR | O_CREAT | O_EXCL);
    }
    if (r.out >= 0) {
      r.created = true;
      return 1;
    }
    // A name taken: the next one.
    if (errno == EEXIST || (errno == EACCES && !gone(r.scratch))) continue;
    // A create whose folder sync failed may have left the file: it is ours to remove.
    int e = errno;
    if (!gone(r.scratch)) r.created = true;
    errno = e;
    return fail_dos(r);
  }
  errno = EEXIST;
  return fail_dos(r);
}

// The backup name on the target's drive: its root, "TMP<n>.$$$".
std::string backup_candidate(const std::string& full) {
  g_backup_counter = g_backup_counter % kMaxBackupNames + 1;
  char name[16];
  std::snprintf(name, sizeof name, "TMP%u.$$$", g_backup_counter);
  return full.substr(0, 3) + name;
}

}  // namespace

void ShowRetrievedPercent(unsigned long done) {
  char text[16] = "100.00%";
  if (lTaggedBytes != 0 && done < lTaggedBytes) {
    std::snprintf(text, sizeof text, "%.2f%%", static_cast<double>(done) * 100.0 / static_cast<double>(lTaggedBytes));
    // Rounded up to a full hundred while bytes are still to come: that figure belongs to the end.
    if (std::strcmp(text, "100.00%") == 0) std::snprintf(text, sizeof text, "99.99%%");
  }
  wgotoxy(5, 18);
  wclreol();
  wputs(text);
}

char RenameToBkup(const char* pFilePath) {
  acTmpBkupName[0] = '\0';
  std::string full;
  if (dos::canonicalize(pFilePath, &full) != 0) return 0;
  for (unsigned tries = 0; tries < kMaxBackupNames; ++tries) {
    std::string bk = backup_candidate(full);
    if (FileExists(bk.c_str())) continue;
    errno = 0;
    int rc = dos::rename(full.c_str(), bk.c_str());
    int e = errno;
    bool moved = rc == 0 || (gone(full) && FileExists(bk.c_str()));
    if (moved) {
      std::snprintf(acTmpBkupName, sizeof acTmpBkupName, "%s", bk.c_str());
      return 1;
    }
    // A name taken between the look and the rename: the next one.
    if (e == EACCES && FileExists(bk.c_str())) continue;
    errno = e;
    return 0;
  }
  errno = EEXIST;
  return 0;
}

char RestoreFromBkup(const char* pFilePath) {
  if (acTmpBkupName[0] == '\0') return 1;
  // In one step over whatever has the name now, whose host name stays.
  errno = 0;
  if (dos::replace(acTmpBkupName, pFilePath) < 0) {
    int e = errno;
    bool back = FileExists(pFilePath) && gone(acTmpBkupName);
    report_dos(e);
    if (!back) {
      tell_backup_kept(pFilePath);
      return 0;
    }
  }
  acTmpBkupName[0] = '\0';
  return 1;
}

char DeleteBkup() {
  if (acTmpBkupName[0] == '\0') return 1;
  errno = 0;
  int e = 0;
  if (dos::remove(acTmpBkupName) != 0 && (e = errno, !gone(acTmpBkupName))) {
    report_dos(e);
    std::string msg = std::string("The backup ") + acTmpBkupName + " could not be removed.";
    VerifyCR(msg.c_str());
    return 0;
  }
  acTmpBkupName[0] = '\0';
  return 1;
}

namespace {

// The retrieval of a file now in place is counted: 1, or 0 after the report (the file
// stays restored).
char count_retrieval(const Placement& p) {
  rCatFileType rec{};
  KDB_errno = DbRecordUpdCurrency("rCatFile", &p.file);
  if (KDB_errno == kdb::kOk) KDB_errno = DbRecordGetCurrent("rCatFile", &rec);
  if (KDB_errno == kdb::kOk) {
    rec.iNumTimesRetrieved++;
    KDB_errno = DbRecordUpdate("rCatFile", &rec);
  }
  if (KDB_errno != kdb::kOk) {
    ReportKDBError();
    VerifyCR("Previous error indicates that the file statistics were\nnot updated in the database.");
    return 0;
  }
  return 1;
}

// A backup name on the target's drive that nothing holds now.
std::string fresh_backup(const std::string& target) {
  for (unsigned tries = 0; tries < kMaxBackupNames; ++tries) {
    std::string bk = backup_candidate(target);
    if (gone(bk)) return bk;
  }
  return "";
}

// After a replace that failed: whether it took place all the same (a folder sync that
// failed after the change). The copy is then in its place; as its being there may not
// last, the earlier file stays as its backup, and the user is told.
bool placed_anyway(Placement& p) {
  if (!gone(p.scratch) || gone(p.target)) return false;
  if (!p.backup.empty() && !gone(p.backup)) {
    std::snprintf(acTmpBkupName, sizeof acTmpBkupName, "%s", p.backup.c_str());
    tell_backup_kept(p.target.c_str());
  }
  p.backup.clear();
  return true;
}

// The copy takes the target's place, the earlier file kept as p.backup: 1 (p.backup
// emptied when there was no earlier file, or it is to stay), or 0 after the report, the
// copy dropped and the target as it was.
char place(Placement& p) {
  errno = 0;
  int r = dos::replace(p.scratch.c_str(), p.target.c_str(), p.backup.empty() ? nullptr : p.backup.c_str());
  if (r < 0 && !p.backup.empty()) {
    int e = errno;
    if (placed_anyway(p)) {
      report_dos(e);
      return 1;
    }
    p.backup.clear();
    if (!VerifyYN(0, "Unable to make backup of existing harddrive file.\nContinue restore without making backup file?")) {
      drop_scratch(p.scratch);
      return 0;
    }
    errno = 0;
    r = dos::replace(p.scratch.c_str(), p.target.c_str());
  }
  if (r < 0) {
    int e = errno;
    bool anyway = placed_anyway(p);
    report_dos(e);
    if (anyway) return 1;
    VerifyCR((p.target + "\nwas not restored: its copy could not be put in its place.").c_str());
    drop_scratch(p.scratch);
    return 0;
  }
  if (r == 0) p.backup.clear();
  return 1;
}

// Queues the copy of the current file for its place; in a run without grouping it goes
// there now. 1, or 0 after the report.
char queue_placement(Retrieval& r, bool count) {
  Placement p;
  p.scratch = r.scratch;
  p.target = r.target;
  p.count = count;
  p.existed = r.existed;
  p.file = r.file;
  r.created = false;  // the copy is the placement's now
  g_pending.push_back(std::move(p));
  g_pending_bytes += r.written;
  return fGroupedRestore ? 1 : RestorePoint();
}

}  // namespace

bool RestoreGroupIsFull() {
  const RestoreGrouping& g = gRestoreGrouping;
  std::chrono::duration<double> since = std::chrono::steady_clock::now() - g_group_start;
  return (g_pending.size() >= static_cast<size_t>(g.files) && since.count() >= g.min_seconds) ||
         g_pending_bytes >= g.bytes || since.count() >= g.seconds;
}

void ReleaseRestoreDisk() { release_kept(); }

char RestorePoint() {
  g_pending_bytes = 0;
  g_group_start = std::chrono::steady_clock::now();
  if (g_pending.empty()) return 1;
  std::vector<Placement> due;
  due.swap(g_pending);
  // The copies and their folders on the medium before any takes a place.
  errno = 0;
  if (fGroupedRestore && dos::commit_deferred() != 0) {
    report_dos(errno);
    for (const Placement& p : due) drop_scratch(p.scratch);
    VerifyCR("The restored copies could not be saved to disk:\nthe files since the last point were not restored.");
    return 0;
  }
  // The backups are named in the record before they exist.
  std::vector<std::pair<std::string, std::string>> named;
  for (Placement& p : due) {
    // A target that was there when its copy was begun gets a backup name without being
    // looked at again: should it have gone since, the name is simply never used.
    if (!p.existed && gone(p.target)) continue;
    p.backup = fresh_backup(p.target);
    if (!p.backup.empty()) named.emplace_back(p.backup, p.target);
  }
  RestoreLogBackups(named);
  char ok = 1;
  std::vector<Placement*> placed;
  for (Placement& p : due) {
    if (place(p)) placed.push_back(&p);
    else ok = 0;
  }
  // The copies in their places on the medium before any backup goes.
  errno = 0;
  if (fGroupedRestore && dos::commit_deferred() != 0) {
    report_dos(errno);
    VerifyCR("The restored files could not be saved to disk:\ntheir earlier versions are kept as their backups.");
    for (Placement* p : placed) {
      if (p->backup.empty()) continue;
      std::snprintf(acTmpBkupName, sizeof acTmpBkupName, "%s", p->backup.c_str());
      tell_backup_kept(p->target.c_str());
    }
    return 0;
  }
  for (Placement* p : placed) {
    if (!p->backup.empty()) {
      std::snprintf(acTmpBkupName, sizeof acTmpBkupName, "%s", p->backup.c_str());
      DeleteBkup();
    }
    if (p->count && !count_retrieval(*p)) ok = 0;
  }
  RestoreLogBackups({});
  return ok;
}

char RetrieveFileFromMIGDisk(char* pPathFilename, long lRetrievedBytes) {
  Retrieval r;
  r.run_before = lRetrievedBytes;
  DbRecordGetCurrency("rCatFile", &r.file);
  acTmpBkupName[0] = '\0';
  // On its own, one file is a whole restore: its record goes with it.
  ScopeExit done([] {
    if (!fGroupedRestore) RestoreLogDone();
  });
  // A file that fails leaves no diskette's file open: the next one finds the drive afresh.
  bool restored = false;
  ScopeExit release([&] {
    if (restored) return;
    close_in(r);
    release_kept();
  });
  std::string name = name_of(rCatFile);
  // A stored name is a bare file name: one holding a path would lead out of the folder.
  if (name.find_first_of("\\/:") != std::string::npos || name == "." || name == "..") {
    AttentionBeep();
    VerifyCR((name + "\nin the catalog is not a plain file name;\nthe file was not restored.").c_str());
    return 0;
  }

  // 1. The target: the directory given (a '\' added when it lacks one) and the name.
  size_t given = strnlen(pPathFilename, kTargetPathSize - 1);
  std::string dir(pPathFilename, given);
  if (!dir.empty() && dir.back() != '\\' && dir.back() != ':') dir += '\\';
  std::string path = dir + name;
  std::snprintf(pPathFilename, kTargetPathSize, "%s", path.c_str());
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  r.dir = dir;
  errno = 0;
  if (name.empty() || dos::canonicalize(path, &r.target) != 0) {
    report_dos(name.empty() ? ENOENT : errno);
    return 0;
  }
  r.folder = r.target.substr(0, r.target.rfind('\\'));
  if (r.folder.size() == 2) r.folder += '\\';  // the root, "C:\"

  // 2. An existing file of that name: the question, when it is to be asked.
  dos::FileStat st{};
  bool exists = dos::stat(r.target.c_str(), &st) == 0;
  // A copy of this run waiting for the same place counts as there already.
  for (const Placement& p : g_pending) exists = exists || p.target == r.target;
  r.existed = exists;
  if (exists && (st.attrib & dos::FA_DIREC)) {
    report_dos(EISDIR);
    return 0;
  }
  if (exists && fPromptB4OverWrite) {
    std::string ask = "File " + r.target + " exists on harddrive.\nOverwrite?";
    if (!VerifyYN(1, ask.c_str())) return 0;
  }

  // 3. The catalog's extents, the buffer and the first extent's header: nothing on the
  // hard disk has changed yet.
  if (!read_extents(r)) return 0;
  r.buf = NewCopyBuffer(&r.buf_size);
  if (!r.buf) {
    VerifyCR("Unable to allocate ANY memory for the file copy buffer");
    return 0;
  }
  long data = 0;
  if (!r.extents.empty() && (data = open_extent(r, 0)) < 0) return 0;

  // 4. The scratch copy beside the target, which stays as it is.
  if (!create_scratch(r)) return 0;

  // 5. The data, extent after extent.
  for (size_t i = 0; i < r.extents.size(); ++i) {
    if (i > 0 && (data = open_extent(r, i)) < 0) return 0;
    if (!copy_data(r, data)) return 0;
  }
  keep_in(r);
  r.buf.reset();
  if (r.written != static_cast<unsigned long>(rCatFile.lFileSize)) {
    if (r.extents.empty()) return undo(r);
    return fail_damaged(r, r.extents.back());
  }

  // 6. The copy closed: on the medium now, or, in a grouped run, at its point.
  errno = 0;
  bool durable = fGroupedRestore || dos::commit(r.out) == 0;
  int e = errno;
  int closing = r.out;
  r.out = -1;
  if (dos::close(closing) != 0 && durable) {
    durable = false;
    e = errno;
  }
  if (!durable) {
    errno = e;
    return fail_dos(r);
  }

  // 7. The CRC, before the copy goes anywhere.
  if (crc::crc32_value(r.crc) != rCatFile.CRC32) {
    AttentionBeep();
    std::string msg = name + "\nThis file retrieval has failed 32-bit CRC verification.\n It is likely corrupt.";
    VerifyCR(msg.c_str());
    LedgerNoteCrcFailure(rCatalog.acCatNum, r.extents);
    // The earlier file is still in its place: kept, unasked when the overwrite was
    // unasked too, else as the user says.
    if (exists && (!fPromptB4OverWrite ||
                   VerifyYN(1, "A temporary backup of the harddisk file before the\n failed retrieval still exists. "
                               "Do you wish to restore the backup, or\n stay with the retrieved corrupted file?\nPress "
                               "Y to restore backup; N to stay with corrupted file."))) {
      undo(r);
      return 0;
    }
    queue_placement(r, false);
    return 0;
  }

  // 8. Verified: in its place (now or at the run's point), the retrieval counted there.
  if (!queue_placement(r, true)) return 0;
  if (!fGroupedRestore) rCatFile.iNumTimesRetrieved++;
  restored = true;
  return 1;
}
