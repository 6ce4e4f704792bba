// The check of one diskette (verify.h). Notes on the design:
//  1. Only reads. The migration disk file is opened read-only; the engine is asked only for
//     records; no global record buffer of the program is touched.
//  2. One pass. The diskette's objects are sorted by offset and each extent is read once,
//     front to back, in chunks; the first read drops the file's cached pages, so what is
//     judged is what the medium gives.
//  3. Pieces, not files. Each extent's data get a CRC of their own; a file's CRC is the
//     pieces combined in data order, so the order in which its diskettes come does not
//     matter and no data are kept between diskettes.
//  4. Every byte from the diskette is read into memory and decoded through layout.h; a
//     wrong value is a fault to report, never a length to trust.
#include "migration/verify.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "catalog/catalog.h"
#include "engine/dbtalk.h"
#include "migration/layout.h"
#include "migration/migdisk.h"
#include "platform/bytes.h"
#include "platform/dos/dos.h"
#include "platform/dosdate.h"
#include "shell/globals.h"
#include "shell/prompts.h"

namespace {

// More extents than any file is written with (24), as the restore allows.
constexpr size_t kMaxExtentsRead = 1000;
constexpr size_t kMaxFreeExtentsRead = 200000;

using State = VerifyFile::PieceState;

std::string kdb_problem(int r, const char* what) {
  KDB_errno = r;
  return std::string("cannot read ") + what + " from the catalog: " + kdberrmsg();
}

// Text from a diskette or the catalog goes to a terminal without its control bytes.
std::string printable(std::string_view t) {
  std::string s(t);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  return s;
}

std::string range(int64_t s, int64_t e) { return std::to_string(s) + "-" + std::to_string(e); }

// An object of the diskette: an extent of a file, or a free extent.
struct Object {
  int64_t start, end;
  size_t file = 0, extent = 0;
  bool free = false;
};

// Marks a piece bad (or unreadable) with its first fault, on disk d.
void fault(VerifyFile& f, size_t extent, State s, unsigned d, const std::string& what) {
  VerifyFile::Piece& p = f.pieces[extent];
  if (p.state == State::kBad || p.state == State::kIoError) {
    if (s == State::kIoError) p.state = s;
    return;
  }
  p.state = s;
  if (f.what.empty())
    f.what = "disk " + std::to_string(d) + ", extent " + range(f.extents[extent].lStartPos, f.extents[extent].lEndPos) +
             ": " + what;
}

// Reads exactly n bytes at the file's position: n; fewer at the end of the file; -1 with
// errno on a read error.
long read_some(int h, uint8_t* p, unsigned n, bool* first) {
  unsigned done = 0;
  while (done < n) {
    errno = 0;
    int got = *first ? dos::readback(h, p + done, n - done) : dos::read(h, p + done, n - done);
    *first = false;
    if (got < 0) {
      if (errno == 0) errno = EIO;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<unsigned>(got);
  }
  return done;
}

// The disk number the key names when it is one of the catalog's, else 0.
unsigned disk_of(const char* acCatNum, const char* acDiskKey) {
  if (std::strncmp(acDiskKey, acCatNum, 3) != 0) return 0;
  const int d = ParseDiskNum(acDiskKey);
  return d > 0 ? static_cast<unsigned>(d) : 0;
}

bool is_done(const VerifyRun& run, unsigned d) { return d < run.done.size() && run.done[d]; }
bool planned(const VerifyRun& run, unsigned d) {
  return std::find(run.plan.begin(), run.plan.end(), d) != run.plan.end();
}

// Judges the file when it can be: at once after a fault, else once each of its planned
// diskettes is done. True when it was judged now.
bool judge(VerifyRun& run, VerifyFile& f, bool at_end) {
  if (f.judged) return false;
  bool io = false, bad = false, absent = false, unread_planned = false, unread = false;
  int64_t data = 0;
  for (size_t i = 0; i < f.pieces.size(); ++i) {
    const VerifyFile::Piece& p = f.pieces[i];
    io |= p.state == State::kIoError;
    bad |= p.state == State::kBad;
    absent |= p.state == State::kAbsent;
    if (p.state == State::kUnread) {
      unread = true;
      unread_planned |= planned(run, disk_of(run.catalog.acCatNum, f.extents[i].acDiskKey)) &&
                        !is_done(run, disk_of(run.catalog.acCatNum, f.extents[i].acDiskKey));
    }
    data += p.data;
  }
  if (io) f.verdict = Verdict::kUnreadable;
  else if (bad) f.verdict = Verdict::kDamaged;
  else if (unread_planned && !at_end) return false;
  else if (absent) f.verdict = Verdict::kIncomplete;
  else if (unread) f.verdict = Verdict::kNotChecked;
  else if (data != f.rec.lFileSize) {
    f.verdict = Verdict::kDamaged;
    f.what = "its extents hold " + std::to_string(data) + " data bytes, the catalog records " +
             std::to_string(f.rec.lFileSize);
  } else {
    uint32_t crc = 0;
    for (const VerifyFile::Piece& p : f.pieces) crc = crc::crc32_combine(crc, p.crc, p.data);
    if (crc == f.rec.CRC32) {
      f.verdict = Verdict::kSound;
    } else {
      char s[96];
      std::snprintf(s, sizeof s, "CRC-32 %08X, the catalog records %08X", crc, f.rec.CRC32);
      f.verdict = Verdict::kDamaged;
      f.what = s;
    }
  }
  if (f.verdict == Verdict::kIncomplete && f.what.empty()) {
    std::vector<unsigned> gone;
    for (size_t i = 0; i < f.pieces.size(); ++i) {
      const unsigned d = disk_of(run.catalog.acCatNum, f.extents[i].acDiskKey);
      if (f.pieces[i].state == State::kAbsent && std::find(gone.begin(), gone.end(), d) == gone.end())
        gone.push_back(d);
    }
    f.what = gone.size() == 1 ? "disk " : "disks ";
    for (size_t i = 0; i < gone.size(); ++i) f.what += (i > 0 ? ", " : "") + std::to_string(gone[i]);
    f.what += " missing";
  }
  if (f.verdict == Verdict::kNotChecked && f.what.empty()) f.what = "a diskette of it was not in this run";
  f.judged = true;
  return true;
}

// Judges what can be judged of the files with an extent on disk d, and sets the diskette's
// verdict and counts from them. A file incomplete for want of another diskette counts
// against that one, not against a diskette that was read.
void settle(VerifyRun& run, unsigned d, DisketteCheck* out, bool missing) {
  if (d >= run.done.size()) run.done.resize(d + 1, false);
  run.done[d] = true;
  for (size_t i = 0; i < run.files.size(); ++i) {
    VerifyFile& f = run.files[i];
    bool here = false;
    for (const rDiskMapType& x : f.extents) here |= disk_of(run.catalog.acCatNum, x.acDiskKey) == d;
    if (!here) continue;
    ++out->files;
    if (!judge(run, f, false)) continue;
    out->judged.push_back(i);
    if (f.verdict == Verdict::kDamaged || f.verdict == Verdict::kUnreadable ||
        (f.verdict == Verdict::kIncomplete && missing))
      ++out->bad_files;
    if (out->verdict == Verdict::kSound && f.verdict == Verdict::kDamaged) out->verdict = Verdict::kDamaged;
    if ((out->verdict == Verdict::kSound || out->verdict == Verdict::kDamaged) && f.verdict == Verdict::kUnreadable)
      out->verdict = Verdict::kUnreadable;
  }
}

// One diskette's check: the open migration disk file and where reading stands.
struct Reading {
  VerifyRun* run;
  unsigned d;
  DisketteCheck* out;
  std::string path;  // X:\NNN.DDD
  int h = -1;
  int64_t length = 0;   // of the file as it is
  int64_t pos = 0;      // of the handle
  bool first_read = true;
  std::unique_ptr<uint8_t[]> buf;
  unsigned chunk = 0;
  unsigned long long total = 0;
  const VerifyProgress* progress = nullptr;

  void damaged(const std::string& what) {
    out->faults.push_back("damaged " + path + " " + what);
    if (out->verdict == Verdict::kSound) out->verdict = Verdict::kDamaged;
  }
  void unreadable(const std::string& what) {
    out->faults.push_back("unreadable " + path + " " + what);
    out->verdict = Verdict::kUnreadable;
  }
  // n bytes at offset at into the buffer: the count read (short at the end of the file),
  // or -1 after errno was reported on the piece by the caller.
  long read_at(int64_t at, unsigned n) {
    if (at != pos) {
      errno = 0;
      if (dos::lseek(h, static_cast<long>(at), SEEK_SET) != at) {
        if (errno == 0) errno = EIO;
        pos = -1;
        return -1;
      }
      pos = at;
    }
    long got = read_some(h, buf.get(), n, &first_read);
    if (got < 0) {
      pos = -1;
      return -1;
    }
    pos += got;
    out->bytes += static_cast<unsigned long long>(got);
    if (*progress) (*progress)(out->bytes, total);
    return got;
  }
};

// The header of a first extent against the file's record: empty when they agree, else
// what differs.
std::string header_mismatch(const migdisk::TrackingHeader& h, const rCatFileType& r, bool first) {
  if (h.name != FieldText(r.acFileName)) return "its header names " + printable(h.name);
  if (!first) return "";
  if (h.path != FieldText(r.acOrgPath)) return "its header gives the path " + printable(h.path);
  if (h.lFileSize != r.lFileSize) return "its header gives the size " + std::to_string(h.lFileSize);
  if (h.iFileTime != r.iFileTime || h.iFileDate != r.iFileDate) return "its header gives another file date";
  if (h.iFileArchTime != r.iFileArchTime || h.iFileArchDate != r.iFileArchDate)
    return "its header gives another migration date";
  if (h.iStartingDisk != r.iStartingDisk) return "its header gives the starting disk " + std::to_string(h.iStartingDisk);
  if (r.fUpdate != 1 && std::memcmp(h.desc.data(), r.acFileDescription, migdisk::kDescSize) != 0)
    return "its header holds another description";
  return "";
}

// Reads and checks one extent of a file.
void check_extent(Reading& rd, const Object& o) {
  VerifyFile& f = rd.run->files[o.file];
  const size_t i = o.extent;
  const rDiskMapType& x = f.extents[i];
  const bool first = i == 0, last = i + 1 == f.extents.size();
  const int64_t len = o.end - o.start + 1;
  auto io_error = [&](int64_t at) {
    const std::string what = "read error at offset " + std::to_string(at) + ": " + std::strerror(errno);
    fault(f, i, State::kIoError, rd.d, what);
    if (rd.out->verdict != Verdict::kUnreadable) rd.unreadable(what);
  };

  long got = rd.read_at(o.start, static_cast<unsigned>(std::min<int64_t>(len, rd.chunk)));
  if (got < 0) return io_error(o.start);
  migdisk::TrackingHeader h;
  const size_t head = static_cast<size_t>(std::min<long>(got, migdisk::kMaxHeaderSize + migdisk::kEndPosSize));
  if (!migdisk::DecodeTrackingHeader({rd.buf.get(), head}, first, &h))
    return fault(f, i, State::kBad, rd.d, "no tracking header there");
  if (h.size + migdisk::kExtentOverhead > len) return fault(f, i, State::kBad, rd.d, "shorter than its header");
  std::string wrong = header_mismatch(h, f.rec, first);
  if (wrong.empty() && h.lEndPos != x.lEndPos) wrong = "its header gives the end position " + std::to_string(h.lEndPos);
  if (!wrong.empty()) fault(f, i, State::kBad, rd.d, wrong);

  // The data and the trailer, chunk after chunk.
  const int64_t d0 = o.start + h.size + migdisk::kEndPosSize, t0 = o.end + 1 - migdisk::kTrailerSize;
  uint8_t trailer[migdisk::kTrailerSize] = {};
  uint32_t reg = crc::kInit;
  int64_t at = o.start;
  for (;;) {
    const int64_t c0 = at, c1 = at + got;
    const int64_t a = std::max(c0, d0), b = std::min(c1, t0);
    if (a < b) reg = crc::crc32(reg, {rd.buf.get() + (a - c0), static_cast<size_t>(b - a)});
    for (int64_t p = std::max(c0, t0); p < c1; ++p) trailer[p - t0] = rd.buf[static_cast<size_t>(p - c0)];
    at = c1;
    if (at > o.end) break;
    if (got == 0) {
      return fault(f, i, State::kBad, rd.d, "the file ends at " + std::to_string(at));
    }
    got = rd.read_at(at, static_cast<unsigned>(std::min<int64_t>(o.end + 1 - at, rd.chunk)));
    if (got < 0) return io_error(at);
  }
  VerifyFile::Piece& p = f.pieces[i];
  p.crc = crc::crc32_value(reg);
  p.data = t0 - d0;
  const migdisk::Trailer t = migdisk::DecodeTrailer(trailer);
  const uint32_t want_crc = last ? f.rec.CRC32 : 0;
  const unsigned want_next = last ? 0 : static_cast<unsigned>(std::max(0, ParseDiskNum(f.extents[i + 1].acDiskKey)));
  if (t.crc != want_crc) {
    char s[80];
    std::snprintf(s, sizeof s, "its trailer holds the CRC %08X, not %08X", t.crc, want_crc);
    fault(f, i, State::kBad, rd.d, s);
  } else if (t.next_disk != want_next) {
    fault(f, i, State::kBad, rd.d,
          "its trailer names the next disk " + std::to_string(t.next_disk) + ", not " + std::to_string(want_next));
  }
  if (p.state == State::kUnread) p.state = State::kRead;
}

// The diskette's free extents from the catalog, into objects. False after problem.
bool free_extents(std::vector<Object>* objects, std::string* problem) {
  rSpaceMapType s{};
  size_t n = 0;
  int r = DbSetGetFirst("rCatDisk", "rSpaceMap", &s);
  for (; r == kdb::kOk && n < kMaxFreeExtentsRead; r = DbSetGetNext("rCatDisk", "rSpaceMap", &s), ++n)
    objects->push_back(Object{s.lOffset, int64_t{s.lOffset} + s.lLength - 1, 0, 0, true});
  if (r == kdb::kOk || r == kdb::kEnd || r == kdb::kNotFound) return true;
  *problem = kdb_problem(r, "the free space");
  return false;
}

}  // namespace

const char* VerdictWord(Verdict v) {
  switch (v) {
    case Verdict::kSound: return "sound";
    case Verdict::kDamaged: return "damaged";
    case Verdict::kUnreadable: return "unreadable";
    case Verdict::kMissing: return "missing";
    case Verdict::kIncomplete: return "incomplete";
    case Verdict::kNotChecked: return "not checked";
  }
  return "?";
}

int VerifyLoad(const std::vector<unsigned>& plan, VerifyRun* run, std::string* problem) {
  *run = VerifyRun{};
  run->catalog = rCatalog;
  run->plan = plan;
  rCatFileType f{};
  int r = DbSetGetFirst("rCatalog", "rCatFile", &f);
  for (; r == kdb::kOk; r = DbSetGetNext("rCatalog", "rCatFile", &f)) {
    VerifyFile vf;
    vf.rec = f;
    rDiskMapType x{};
    int q = DbSetGetFirst("rCatFile", "rDiskMap", &x);
    for (; q == kdb::kOk && vf.extents.size() < kMaxExtentsRead; q = DbSetGetNext("rCatFile", "rDiskMap", &x))
      vf.extents.push_back(x);
    if (q != kdb::kEnd && q != kdb::kNotFound && q != kdb::kOk) {
      *problem = kdb_problem(q, "the extents of a file");
      return 0;
    }
    vf.pieces.resize(vf.extents.size());
    run->files.push_back(std::move(vf));
  }
  if (r != kdb::kEnd && r != kdb::kNotFound) {
    *problem = kdb_problem(r, "the catalog's files");
    return 0;
  }
  return 1;
}

void VerifyMissing(VerifyRun* run, unsigned d, DisketteCheck* out) {
  *out = DisketteCheck{};
  out->disk = d;
  for (VerifyFile& f : run->files)
    for (size_t i = 0; i < f.extents.size(); ++i)
      if (disk_of(run->catalog.acCatNum, f.extents[i].acDiskKey) == d && f.pieces[i].state == State::kUnread)
        f.pieces[i].state = State::kAbsent;
  settle(*run, d, out, true);
  out->verdict = Verdict::kMissing;
}

void VerifyDiskette(VerifyRun* run, unsigned d, DisketteCheck* out, const VerifyProgress& progress) {
  *out = DisketteCheck{};
  out->disk = d;
  char key[8];
  MakeCatKey(run->catalog.acCatNum, d, key);
  Reading rd{run, d, out, migdisk::MigFilePath(run->catalog.cMigFloppyId, key)};
  rd.progress = &progress;

  // The objects the catalog places on the diskette, by offset.
  std::vector<Object> objects;
  for (size_t fi = 0; fi < run->files.size(); ++fi)
    for (size_t i = 0; i < run->files[fi].extents.size(); ++i) {
      const rDiskMapType& x = run->files[fi].extents[i];
      if (std::memcmp(x.acDiskKey, key, migdisk::kKeySize) == 0) objects.push_back({x.lStartPos, x.lEndPos, fi, i});
    }
  int64_t disk_size = -1;
  rCatDiskType rec{};
  std::string problem;
  int r = DbRecordFindByKey("rCatDisk", "acDiskKey", key);
  if (r == kdb::kOk) r = DbRecordGetCurrent("rCatDisk", &rec);
  if (r == kdb::kOk) {
    disk_size = rec.lDiskSize;
    if (!free_extents(&objects, &problem)) rd.damaged(problem);
  } else {
    rd.damaged(r == kdb::kNotFound ? std::string("has no record in the catalog") : kdb_problem(r, "its record"));
  }
  std::stable_sort(objects.begin(), objects.end(), [](const Object& a, const Object& b) { return a.start < b.start; });

  auto finish = [&] {
    if (rd.h >= 0) dos::close(rd.h);
    settle(*run, d, out, false);
  };
  auto all_unreadable = [&](const std::string& what) {
    rd.unreadable(what);
    for (const Object& o : objects)
      if (!o.free) fault(run->files[o.file], o.extent, State::kIoError, d, what);
  };

  errno = 0;
  rd.h = dos::open(rd.path.c_str(), O_RDONLY);
  if (rd.h < 0) {
    all_unreadable(std::string("cannot be opened: ") + std::strerror(errno != 0 ? errno : EIO));
    return finish();
  }
  rd.length = dos::filelength(rd.h);
  if (rd.length < 0) {
    all_unreadable(std::string("has no length: ") + std::strerror(errno != 0 ? errno : EIO));
    return finish();
  }
  rd.buf = NewCopyBuffer(&rd.chunk);
  if (!rd.buf) {
    all_unreadable("no memory for the copy buffer");
    return finish();
  }
  rd.chunk = CopyChunk(rd.length, rd.chunk);

  // The file itself: its length and its key.
  if (disk_size >= 0 && rd.length != disk_size)
    rd.damaged("is " + std::to_string(rd.length) + " bytes long, the catalog records " + std::to_string(disk_size));
  long got = rd.read_at(0, migdisk::kKeySize);
  if (got < 0) {
    rd.unreadable(std::string("read error at offset 0: ") + std::strerror(errno));
  } else if (got < migdisk::kKeySize || std::memcmp(rd.buf.get(), key, migdisk::kKeySize) != 0) {
    const std::string held = printable({reinterpret_cast<const char*>(rd.buf.get()), static_cast<size_t>(got)});
    rd.damaged("holds the disk key \"" + held + "\", not " + key);
  }

  // Where each object lies: in the file, after the one before.
  const int64_t end = disk_size >= 0 ? std::min(disk_size, rd.length) : rd.length;
  int64_t reach = migdisk::kExtentArea - 1;  // the last byte of the objects so far
  std::string reach_name = "the disk key";
  std::vector<bool> readable(objects.size(), true);
  for (size_t k = 0; k < objects.size(); ++k) {
    const Object& o = objects[k];
    const std::string name = o.free ? "free space " + range(o.start, o.end)
                                    : printable(FieldText(run->files[o.file].rec.acFileName)) + " " +
                                          range(o.start, o.end);
    std::string wrong;
    if (o.start < migdisk::kExtentArea || o.end < o.start) wrong = "lies outside the extent area";
    else if (o.end >= end) wrong = "lies beyond the end of the file (" + std::to_string(end) + " bytes)";
    else if (o.start <= reach) wrong = "overlaps " + reach_name;
    if (!wrong.empty()) {
      readable[k] = wrong.rfind("overlaps", 0) == 0;
      if (o.free) rd.damaged(name + " " + wrong);
      else fault(run->files[o.file], o.extent, State::kBad, d, wrong);
    }
    if (o.end > reach && o.end < end) {
      reach = o.end;
      reach_name = name;
    }
  }
  for (size_t k = 0; k < objects.size(); ++k)
    if (!objects[k].free && readable[k]) rd.total += static_cast<unsigned long long>(objects[k].end - objects[k].start + 1);
  for (size_t k = 0; k < objects.size(); ++k)
    if (!objects[k].free && readable[k]) check_extent(rd, objects[k]);
  finish();
}

std::vector<size_t> VerifyFinish(VerifyRun* run) {
  std::vector<size_t> out;
  for (size_t i = 0; i < run->files.size(); ++i) {
    VerifyFile& f = run->files[i];
    bool touched = false;
    for (const VerifyFile::Piece& p : f.pieces) touched |= p.state != State::kUnread;
    if (touched && judge(*run, f, true)) out.push_back(i);
  }
  return out;
}

bool VerifyAllSound(const VerifyRun& run, const std::vector<DisketteCheck>& disks) {
  for (const DisketteCheck& c : disks)
    if (c.verdict != Verdict::kSound) return false;
  for (const VerifyFile& f : run.files)
    if (f.judged && f.verdict != Verdict::kSound && f.verdict != Verdict::kNotChecked) return false;
  return true;
}

std::string VerifyFilePath(const VerifyFile& f) {
  return printable(std::string(FieldText(f.rec.acOrgPath)) + std::string(FieldText(f.rec.acFileName)));
}

LedgerEntry VerifyLedgerEntry(const DisketteCheck& c, const Ledger& before) {
  LedgerEntry e;
  e.disk = c.disk;
  e.verdict = VerdictWord(c.verdict);
  e.bad_files = std::min(c.bad_files, 65535u);
  e.bytes = c.bytes;
  e.date = dosdate::today();
  e.time = dosdate::time_now();
  if (c.verdict == Verdict::kMissing) {
    const LedgerEntry* old = LedgerFind(before, c.disk);
    e.date = old != nullptr ? old->date : 0;
    e.time = old != nullptr ? old->time : 0;
    e.bytes = old != nullptr ? old->bytes : 0;
  }
  return e;
}

std::vector<unsigned> StalestFirst(const Ledger& ledger, unsigned count) {
  std::vector<unsigned> disks;
  for (unsigned d = 1; d <= count; ++d) disks.push_back(d);
  auto stamp = [&](unsigned d) -> uint32_t {
    const LedgerEntry* e = LedgerFind(ledger, d);
    return e == nullptr || e->date == 0 ? 0 : (uint32_t{e->date} << 16 | e->time);
  };
  std::stable_sort(disks.begin(), disks.end(), [&](unsigned a, unsigned b) { return stamp(a) < stamp(b); });
  return disks;
}
