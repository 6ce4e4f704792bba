// The disk header refresh (diskheaders.h). One walk over the files finds the changed ones
// and groups them by the diskette of their first extent. A header is rewritten only over
// the header it replaces (same name, same length, so nothing after it moves), the
// diskette's file is committed, and only then are the records' flags cleared.
#include "migration/diskheaders.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/catint.h"
#include "engine/dbtalk.h"
#include "migration/layout.h"
#include "migration/migdisk.h"
#include "migration/migwrite.h"
#include "platform/dos/dos.h"
#include "shell/globals.h"
#include "shell/prompts.h"
#include "shell/scope.h"
#include "shell/textwin/textwin.h"

namespace {

// A changed file: where its record is and where its first extent starts.
struct Changed {
  kdb::currency_index file;
  int32_t lStartPos;
};
using ByDisk = std::map<unsigned, std::vector<Changed>>;

bool report_kdb(int r) {
  KDB_errno = r;
  ReportKDBError();
  return false;
}

void report_dos() {
  DOS_errno = errno;
  ReportDOSError();
}

void notice_print(const char* text) {
  if (pNotice == nullptr || pNotice->winNotice == 0 || wactiv(pNotice->winNotice) != 0) return;
  wputs(text);
}

// The disk number of a first extent on one of the current catalog's diskettes, else 0.
unsigned CatalogDiskOf(const rDiskMapType& e) {
  const int d = ParseDiskNum(e.acDiskKey);
  const unsigned last = std::min<unsigned>(rCatalog.uNumOfDisks, kMaxCatalogs);
  if (d < 1 || static_cast<unsigned>(d) > last) return 0;
  char key[8];
  MakeCatKey(rCatalog.acCatNum, static_cast<unsigned>(d), key);
  return std::memcmp(key, e.acDiskKey, 7) == 0 ? static_cast<unsigned>(d) : 0;
}

// Every changed file of the current catalog that has an extent, by diskette, each
// diskette's files in name order. False after a reported failure.
bool CollectChanged(ByDisk& disks) {
  rCatFileType f{};
  int r = DbRecordGetFirst("rCatFile", "acFileName", &f);
  for (; r == kdb::kOk; r = DbRecordGetNext("rCatFile", "acFileName", &f)) {
    if (f.fUpdate != 1) continue;
    rDiskMapType e{};
    int q = DbSetGetFirst("rCatFile", "rDiskMap", &e);
    // A file that was empty when migrated has no extent and so no header.
    if (q == kdb::kNotFound) continue;
    if (q != kdb::kOk) return report_kdb(q);
    const unsigned d = CatalogDiskOf(e);
    if (d == 0) continue;
    Changed c{{}, e.lStartPos};
    if ((q = DbRecordGetCurrency("rCatFile", &c.file)) != kdb::kOk) return report_kdb(q);
    disks[d].push_back(c);
  }
  if (r != kdb::kEnd && r != kdb::kNotFound) return report_kdb(r);
  return true;
}

bool seek_to(int fd, int32_t pos) {
  if (dos::lseek(fd, pos, SEEK_SET) == pos) return true;
  if (errno == 0) errno = EIO;
  report_dos();
  return false;
}

void ReportDamaged(unsigned d, const rCatFileType& rec) {
  char msg[200];
  std::snprintf(msg, sizeof msg,
                "Disk #%u of this catalog appears damaged:\nthe header of %.12s is not where the "
                "catalog\nrecords it. This diskette was left as it is.",
                d, rec.acFileName);
  AttentionBeep();
  VerifyCR(msg);
}

// Rewrites the first headers of the diskette's changed files; the flags of those written
// are cleared once the diskette's file is durable.
void RefreshDiskette(unsigned d, const std::vector<Changed>& files) {
  char key[8];
  MakeCatKey(rCatalog.acCatNum, d, key);
  const std::string path = migdisk::MigFilePath(rCatalog.cMigFloppyId, key);
  errno = 0;
  const int fd = dos::open(path.c_str(), O_RDWR);
  if (fd < 0) return report_dos();
  std::memcpy(acDiskKeyLoaded, key, sizeof acDiskKeyLoaded);
  ScopeExit close_file([fd] { dos::close(fd); });

  std::vector<std::pair<kdb::currency_index, rCatFileType>> written;
  for (const Changed& c : files) {
    rCatFileType rec{};
    int r = DbRecordUpdCurrency("rCatFile", &c.file);
    if (r == kdb::kOk) r = DbRecordGetCurrent("rCatFile", &rec);
    if (r != kdb::kOk) {
      report_kdb(r);
      break;
    }
    errno = 0;
    if (!seek_to(fd, c.lStartPos)) break;
    char acFName[13];
    const int old = ReadMigFileDiskHeader(fd, 1, acFName);
    if (old == 0 || FieldText(rec.acFileName) != acFName || old != migdisk::TrackingHeaderSize(rec, true)) {
      ReportDamaged(d, rec);
      break;
    }
    if (!seek_to(fd, c.lStartPos) || WriteTrackingInfo(fd, 1, &rec) == 0) break;
    written.emplace_back(c.file, rec);
  }
  if (written.empty()) return;
  errno = 0;
  if (dos::commit(fd) != 0) return report_dos();
  for (auto& [file, rec] : written) {
    // The header is already current: a flag that stays set only costs a rewrite later.
    if (DbRecordUpdCurrency("rCatFile", &file) == kdb::kOk) DbRecordUpdate("rCatFile", &rec);
  }
  FlushCatalog();
}

}  // namespace

void UpdateDiskHeaders() {
  if (!fCatalogPicked) DoPickCatalog();
  if (!fCatalogPicked) return;
  OpenNotice("Updating disk file headers.\n\n");
  ScopeExit close_notice([] { CloseNotice(); });
  if (pNotice != nullptr && pNotice->winNotice != 0 && wactiv(pNotice->winNotice) == 0) wgotoxy(0, 0);
  notice_print("\n     Please wait ... ");

  ByDisk disks;
  if (!CollectChanged(disks)) return;
  for (const auto& [d, files] : disks) {
    if (!PromptForDisk(static_cast<int>(d))) return;
    RefreshDiskette(d, files);
  }
  AttentionBeep();
  notice_print("done!");
  waitkeyt(55);
}
