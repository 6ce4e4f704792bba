// Writing a file to the migration disks (see migwrite.h). What it keeps true:
//  * space leaves the map extent by extent, and an extent enters the file's table only once
//    the map has let it go, so giving the table back never offers a byte twice;
//  * every transfer is whole: a short read of the source, a short write or a failed commit
//    or close of the diskette's file is a failure, as is a source that changes length;
//  * read-after-write checks what the medium holds (the cache is written out and dropped
//    first) against the chunk's CRC, each chunk written at most three times;
//  * the records are added only after the diskette's file is durable (in a grouped run:
//    after it is written; the run commits both before it deletes an original), and on any failure
//    the records added are removed and the space of the extents whose records are gone is
//    given back.
#include "migration/migwrite.h"

#include <fcntl.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/dbtalk.h"
#include "migration/filedesc.h"
#include "migration/layout.h"
#include "migration/migdisk.h"
#include "migration/placement.h"
#include "catalog/schema.h"
#include "migration/spacemap.h"
#include "platform/bytes.h"
#include "platform/dos/dos.h"
#include "shell/config.h"
#include "shell/dates.h"
#include "shell/globals.h"
#include "shell/prompts.h"
#include "shell/textwin/textwin.h"

long lMigratedBytes = 0;
long lHoldTaggedBytes = 0;
char fAskForDesc = 0;
char fGroupedDurability = 0;

