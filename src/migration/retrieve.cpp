// Reading a file back (see retrieve.h). The steps, in the order that keeps the hard disk
// safe: the catalog's extents are read and the first extent's header is checked on its
// diskette before the target is touched; then an existing target is renamed to its
// backup, the target created, every extent's data copied (its header checked first), the
// target committed and closed, the CRC compared, and only then the backup removed.
// A rename or removal whose folder sync failed may still have taken place: the names on
// the drive, looked at afterwards, decide what was done.
#include "migration/retrieve.h"

#include <fcntl.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalog/ledger.h"
#include "catalog/schema.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migration/layout.h"
#include "migration/migdisk.h"
#include "platform/bytes.h"
#include "platform/dos/dos.h"
#include "shell/config.h"
#include "shell/globals.h"
#include "shell/prompts.h"
#include "shell/textwin/textwin.h"

char acTmpBkupName[80] = "";

namespace {

// More extents than any file is written with (24): a longer set is a damaged catalog.
constexpr size_t kMaxExtentsRead = 1000;
constexpr unsigned kMaxBackupNames = 99999;

unsigned g_backup_counter = 0;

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
  std::vector<rDiskMapType> extents;
  std::unique_ptr<uint8_t[]> buf;
  unsigned buf_size = 0;
  int in = -1;          // the migration disk file
  int out = -1;         // the target
  bool created = false;  // the target file is ours to remove
  bool backup = false;
  uint32_t crc = crc::kInit;
  unsigned long written = 0;  // data bytes of this file copied so far
  long run_before = 0;        // the run's bytes before this file
  long medium_size = 0;       // length of the open migration disk file
};

void close_in(Retrieval& r) {
  if (r.in >= 0) dos::close(r.in);
  r.in = -1;
}

