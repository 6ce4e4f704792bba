// The migration run (see migrun.h). What it keeps true:
//  * an original is deleted only after a durability point that follows its copy: the
//    writer leaves its commits and flushes to the run (fGroupedDurability), and each point
//    commits every diskette file written since the last one, once, then flushes the
//    catalog's records and statistics once; a crash at any moment leaves every original
//    either on the hard disk or in the catalog;
//  * an original that changed after its copy began (size, modification time or identity)
//    is kept, and the user is told;
//  * a migrated file leaves the tag list whether or not its original is then deleted; a
//    skipped or failed one stays tagged.
#include "migration/migrun.h"


#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "dosfiles/dosstats.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migration/catfiledel.h"
#include "migration/dostagged.h"
#include "migration/migdisk.h"
#include "migration/migwrite.h"
#include "picklist/wpickstr.h"
#include "platform/dos/dos.h"
#include "shell/config.h"
#include "shell/dates.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/hotkeys.h"
#include "shell/prompts.h"
#include "shell/scope.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/winput.h"

MigrationGrouping gMigrationGrouping;

namespace {

constexpr int kValueCol = 17;
constexpr int kPathWidth = 41;

// What an original was when its copy began, to know it is still that file.
struct Original {
  std::string path;  // DOS path
  dos::FileIdentity id;
};

Original look_at(const std::string& path) {
  Original o;
  o.path = path;
  (void)dos::identify(path.c_str(), &o.id);  // not there: not known
  return o;
}

// The run's state between files.
struct Run {
  int win = 0;
  char sDesc[2] = "N";
  char sDelete[2] = "N";
  bool catUpdated = false;     // at least one file migrated
  bool statsFailed = false;    // the statistics could not be stored: said once
  bool flushFailed = false;    // the catalog could not be made durable: nothing is deleted
  std::vector<Original> toDelete;  // migrated originals waiting for the next durability point
  int groupFiles = 0;
  unsigned long long groupBytes = 0;
  std::chrono::steady_clock::time_point groupStart = std::chrono::steady_clock::now();
};

void print_value(int row, const char* text) {
  wtextattr(0x70);
  wgotoxy(row, kValueCol);
  wclreol();
  wprints(row, kValueCol, 0x70, text);
}

void print_number(int row, unsigned long n) {
  char num[24];
  std::snprintf(num, sizeof num, "%lu", n);
  print_value(row, num);
}

bool open_migration_window(Run& r) {
  r.win = wopen(4, 10, 16, 70, BT_DOUBLE, 0x7F, 0x71);
  if (r.win == 0) return false;
  wshadow(0x07);
  wtitle("File Migration", TT_CENTER, 0x7F);
  static const char* const kLabels[] = {
      " Migrating     files to catalog: ", " Total bytes    :", nullptr, " Current file   :", " File size      :",
      nullptr, " Remaining files:", " Remaining bytes:", nullptr, " File progress  :", " Total progress :"};
  for (int row = 0; row < 11; ++row) {
    if (kLabels[row]) wprints(row, 0, 0x71, kLabels[row]);
    else whline(row, 1, 57, BT_SINGLE, 0x78);
  }
  char count[12];
  std::snprintf(count, sizeof count, "%d", iNumOfFilesTagged);
  wprints(0, 11, 0x70, count);
  wprints(0, 33, 0x70, std::string(FieldText(rCatalog.acCatName)).c_str());
  char total[24];
  std::snprintf(total, sizeof total, "%lu", lTaggedBytes);
  wprints(1, kValueCol, 0x70, total);
  wprints(10, kValueCol, 0x71, std::string(40, '.').c_str());
  return true;
}

// The Pre-Migration Options form; false after Esc (or a form that could not be read).
bool ask_options(Run& r) {
  if (wCopen(40, 7, BT_DOUBLE, 0x1E, 0x1E) == 0) {
    ReportCXLError();
    return false;
  }
  AddShadow();
  wtitle("Pre-Migration Options", TT_LEFT, 0x1E);
  wprints(1, 2, 0x1E, "Enter file descriptions       ?:");
  wprints(2, 2, 0x1E, "Delete file(s) after migration?:");
  wprints(3, 2, 0x1E, "   (Yes/No/Prompt on each)");
  wmessage("ESC to abort", WB_BOTTOM, 2, 0x1E);
  // This run's answers start from the configured defaults and never change them.
  r.sDesc[0] = sGDesc[0] == 'Y' ? 'Y' : 'N';
  r.sDelete[0] = sGDelete[0] == 'Y' || sGDelete[0] == 'P' ? sGDelete[0] : 'N';
  whelpush();
  showcur();
  int result = winpbeg(0x1F, 0x0F);
  if (result == 0) result = winpdef(1, 34, r.sDesc, "Y", 'U', 1, nullptr, help::Migration);
  if (result == 0) result = winpdef(2, 34, r.sDelete, "<YNP>", 'U', 1, nullptr, help::Migration);
  if (result == 0) result = winpread();
  hidecur();
  whelpop();
  wclose();
  if (result != 0 && result != W_ESCPRESS) ReportCXLError();
  return result == 0;
}

// Stores the run's statistics so far; false (reported once) when the record cannot be.
bool store_statistics(Run& r) {
  KDB_errno = DbRecordUpdate("rCatalog", &rCatalog);
  if (KDB_errno == kdb::kOk) return true;
  if (!r.statsFailed) {
    ReportKDBError();
    VerifyCR("Due to previous error, not able to update the catalog\nwith statistics of recent migration.");
  }
  r.statsFailed = true;
  return false;
}

void delete_original(const Original& o) {
  errno = 0;
  // Removed only while it is the file whose copy was made, as the removal itself finds it.
  // The folder is not synced: should a crash bring the original back, nothing is lost, as
  // its copy and record are already durable; the user then holds it twice.
  const int r = dos::remove_unsynced_if_same(o.path.c_str(), o.id);
  if (r == 1) return;
  if (r == 0) {
    BeepNoGo();
    VerifyCR((o.path + "\nchanged after its copy began.\nIt is kept on the hard disk.").c_str());
    return;
  }
  if (errno == ENOENT) return;  // gone already, or no longer a plain file: nothing to delete
  int e = errno != 0 ? errno : EIO;
  BeepNoGo();
  VerifyCR((o.path + "\ncould not be deleted: " + std::strerror(e) + ".\nIt stays on the hard disk.").c_str());
}

// A durability point: the diskette files written since the last one committed, the
// statistics stored and the catalog flushed, then the originals waiting for it deleted.
// When the commit or the flush fails they all stay on the hard disk, for the whole run.
void durability_point(Run& r) {
  r.groupFiles = 0;
  r.groupBytes = 0;
  r.groupStart = std::chrono::steady_clock::now();
  // The diskette's file kept open by the writer is closed first, so it is committed too.
  errno = 0;
  const bool released = ReleaseMigDisk();
  const int release_errno = errno;
  if (!released) {
    DOS_errno = release_errno != 0 ? release_errno : EIO;
    ReportDOSError();
  }
  if (released && !r.catUpdated && r.toDelete.empty()) return;
  bool failed = !released;  // its bytes may not be on the medium: nothing is deleted
  errno = 0;
  if (dos::commit_deferred() != 0) {
    DOS_errno = errno != 0 ? errno : EIO;
    ReportDOSError();
    failed = true;
  }
  if (r.catUpdated && !r.statsFailed) store_statistics(r);
  KDB_errno = DbFlush();
  if (KDB_errno != kdb::kOk) {
    ReportKDBError();
    failed = true;
  }
  if (failed) {
    if (!r.toDelete.empty() && !r.flushFailed)
      VerifyCR("The copies or the catalog could not be saved to disk:\nno original file is deleted in this run.");
    r.flushFailed = true;
  }
  std::vector<Original> due;
  due.swap(r.toDelete);
  if (r.flushFailed) return;
  for (const Original& o : due) delete_original(o);
  if (!due.empty()) DisplayDOSStats();  // the drive's free space, once for the group
}

bool group_is_full(const Run& r) {
  const MigrationGrouping& g = gMigrationGrouping;
  std::chrono::duration<double> since = std::chrono::steady_clock::now() - r.groupStart;
  return (r.groupFiles >= g.files && since.count() >= g.min_seconds) || r.groupBytes >= g.bytes ||
         since.count() >= g.seconds;
}

// The catalog's older copy of the file leaves it (HoldCurrency found it). False when the
// file is to be skipped.
bool replace_old_copy(const std::string& path) {
  BeepNoGo();
  std::string ask = "A file named\n" + path + "\nalready exists in this catalog.\nOverwrite?";
  if (!VerifyYN(1, ask.c_str())) return false;
  const int r = DeleteCatalogFile(HoldCurrency, path.substr(path.rfind('\\') + 1).c_str());
  // The older copy's space may be written over next: its deletion is committed first.
  KDB_errno = r == kdb::kOk ? DbFlush() : r;
  if (KDB_errno == kdb::kOk) return true;
  ReportKDBError();
  return false;
}

void migrate_tagged_files(Run& r) {
  fAskForDesc = r.sDesc[0] == 'Y' ? 1 : 0;
  rDosFilesList* pDosFile = pBeginDosFiles;
  acDiskKeyLoaded[0] = '\0';
  int iNumFilesRemaining = iNumOfFilesTagged;
  lMigratedBytes = 0;
  lHoldTaggedBytes = static_cast<long>(lTaggedBytes);
  while (pDosFile) {
    --iNumFilesRemaining;
    wactiv(r.win);
    std::string path(pDosFile->acPathFilename, strnlen(pDosFile->acPathFilename, sizeof pDosFile->acPathFilename));
    print_value(3, path.substr(0, kPathWidth).c_str());
    // What the original is now: its size for the window, and what it must still be when
    // its turn to be deleted comes.
    Original before = look_at(path);
    print_number(4, before.id.known ? static_cast<unsigned long>(before.id.size) : 0);
    print_number(6, static_cast<unsigned long>(iNumFilesRemaining > 0 ? iNumFilesRemaining : 0));

    if (CatFileExists(path.c_str())) {
      if (!replace_old_copy(path)) {
        pDosFile = pDosFile->pNxtFilename;
        continue;
      }
      before = look_at(path);  // the question may have waited long
    }
    if (!AddFileToMIGDisks(path.c_str())) {
      pDosFile = pDosFile->pNxtFilename;
      if (!pDosFile) break;
      if (!VerifyYN(1, "Do you wish to attempt migrating the\nrest of the files?")) break;
      continue;
    }
    r.catUpdated = true;
    ++rCatalog.uNumOfFiles;
    pDosFile = pDosFile->pNxtFilename;
    UntagDosFile(path.c_str());
    bool remove = r.sDelete[0] == 'Y' || (r.sDelete[0] == 'P' && VerifyYN(1, "Delete this file?"));
    if (remove) r.toDelete.push_back(before);
    ++r.groupFiles;
    r.groupBytes += static_cast<unsigned long long>(before.id.known ? before.id.size : 0);
    if (group_is_full(r)) durability_point(r);
  }
  durability_point(r);
}

void finish_catalog(Run& r) {
  if (!r.catUpdated) return;
  ++rCatalog.uNumTimesUpdated;
  rCatalog.iLastUpDate = static_cast<uint16_t>(CurrentDateToInt());
  store_statistics(r);
  KDB_errno = DbFlush();
  if (KDB_errno != kdb::kOk) ReportKDBError();
  int flushed = KDB_errno;
  KDB_errno = DbRecordFindByKey("rCatalog", "acCatName", rCatalog.acCatName);
  if (KDB_errno != kdb::kOk) {
    ReportKDBError();
    fCatalogPicked = 0;
    return;
  }
  if (flushed != kdb::kOk) return;
  KDB_errno = DbFlush();
  if (KDB_errno != kdb::kOk) {
    ReportKDBError();
    return;
  }
  AttentionBeep();
  OpenNotice("File migration complete");
  waitkeyt(55);
  CloseNotice();
}

}  // namespace

void StartMigration() {
  HelpKeyScope keys;
  if (!pBeginDosFiles) {
    AttentionBeep();
    VerifyCR("You do not have any files tagged");
    return;
  }
  Run r;
  if (!open_migration_window(r)) {
    ReportCXLError();
    return;
  }
  {
    ScopeExit close_window([&] {
      wactiv(r.win);
      wclose();
    });
    if (!ask_options(r)) return;
    wactiv(r.win);
    wmessage("ESC to abort", WB_BOTTOM, 2, 0x7F);
    {
      // The run holds the durability points from here; outside it the writer and the DOS
      // layer make each file durable on their own again.
      fGroupedDurability = 1;
      dos::defer_commits(true);
      ScopeExit ungroup([] {
        ReleaseMigDisk();  // closed by the run's last durability point already
        fGroupedDurability = 0;
        dos::defer_commits(false);
      });
      migrate_tagged_files(r);
    }
    finish_catalog(r);
  }
  lDriveTaggedBytes = SumDriveTaggedFiles(iCurDrive > 0 ? '@' + iCurDrive : 0);
  DisplayDOSStats();
  if (winPickStr != 0) kbput(key::Refresh);
}