namespace {

constexpr int kMaxWrites = 3;

// One chunk written in the current extent, for reading it back.
struct Chunk {
  long out;       // offset in the migration disk file
  long in;        // offset in the source
  unsigned len;
  uint32_t before, after;  // the file's CRC register before and after the chunk
};

struct Migration {
  rCatFileType rec{};
  std::array<rDiskMapType, migdisk::kMaxExtents + 1> map{};
  int extent = 0;  // entries of map in use
  int in = -1, out = -1;
  std::unique_ptr<uint8_t[]> buf;
  std::unique_ptr<uint8_t[]> check;  // the source again, beside what the medium gave back
  unsigned max_buf = 0;
  uint32_t crc = crc::kInit;
  long size = 0;
  long remaining = 0;
  std::string name;  // full DOS path of the source, for messages
};

// In a grouped run the diskette's file stays open from one file to the next while its
// diskette stays in the drive, so the next file there needs no walk, open and close of
// it: kept, and the disk key of its diskette. Every DOS call on it still checks that the
// diskette in the drive is the one it was opened on.
int g_kept = -1;
char g_kept_key[8] = "";

void close_files(Migration& m) {
  ReleaseMigDisk();  // a failure keeps nothing open
  if (m.in >= 0) dos::close(m.in);
  if (m.out >= 0) dos::close(m.out);
  m.in = m.out = -1;
  m.buf.reset();
  m.check.reset();
}

// Gives the space of the table back and makes the map durable; a failure loses space only.
void give_back(const rDiskMapType* table) {
  KDB_errno = ReclaimSpaceMap(table);
  if (KDB_errno == kdb::kOk) KDB_errno = DbFlush();
  if (KDB_errno != kdb::kOk) ReportKDBError();
}

// Abort: nothing is recorded and the space taken comes back. With dos_failure the DOS
// error in errno is reported first. Bytes already on the diskettes stay there unreferenced.
char abort_file(Migration& m, bool dos_failure) {
  int e = errno;
  close_files(m);
  if (dos_failure) {
    DOS_errno = e != 0 ? e : EIO;
    ReportDOSError();
  }
  give_back(m.map.data());
  return 0;
}

char refuse(Migration& m, const std::string& why) {
  close_files(m);
  AttentionBeep();
  VerifyCR(why.c_str());
  give_back(m.map.data());
  return 0;
}

// Reads up to n bytes (fewer only at the end of the file); -1 on failure.
long read_up_to(int h, uint8_t* p, unsigned n) {
  unsigned done = 0;
  while (done < n) {
    int r = dos::read(h, p + done, n - done);
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<unsigned>(r);
  }
  return done;
}

bool seek_to(int h, long pos) { return dos::lseek(h, pos, SEEK_SET) == pos; }

// Commits and closes the diskette's file: its bytes are on the medium when this is true.
// In a grouped run the commit is left to the run's durability point, unless the diskette
// is about to leave the drive: then every deferred file is committed now, while its
// medium is still there.
bool finish_medium(Migration& m, bool leaving_disk) {
  bool ok = true;
  if (!leaving_disk && fGroupedDurability && m.out >= 0) {
    // Kept for the next file; the run releases it before it commits.
    const bool released = ReleaseMigDisk();
    g_kept = m.out;
    std::memcpy(g_kept_key, acDiskKeyLoaded, sizeof g_kept_key);
    m.out = -1;
    return released;
  }
  if (leaving_disk && !ReleaseMigDisk()) ok = false;
  if (m.out >= 0) {
    ok = fGroupedDurability || dos::commit(m.out) == 0;
    int e = errno;
    if (dos::close(m.out) != 0) ok = false;
    else errno = e;
    m.out = -1;
  }
  if (ok && fGroupedDurability && leaving_disk) ok = dos::commit_deferred() == 0;
  return ok;
}

// Esc during the copy, confirmed: the file is given up.
bool user_aborts() {
  if (!kbmhit()) return false;
  unsigned k = getxch();
  kbclear();
  return (k & 0xFF) == 27 && VerifyYN(0, "Abort this file migration ?");
}

std::string changed_length(const Migration& m) {
  return m.name + "\nchanged its length while it was copied.\nIt was not migrated.";
}

// Reads every chunk of the extent back from the medium and checks it against the CRC the
// chunk was written with, writing again what differs, at most three writes a chunk. A
// chunk is written again from the source, read anew: a source that no longer holds the
// bytes its CRC was taken from gives the file up. 1 verified; 0 after an abort (the file
// is given up and everything reported).
char verify_extent(Migration& m, const std::vector<Chunk>& chunks) {
  bool drop_cache = true;
  bool source_moved = false;
  const long data_end = chunks.empty() ? 0 : chunks.back().out + static_cast<long>(chunks.back().len);
  for (const Chunk& c : chunks) {
    for (int writes = 1;; ++writes) {
      if (!seek_to(m.out, c.out)) return abort_file(m, true);
      // The first read after a write writes out and drops the cached pages from this chunk
      // to the extent's last, so this read and the ones after it come from the medium.
      int got = drop_cache ? dos::readback(m.out, m.buf.get(), c.len, static_cast<unsigned long>(data_end - c.out))
                           : dos::read(m.out, m.buf.get(), c.len);
      drop_cache = false;
      if (got < 0) return abort_file(m, true);
      if (static_cast<unsigned>(got) == c.len && crc::crc32(c.before, {m.buf.get(), c.len}) == c.after) break;
      if (writes >= kMaxWrites) {
        char key[8];
        std::memcpy(key, m.map[static_cast<size_t>(m.extent)].acDiskKey, sizeof key);
        close_files(m);
        give_back(m.map.data());
        KDB_errno = DeleteSpaceMap(key);
        if (KDB_errno == kdb::kOk) KDB_errno = DbFlush();
        if (KDB_errno != kdb::kOk) ReportKDBError();
        AttentionBeep();
        VerifyCR(
            "Three attempts to write to floppy have all failed the\n read-after-write 32 bit CRC "
            "verification. This floppy cannot\n be trusted; all remaining space has been "
            "unallocated although\n any previous files on this disk may still exist.");
        return 0;
      }
      if (!m.check) m.check.reset(new (std::nothrow) uint8_t[m.max_buf]);
      if (!m.check) {
        errno = ENOMEM;
        return abort_file(m, true);
      }
      source_moved = true;
      if (!seek_to(m.in, c.in)) return abort_file(m, true);
      long n = read_up_to(m.in, m.check.get(), c.len);
      if (n < 0) return abort_file(m, true);
      if (n != c.len || crc::crc32(c.before, {m.check.get(), c.len}) != c.after) return refuse(m, changed_length(m));
      if (!seek_to(m.out, c.out) || dos::write_whole(m.out, m.check.get(), c.len) != 0)
        return abort_file(m, true);
      drop_cache = true;
    }
  }
  if (source_moved && !seek_to(m.in, m.size - m.remaining)) return abort_file(m, true);
  return 1;
}

// Adds the file's records; on a failure removes them again and gives back the space of
// the extents whose records are gone. 1 when recorded and durable.
char record_file(Migration& m) {
  kdb::currency_index file_at{};
  std::array<kdb::currency_index, migdisk::kMaxExtents> map_at{};
  std::array<int, migdisk::kMaxExtents> map_state{};  // 0 not added, 1 added, 2 connected
  int file_state = 0;
  KDB_errno = DbRecordAdd("rCatFile", &m.rec);
  if (KDB_errno == kdb::kOk) {
    file_state = 1;
    KDB_errno = DbRecordGetCurrency("rCatFile", &file_at);
  }
  if (KDB_errno == kdb::kOk) {
    KDB_errno = DbSetAdd("rCatalog", "rCatFile");
    if (KDB_errno == kdb::kOk) file_state = 2;
  }
  for (int i = 0; KDB_errno == kdb::kOk && i < m.extent; ++i) {
    rDiskMap = m.map[static_cast<size_t>(i)];
    KDB_errno = DbRecordAdd("rDiskMap", &rDiskMap);
    if (KDB_errno != kdb::kOk) break;
    map_state[static_cast<size_t>(i)] = 1;
    KDB_errno = DbRecordGetCurrency("rDiskMap", &map_at[static_cast<size_t>(i)]);
    if (KDB_errno == kdb::kOk) KDB_errno = DbSetAdd("rCatFile", "rDiskMap");
    if (KDB_errno == kdb::kOk) map_state[static_cast<size_t>(i)] = 2;
  }
  if (KDB_errno == kdb::kOk && !fGroupedDurability) KDB_errno = DbFlush();
  if (KDB_errno == kdb::kOk) {
    rCatalog.lTotalCatBytes += static_cast<uint32_t>(m.size);
    return 1;
  }
  ReportKDBError();
  // Undo, newest first. An extent whose record cannot be removed keeps its space.
  std::array<rDiskMapType, migdisk::kMaxExtents + 1> back{};
  int nback = 0;
  bool file_reached = file_state == 0 || DbRecordUpdCurrency("rCatFile", &file_at) == kdb::kOk;
  for (int i = m.extent - 1; i >= 0; --i) {
    auto& st = map_state[static_cast<size_t>(i)];
    if (st != 0) {
      bool gone = file_reached && DbRecordUpdCurrency("rDiskMap", &map_at[static_cast<size_t>(i)]) == kdb::kOk &&
                  (st < 2 || DbSetDelete("rCatFile", "rDiskMap") == kdb::kOk) &&
                  DbRecordDelete("rDiskMap") == kdb::kOk;
      if (!gone) continue;
    }
    back[static_cast<size_t>(nback++)] = m.map[static_cast<size_t>(i)];
  }
  if (file_state != 0 && file_reached && DbRecordUpdCurrency("rCatFile", &file_at) == kdb::kOk &&
      (file_state < 2 || DbSetDelete("rCatalog", "rCatFile") == kdb::kOk))
    DbRecordDelete("rCatFile");
  MakeCatKey(rCatalog.acCatNum, 0, back[static_cast<size_t>(nback)].acDiskKey);
  give_back(back.data());
  return 0;
}

void copy_text(char* dst, size_t cap, const std::string& s) {
  std::memset(dst, 0, cap);
  std::memcpy(dst, s.data(), std::min(s.size(), cap - 1));
}

}  // namespace