// Puts the hard disk back as it was: the backup under the target's name, or no target.
char undo(Retrieval& r) {
  close_in(r);
  if (r.out >= 0) dos::close(r.out);
  r.out = -1;
  r.buf.reset();
  if (r.backup) {
    r.backup = false;
    RestoreFromBkup(r.target.c_str());
  } else if (r.created) {
    r.created = false;
    if (dos::remove(r.target.c_str()) != 0) {
      int e = errno;
      if (!gone(r.target)) report_dos(e);
    }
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

// The extent's diskette in the drive, its file open, positioned at the extent's data with
// the header checked against the catalog: the data length, or -1 after the failure was
// shown and the hard disk put back.
long open_extent(Retrieval& r, size_t i) {
  const rDiskMapType& e = r.extents[i];
  char key[8] = {};
  std::memcpy(key, e.acDiskKey, 7);
  int disk = ParseDiskNum(key);
  if (disk <= 0) {
    fail_damaged(r, e);
    return -1;
  }
  if (strncasecmp(key, acDiskKeyLoaded, 7) != 0) {
    close_in(r);
    if (!PromptForDisk(disk)) {
      undo(r);
      return -1;
    }
  }
  if (r.in < 0) {
    std::string path = migdisk::MigFilePath(rCatalog.cMigFloppyId, key);
    errno = 0;
    r.in = dos::open(path.c_str(), O_RDONLY);
    if (r.in < 0) {
      fail_dos(r);
      return -1;
    }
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
  if (dos::lseek(r.in, e.lStartPos, SEEK_SET) != e.lStartPos) {
    fail_dos(r);
    return -1;
  }
  char name[13];
  errno = 0;
  int h = ReadMigFileDiskHeader(r.in, i == 0 ? 1 : 0, name);
  if (h == 0) {
    if (errno != 0) fail_read(r, errno);
    else fail_damaged(r, e);
    return -1;
  }
  uint8_t end[migdisk::kEndPosSize];
  if (!read_exact(r.in, end, sizeof end)) {
    fail_read(r, errno);
    return -1;
  }
  int64_t data = int64_t{e.lEndPos} - e.lStartPos + 1 - h - migdisk::kExtentOverhead;
  unsigned long left = static_cast<unsigned long>(rCatFile.lFileSize) - r.written;
  if (std::strncmp(name, rCatFile.acFileName, sizeof name) != 0 ||
      static_cast<int32_t>(bytes::load32(end)) != e.lEndPos || data < 0 ||
      static_cast<unsigned long>(data) > left) {
    fail_damaged(r, e);
    return -1;
  }
  return static_cast<long>(data);
}

// Esc during the copy, confirmed: the file is given up.
bool user_aborts() {
  if (!kbmhit()) return false;
  unsigned k = getxch();
  return k == key::Esc && VerifyYN(0, "Abort this file retrieval ?");
}

// Copies the data of the extent at the file's position into the target: 1, or 0 after
// the failure was shown and the hard disk put back.
char copy_data(Retrieval& r, long data) {
  unsigned chunk_max = CopyChunk(r.medium_size, r.buf_size);
  while (data > 0) {
    unsigned n = static_cast<unsigned>(std::min<long>(data, chunk_max));
    if (!read_exact(r.in, r.buf.get(), n)) return fail_read(r, errno);
    r.crc = crc::crc32(r.crc, {r.buf.get(), n});
    r.written += n;
    data -= n;
    ShowRetrievedPercent(static_cast<unsigned long>(r.run_before) + r.written);
    if (dos::write_whole(r.out, r.buf.get(), n) != 0) return fail_dos(r);
    if (user_aborts()) return undo(r);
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

// Creates the target, never over a file it has not taken a backup of unless the user
// agreed: 1, or 0 after the report (the backup back).
char create_target(Retrieval& r, bool overwrite) {
  int flags = O_RDWR | O_CREAT | (overwrite ? O_TRUNC : O_EXCL);
  errno = 0;
  r.out = dos::open(r.target.c_str(), flags);
  if (r.out < 0 && errno == ENOENT && !r.dir.empty()) {
    AttentionBeep();
    if (VerifyYN(1, "Directory does not exist.\nCreate it now ?")) {
      errno = 0;
      if (dos::mkdir(r.dir.c_str()) == 0) {
        errno = 0;
        r.out = dos::open(r.target.c_str(), flags);
      }
    } else {
      errno = ENOENT;
    }
  }
  if (r.out < 0) {
    // A create whose folder sync failed may have left the file: it is ours to remove,
    // unless the name was somebody else's all along.
    int e = errno;
    if (!overwrite && e != EEXIST && !gone(r.target)) r.created = true;
    errno = e;
    return fail_dos(r);
  }
  r.created = true;
  return 1;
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
  unsigned long long hundredths = 10000;
  if (lTaggedBytes != 0) {
    hundredths = static_cast<unsigned long long>(done) * 10000ULL / lTaggedBytes;
    if (hundredths > 10000) hundredths = 10000;
  }
  wgotoxy(5, 18);
  wclreol();
  wprintf("%llu.%02llu%%", hundredths / 100, hundredths % 100);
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
  errno = 0;
  if (!gone(pFilePath) && dos::remove(pFilePath) != 0) {
    int e = errno;
    if (!gone(pFilePath)) {
      report_dos(e);
      tell_backup_kept(pFilePath);
      return 0;
    }
  }
  errno = 0;
  if (dos::rename(acTmpBkupName, pFilePath) != 0) {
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

char RetrieveFileFromMIGDisk(char* pPathFilename, long lRetrievedBytes) {
  Retrieval r;
  r.run_before = lRetrievedBytes;
  acTmpBkupName[0] = '\0';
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

  // 2. An existing file of that name: the question, when it is to be asked.
  dos::FileStat st{};
  bool exists = dos::stat(r.target.c_str(), &st) == 0;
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

  // 4. The backup, then the target.
  bool overwrite = false;
  if (exists) {
    if (RenameToBkup(r.target.c_str())) {
      r.backup = true;
    } else if (!VerifyYN(0, "Unable to make backup of existing harddrive file.\nContinue restore without making backup file?")) {
      return undo(r);
    } else {
      overwrite = true;
    }
  }
  if (!create_target(r, overwrite)) return 0;

  // 5. The data, extent after extent.
  for (size_t i = 0; i < r.extents.size(); ++i) {
    if (i > 0 && (data = open_extent(r, i)) < 0) return 0;
    if (!copy_data(r, data)) return 0;
  }
  close_in(r);
  r.buf.reset();
  if (r.written != static_cast<unsigned long>(rCatFile.lFileSize)) {
    if (r.extents.empty()) return undo(r);
    return fail_damaged(r, r.extents.back());
  }

  // 6. The target on the medium before anything is decided on it.
  errno = 0;
  bool durable = dos::commit(r.out) == 0;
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

  // 7. The CRC.
  if (crc::crc32_value(r.crc) != rCatFile.CRC32) {
    AttentionBeep();
    std::string msg = name + "\nThis file retrieval has failed 32-bit CRC verification.\n It is likely corrupt.";
    VerifyCR(msg.c_str());
    LedgerNoteCrcFailure(rCatalog.acCatNum, r.extents);
    if (r.backup) {
      // Taken without a question, the backup comes back without one.
      if (!fPromptB4OverWrite ||
          VerifyYN(1, "A temporary backup of the harddisk file before the\n failed retrieval still exists. Do you "
                      "wish to restore the backup, or\n stay with the retrieved corrupted file?\nPress Y to "
                      "restore backup; N to stay with corrupted file."))
        RestoreFromBkup(r.target.c_str());
      else
        DeleteBkup();
    }
    return 0;
  }

  // 8. Verified and durable: the backup goes, the retrieval is counted.
  if (r.backup) DeleteBkup();
  rCatFile.iNumTimesRetrieved++;
  KDB_errno = DbRecordUpdate("rCatFile", &rCatFile);
  if (KDB_errno != kdb::kOk) {
    ReportKDBError();
    VerifyCR("Previous error indicates that the file statistics were\nnot updated in the database.");
    return 0;
  }
  return 1;
}