bool ReleaseMigDisk() {
  if (g_kept < 0) return true;
  const int h = g_kept;
  g_kept = -1;
  g_kept_key[0] = '\0';
  return dos::close(h) == 0;
}

int MeterCells(long part, long whole) {
  if (whole <= 0) return part > 0 ? kMeterWidth : 0;
  double n = static_cast<double>(part) / static_cast<double>(whole) * kMeterWidth;
  return std::clamp(static_cast<int>(n), 0, kMeterWidth);
}

void ShowMeter(int row, int cells) {
  std::string bar(static_cast<size_t>(cells), '\xDC');
  wprints(row, 17, 0x7E, bar.c_str());
}


void InitCatFileRec(rCatFileType* pCatFile) { std::memset(pCatFile, 0, sizeof *pCatFile); }

int WriteTrackingInfo(int iFHOut, char fFirstTime, rCatFileType* rNewCatRec) {
  std::vector<uint8_t> header = migdisk::EncodeTrackingHeader(*rNewCatRec, fFirstTime != 0);
  if (dos::write_whole(iFHOut, header.data(), static_cast<unsigned>(header.size())) != 0) {
    DOS_errno = errno;
    ReportDOSError();
    return 0;
  }
  if (fFirstTime) rNewCatRec->fUpdate = 0;
  return migdisk::TrackingHeaderSize(*rNewCatRec, fFirstTime != 0);
}

char AddFileToMIGDisks(const char* pPathFilename) {
  Migration m;
  std::string dots(kMeterWidth, '.');
  wprints(9, 17, 0x71, dots.c_str());
  for (auto& e : m.map) MakeCatKey(rCatalog.acCatNum, 0, e.acDiskKey);
  InitCatFileRec(&m.rec);

  errno = 0;
  if (dos::canonicalize(pPathFilename ? pPathFilename : "", &m.name) != 0 ||
      (m.in = dos::open(m.name.c_str(), O_RDONLY)) < 0) {
    DOS_errno = errno;
    ReportDOSError();
    return 0;
  }
  m.size = dos::filelength(m.in);
  if (m.size < 0) return abort_file(m, true);
  // lFileSize is a signed 32-bit field: a larger file cannot be recorded, so nothing of it
  // is written.
  if (m.size > INT32_MAX) {
    char msg[200];
    std::snprintf(msg, sizeof msg,
                  "%s is %ld bytes long.\nKestrane migrates files of at most %d bytes;\nthis "
                  "file was not migrated.",
                  m.name.c_str(), m.size, INT32_MAX);
    return refuse(m, msg);
  }
  size_t slash = m.name.rfind('\\');
  copy_text(m.rec.acFileName, sizeof m.rec.acFileName, m.name.substr(slash + 1));
  copy_text(m.rec.acOrgPath, sizeof m.rec.acOrgPath, m.name.substr(0, slash + 1));
  m.rec.iFileArchDate = static_cast<uint16_t>(CurrentDateToInt());
  m.rec.iFileArchTime = static_cast<uint16_t>(CurrentTimeToInt());
  m.rec.lFileSize = static_cast<int32_t>(m.size);
  unsigned fdate = 0, ftime = 0;
  if (dos::getftime(m.in, &fdate, &ftime) == 0) {
    m.rec.iFileDate = static_cast<uint16_t>(fdate);
    m.rec.iFileTime = static_cast<uint16_t>(ftime);
  }
  long to_go = lHoldTaggedBytes - m.size - lMigratedBytes;
  wtextattr(0x70);
  wgotoxy(7, 17);
  wclreol();
  wprintf("%lu", static_cast<unsigned long>(std::max(to_go, 0L)));
  m.remaining = m.size;

  m.buf = NewCopyBuffer(&m.max_buf);
  if (!m.buf) {
    close_files(m);
    VerifyCR("Unable to allocate ANY memory for the file copy buffer");
    return 0;
  }
  if (fAskForDesc) QueryFileDesc(rCatalog.acCatName, m.rec.acFileName, m.rec.acFileDescription);

  bool first = true;
  bool continues = false;  // the extent before has ended and the file goes on
  int last_disk = 0;
  rNextDiskInfoType next{};
  while (m.remaining > 0) {
    if (m.extent == migdisk::kMaxExtents)
      return refuse(m, m.name + "\nwould need more than 24 extents on the migration disks.\n"
                                "It was not migrated.");
    KDB_errno = FindAvailDiskSpace(&next);
    if (KDB_errno != kdb::kOk) {
      ReportKDBError();
      return abort_file(m, false);
    }
    int disk = ParseDiskNum(next.acDiskKey);
    if (disk < 0) disk = 0;
    if (continues) {
      int next_disk = disk != 0 ? disk : rCatalog.uNumOfDisks + 1;
      const rDiskMapType& prev = m.map[static_cast<size_t>(m.extent - 1)];
      std::vector<uint8_t> trailer = migdisk::EncodeTrailer(0, static_cast<uint16_t>(next_disk));
      if (!seek_to(m.out, prev.lEndPos - migdisk::kTrailerSize + 1) ||
          dos::write_whole(m.out, trailer.data(), static_cast<unsigned>(trailer.size())) != 0) {
        AttentionBeep();
        VerifyCR("A WRITE error has occured on the floppy disk.\nThis file will not be recorded in the database.");
        return abort_file(m, false);
      }
    }
    if (disk == 0 || strncasecmp(acDiskKeyLoaded, next.acDiskKey, 7) != 0) {
      if (!finish_medium(m, true)) return abort_file(m, true);
      if (disk == 0) {
        if (!CatalogHasRoomForDisk()) return abort_file(m, false);
        AttentionBeep();
        std::string ask = "Please insert a blank disk to be added to this catalog.\nThe new disk number is: " +
                          std::to_string(rCatalog.uNumOfDisks + 1);
        VerifyCR(ask.c_str());
        if (fVerifyESC) return abort_file(m, false);
        for (;;) {
          fVerifyESC = 0;
          if (InitializeNewDisk()) break;
          if (fVerifyESC) return abort_file(m, false);
          BeepNoGo();
          VerifyCR("Attempt unsuccessful.\n<Enter> to retry or <ESC> to quit.");
          if (fVerifyESC) return abort_file(m, false);
        }
        std::memcpy(next.acDiskKey, rCatDisk.acDiskKey, sizeof next.acDiskKey);
        next.lSpaceAvail = rSpaceMap.lLength;
        next.lOffset = rSpaceMap.lOffset;
        disk = ParseDiskNum(next.acDiskKey);
      } else if (!PromptForDisk(disk)) {
        return abort_file(m, false);
      }
    }
    if (m.out < 0 && g_kept >= 0) {
      if (strncasecmp(g_kept_key, next.acDiskKey, 7) == 0) {
        m.out = g_kept;
        g_kept = -1;
      } else if (!ReleaseMigDisk()) {
        return abort_file(m, true);
      }
    }
    if (m.out < 0) {
      std::string path = migdisk::MigFilePath(rCatalog.cMigFloppyId, next.acDiskKey);
      while ((m.out = dos::open(path.c_str(), O_RDWR)) < 0) {
        wperror("Unable to open archive file");
        if (!AskForDisk(disk)) return abort_file(m, false);
      }
    }
    std::memcpy(acDiskKeyLoaded, next.acDiskKey, sizeof acDiskKeyLoaded);
    rDiskMapType& e = m.map[static_cast<size_t>(m.extent)];
    e.lStartPos = next.lOffset;
    if (m.rec.iStartingDisk == 0) m.rec.iStartingDisk = static_cast<int16_t>(disk);
    if (disk != last_disk) m.rec.iNumOfDisks++;
    last_disk = disk;
    if (!seek_to(m.out, e.lStartPos)) return abort_file(m, true);
    const std::vector<uint8_t> header = migdisk::EncodeTrackingHeader(m.rec, first);
    const int h = static_cast<int>(header.size());

    // The fill plan sizes its extents with the same cut.
    const place::ExtentCut cut = place::CutExtent(m.remaining, h, next.lSpaceAvail);
    e.lEndPos = static_cast<int32_t>(int64_t{e.lStartPos} + cut.lLength - 1);
    long data_at = e.lStartPos + h + migdisk::kEndPosSize;
    long data_left = (int64_t{e.lEndPos} - e.lStartPos + 1) - h - migdisk::kExtentOverhead;
    unsigned chunk_max = CopyChunk(rCatDisk.lDiskSize, m.max_buf);
    std::vector<Chunk> chunks;
    // Each write is one call: the extent's head (header and end position) goes out with
    // its first chunk, and the file's trailer with the chunk that ends it, so a small file
    // is a single write. The copy buffer has room for both around a chunk.
    uint8_t* const out = m.buf.get();
    std::memcpy(out, header.data(), header.size());
    bytes::store32(out + h, static_cast<uint32_t>(e.lEndPos));
    unsigned head = static_cast<unsigned>(h) + migdisk::kEndPosSize;
    bool trailer_written = false;
    do {
      unsigned n = static_cast<unsigned>(std::max<long>(0, std::min<long>({chunk_max, data_left, m.remaining})));
      long in_at = m.size - m.remaining;
      long got = read_up_to(m.in, out + head, n);
      if (got < 0) return abort_file(m, true);
      if (got != n) return refuse(m, changed_length(m));
      uint32_t before = m.crc;
      m.crc = crc::crc32(m.crc, {out + head, n});
      ShowMeter(9, MeterCells(m.size - m.remaining + n, m.size) / 2);
      unsigned tail = 0;
      if (n > 0 && n == m.remaining && n == data_left) {
        // The file ends here and its trailer follows the data.
        m.rec.CRC32 = crc::crc32_value(m.crc);
        std::vector<uint8_t> trailer = migdisk::EncodeTrailer(m.rec.CRC32, 0);
        std::memcpy(out + head + n, trailer.data(), trailer.size());
        tail = static_cast<unsigned>(trailer.size());
        trailer_written = true;
      }
      if (dos::write_whole(m.out, out, head + n + tail) != 0) return abort_file(m, true);
      if (head > 0) {
        if (first) m.rec.fUpdate = 0;  // the first header is on the diskette whole
        first = false;
        KDB_errno = UpdateSpaceMap(&e);
        if (KDB_errno != kdb::kOk) {
          ReportKDBError();
          return abort_file(m, false);
        }
        // The map has let the bytes go: from here on they are the file's to give back.
        MakeCatKey(rCatalog.acCatNum, static_cast<unsigned>(disk), e.acDiskKey);
        head = 0;
      }
      if (n == 0) break;
      if (fReadAfterWrite) chunks.push_back({data_at, in_at, n, before, m.crc});
      data_at += n;
      data_left -= n;
      m.remaining -= n;
      lMigratedBytes += n;
      ShowMeter(9, MeterCells(m.size - m.remaining, m.size));
      ShowMeter(10, MeterCells(lMigratedBytes, lHoldTaggedBytes));
      if (user_aborts()) return abort_file(m, false);
    } while (data_left > 0 && m.remaining > 0);
    if (fReadAfterWrite && !verify_extent(m, chunks)) return 0;
    ++m.extent;
    if (m.remaining > 0) {
      continues = true;
      continue;
    }
    if (trailer_written) continue;
    m.rec.CRC32 = crc::crc32_value(m.crc);
    std::vector<uint8_t> trailer = migdisk::EncodeTrailer(m.rec.CRC32, 0);
    if (!seek_to(m.out, e.lEndPos - migdisk::kTrailerSize + 1) ||
        dos::write_whole(m.out, trailer.data(), static_cast<unsigned>(trailer.size())) != 0)
      return abort_file(m, true);
  }
  // The source must end where its length said: a longer one was not copied whole.
  uint8_t extra;
  long more = read_up_to(m.in, &extra, 1);
  if (more < 0) return abort_file(m, true);
  if (more > 0) return refuse(m, changed_length(m));
  if (!finish_medium(m, false)) return abort_file(m, true);
  m.buf.reset();
  dos::close(m.in);
  m.in = -1;
  return record_file(m);
}
