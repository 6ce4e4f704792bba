// The rebuild's scan and writer (see rebuild.h). Notes on the design:
//
// 1. Every field is checked before it is used: a header is believed through layout.h's
//    decoders only, an end position only inside its file and after its own header, a next
//    disk number only from 1 to 999, and a file only when the CRC-32 of all its data equals
//    the CRC of its last trailer.
// 2. The scan reads each file in two passes. The first lists, per diskette, every offset
//    where a first extent or a later extent could start (its header, end position and
//    trailer agree with each other and with the file's length, and it follows the extent
//    area's start or a byte that can end a trailer: the space map only ever hands out
//    space from 30 or from the byte after an extent). The second takes the
//    diskettes in ascending order and the first extents on each in offset order, and
//    follows each one's chain through the later-extent candidates: on the same diskette
//    after the extent, on another from the start of its extent area, the first candidate
//    that completes the chain winning, as first fit put it there.
// 3. Accepted extents never overlap: a candidate that overlaps bytes already taken is
//    passed over, so the data of a migrated file (which may itself hold anything) is never
//    read as an extent.
// 4. The work is bounded: a first extent may try a fixed number of candidates and CRCs,
//    and the whole scan a fixed number of bytes of CRC; past that the diskette is reported
//    as not read whole. Nothing loops: a chain never uses the same extent twice and has
//    at most 24 extents.
#include "migration/rebuild.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>

#include "catalog/catalog.h"
#include "engine/dbtalk.h"
#include "migration/layout.h"
#include "migration/spacemap.h"
#include "platform/bytes.h"
#include "platform/hostio.h"
#include "shell/dates.h"

namespace {

constexpr unsigned kMaxDisk = 999;
constexpr size_t kWindow = size_t{1} << 20;
constexpr int kCandidateBudget = 256;  // later-extent candidates tried for one first extent
constexpr int kCrcBudget = 8;          // whole chains whose CRC is run for one first extent
constexpr int64_t kCrcSlack = int64_t{64} << 20;
constexpr int kCrcPasses = 16;         // the scan's CRC bytes: this many times all the files

using migdisk::ExtentHead;
using migdisk::ExtentTrailer;

// A migration disk file as the scan reads it: through a window, never past its end.
struct Image {
  const MigDiskFile* f = nullptr;
  int64_t size = 0;
  std::vector<uint8_t> win;
  int64_t win_at = 0;
  int error = 0;                     // the first failed read's errno
  std::map<int32_t, int32_t> taken;  // start -> end (inclusive) of bytes that are no longer free

  // The bytes [off, off + n), fewer at the end of the file (or none after a failed read).
  std::span<const uint8_t> view(int64_t off, size_t n) {
    if (off < 0 || off >= size) return {};
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size - off));
    if (off < win_at || off + static_cast<int64_t>(n) > win_at + static_cast<int64_t>(win.size())) {
      size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kWindow), size - off));
      win.resize(want);
      ssize_t got = hostio::pread_full(f->fd, win.data(), want, off);
      if (got < 0) {
        if (error == 0) error = errno != 0 ? errno : EIO;
        got = 0;
      }
      win.resize(static_cast<size_t>(got));
      win_at = off;
      n = std::min(n, win.size());
    }
    return {win.data() + (off - win_at), n};
  }
  bool overlaps(int64_t s, int64_t e) const {
    auto it = taken.upper_bound(static_cast<int32_t>(e));
    if (it == taken.begin()) return false;
    --it;
    return it->second >= s;
  }
  void take(int32_t s, int32_t e) {
    auto [it, fresh] = taken.emplace(s, e);
    if (!fresh) it->second = std::max(it->second, e);
  }
};

// An extent: where it lies and how long its header is.
struct Link {
  unsigned disk;
  int32_t start, end;
  int header;
};

// An offset where an extent could start, with what its bytes say.
struct Candidate {
  Link at;
  ExtentTrailer trailer;
  rCatFileType rec;  // a first extent's header fields
};

struct DiskCandidates {
  std::vector<Candidate> firsts;                         // offset order
  std::map<std::string, std::vector<Candidate>> laters;  // by file name, offset order
};

// One first extent's chain being followed.
struct Chain {
  std::string name;  // without its NUL
  int64_t size = 0;
  std::vector<Link> links;
  uint32_t crc = 0;
  int candidates = 0, crcs = 0;
  unsigned missing = 0;
  std::vector<Link> to_missing;  // the links that led to the missing diskette
};

enum class Outcome { kFail, kComplete, kMissing };

struct Scanner {
  const char* acCatNum;
  RebuildScan* out;
  std::vector<Image> images;
  std::array<int, kMaxDisk + 1> index;  // disk number -> image, -1 when not read
  std::vector<DiskCandidates> cands;
  std::vector<uint8_t> buf;
  int64_t crc_left = 0;
  bool out_of_work = false;

  Image* image_of(unsigned disk) {
    if (disk == 0 || disk > kMaxDisk || index[disk] < 0) return nullptr;
    return &images[static_cast<size_t>(index[disk])];
  }

  // Data bytes of an extent.
  static int64_t data_of(const Link& l) {
    return int64_t{l.end} - l.start + 1 - l.header - migdisk::kExtentOverhead;
  }

  // The candidate extent at off, when its bytes hold one. first: a first extent.
  bool decode_at(std::span<const uint8_t> v, Image& im, unsigned disk, int64_t off, bool first, Candidate* c) {
    ExtentHead h;
    if (!migdisk::DecodeExtentHead(v, first, &h)) return false;
    int64_t end = h.end_pos;
    int64_t data = end - off + 1 - h.size - migdisk::kExtentOverhead;
    if (end >= im.size || data < 1) return false;
    ExtentTrailer t{};
    if (!migdisk::DecodeTrailer(im.view(end - migdisk::kTrailerSize + 1, migdisk::kTrailerSize), &t)) return false;
    if (t.next_disk > kMaxDisk || (t.next_disk != 0 && t.crc != 0)) return false;
    if (first) {
      const rCatFileType& r = h.rec;
      if (r.iStartingDisk != static_cast<int16_t>(disk) || data > r.lFileSize) return false;
      if ((t.next_disk == 0) != (data == r.lFileSize)) return false;
    }
    *c = Candidate{{disk, static_cast<int32_t>(off), h.end_pos, h.size}, t, h.rec};
    return true;
  }

  // Pass 1 over one diskette, a window at a time. An extent starts at the extent area or
  // right after another extent's trailer, whose last byte is the high byte of a disk
  // number (0 to 3): so the tail of a longer name ("A.TXT" in "..\\A.TXT") is never an
  // extent of its own. Most bytes start no name at all: the cheap tests first.
  void list_candidates(size_t i) {
    Image& im = images[i];
    DiskCandidates& dc = cands[i];
    std::vector<uint8_t> chunk;  // a copy: decoding moves the image's window
    const size_t tail = static_cast<size_t>(migdisk::kMaxHeadBytes) + 1;
    for (int64_t off = migdisk::kExtentArea; off < im.size && im.error == 0;) {
      std::span<const uint8_t> w = im.view(off - 1, kWindow);
      if (w.size() < 2) break;
      chunk.assign(w.begin(), w.end());
      bool at_end = off - 1 + static_cast<int64_t>(chunk.size()) >= im.size;
      size_t last = at_end ? chunk.size() - 1 : chunk.size() > tail ? chunk.size() - tail : 1;
      for (size_t p = 1; p <= last; ++p) {
        int64_t at = off - 1 + static_cast<int64_t>(p);
        if (chunk[p - 1] > 3 && at > migdisk::kExtentArea) continue;  // the rarer byte first
        if (chunk[p] <= ' ' || chunk[p] >= 0x7F) continue;
        size_t room = std::min<size_t>(sizeof(rCatFileType::acFileName), chunk.size() - p);
        if (p + room == chunk.size() && !at_end) room = 0;  // not judged here: the decoder will
        if (room != 0 && std::memchr(&chunk[p], 0, room) == nullptr) continue;
        Candidate cand;
        if (decode_at(im.view(at, migdisk::kMaxHeadBytes), im, im.f->disk, at, true, &cand)) dc.firsts.push_back(cand);
        if (decode_at(im.view(at, migdisk::kMaxHeadBytes), im, im.f->disk, at, false, &cand))
          dc.laters[cand.rec.acFileName].push_back(cand);
      }
      off += static_cast<int64_t>(last);
    }
  }

  // The CRC of the chain's data, read again from the files: false when it cannot be had.
  bool chain_crc(const Chain& ch, uint32_t* value) {
    uint32_t reg = crc::kInit;
    buf.resize(kWindow);
    for (const Link& l : ch.links) {
      Image* im = image_of(l.disk);
      int64_t at = int64_t{l.start} + l.header + migdisk::kEndPosSize;
      for (int64_t left = data_of(l); left > 0;) {
        size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size())));
        if (crc_left < static_cast<int64_t>(n)) {
          out_of_work = true;
          return false;
        }
        crc_left -= static_cast<int64_t>(n);
        ssize_t got = hostio::pread_full(im->f->fd, buf.data(), n, at);
        if (got != static_cast<ssize_t>(n)) {
          if (im->error == 0) im->error = got < 0 && errno != 0 ? errno : EIO;
          return false;
        }
        reg = crc::crc32(reg, {buf.data(), n});
        at += static_cast<int64_t>(n);
        left -= static_cast<int64_t>(n);
      }
    }
    *value = crc::crc32_value(reg);
    return true;
  }

  bool in_chain(const Chain& ch, unsigned disk, int32_t s, int32_t e) const {
    return std::any_of(ch.links.begin(), ch.links.end(),
                       [&](const Link& l) { return l.disk == disk && l.start <= e && s <= l.end; });
  }

  // The chain is complete when its last trailer says so and the CRC agrees.
  bool completes(Chain& ch, const ExtentTrailer& t) {
    if (++ch.crcs > kCrcBudget || out_of_work) return false;
    uint32_t value = 0;
    if (!chain_crc(ch, &value) || value != t.crc) return false;
    ch.crc = t.crc;
    return true;
  }

  // Follows the chain from its last link (on disk cur, ending at end) to disk next, the
  // file's bytes up to there being done.
  Outcome follow(Chain& ch, unsigned cur, int32_t end, unsigned next, int64_t done) {
    if (ch.links.size() >= static_cast<size_t>(migdisk::kMaxExtents)) return Outcome::kFail;
    Image* im = image_of(next);
    if (im == nullptr) {
      if (ch.missing == 0) {
        ch.missing = next;
        ch.to_missing = ch.links;
      }
      return Outcome::kMissing;
    }
    auto found = cands[static_cast<size_t>(index[next])].laters.find(ch.name);
    if (found == cands[static_cast<size_t>(index[next])].laters.end()) return Outcome::kFail;
    const std::vector<Candidate>& list = found->second;
    int64_t from = next == cur ? int64_t{end} + 1 : migdisk::kExtentArea;
    auto it = std::lower_bound(list.begin(), list.end(), from,
                               [](const Candidate& c, int64_t v) { return c.at.start < v; });
    bool missing = false;
    for (; it != list.end(); ++it) {
      if (++ch.candidates > kCandidateBudget || out_of_work) break;
      const Candidate& c = *it;
      int64_t data = Scanner::data_of(c.at);
      int64_t left = ch.size - done;
      if (data > left || im->overlaps(c.at.start, c.at.end) || in_chain(ch, next, c.at.start, c.at.end)) continue;
      if ((c.trailer.next_disk == 0) != (data == left)) continue;
      ch.links.push_back(c.at);
      Outcome r = c.trailer.next_disk == 0
                      ? (completes(ch, c.trailer) ? Outcome::kComplete : Outcome::kFail)
                      : follow(ch, next, c.at.end, c.trailer.next_disk, done + data);
      if (r == Outcome::kComplete) return r;
      ch.links.pop_back();
      missing = missing || r == Outcome::kMissing;
    }
    return missing ? Outcome::kMissing : Outcome::kFail;
  }

  void keep(const Link& l, const std::string& name, unsigned missing) {
    image_of(l.disk)->take(l.start, l.end);
    out->kept.push_back({l.disk, l.start, l.end, name, missing});
  }

  // Pass 2 over one diskette: its first extents in order.
  void follow_chains(size_t i) {
    Image& im = images[i];
    for (const Candidate& c : cands[i].firsts) {
      if (out_of_work) return;
      if (im.overlaps(c.at.start, c.at.end)) continue;
      Chain ch;
      ch.name = c.rec.acFileName;
      ch.size = c.rec.lFileSize;
      ch.links.push_back(c.at);
      Outcome r = c.trailer.next_disk == 0
                      ? (completes(ch, c.trailer) ? Outcome::kComplete : Outcome::kFail)
                      : follow(ch, c.at.disk, c.at.end, c.trailer.next_disk, Scanner::data_of(c.at));
      if (r == Outcome::kMissing) {
        ++out->incomplete;
        out->highest_disk = std::max(out->highest_disk, ch.missing);
        for (const Link& l : ch.to_missing) keep(l, ch.name, ch.missing);
        continue;
      }
      if (r != Outcome::kComplete) continue;
      RebuiltFile f{c.rec, {}, false};
      f.file.CRC32 = ch.crc;
      unsigned last = 0;
      for (const Link& l : ch.links) {
        image_of(l.disk)->take(l.start, l.end);
        rDiskMapType m{};
        MakeCatKey(acCatNum, l.disk, m.acDiskKey);
        m.lStartPos = l.start;
        m.lEndPos = l.end;
        f.extents.push_back(m);
        if (l.disk != last) ++f.file.iNumOfDisks;
        last = l.disk;
        out->highest_disk = std::max(out->highest_disk, l.disk);
      }
      out->files.push_back(std::move(f));
    }
  }

  // When a diskette is missing, a later extent that no chain took may belong to a file
  // whose earlier extents are there: its bytes stay used.
  void keep_orphans() {
    bool missing = out->incomplete > 0;
    for (unsigned d = 1; d <= out->highest_disk && !missing; ++d) missing = image_of(d) == nullptr;
    if (!missing) return;
    // In offset order, so that the tails of a name ("PAN.DAT" in "SPAN.DAT"), which look
    // like extents of their own ending at the same byte, are covered by the first.
    for (size_t i = 0; i < images.size(); ++i) {
      std::vector<std::pair<Link, std::string>> orphans;
      for (const auto& [name, list] : cands[i].laters)
        for (const Candidate& c : list) orphans.push_back({c.at, name});
      std::sort(orphans.begin(), orphans.end(),
                [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
      for (const auto& [l, name] : orphans)
        if (!images[i].overlaps(l.start, l.end)) keep(l, name, 0);
    }
  }

  // The free extents of a diskette: everything from the extent area on that is not taken.
  static std::vector<rSpaceMapType> free_of(const Image& im) {
    std::vector<rSpaceMapType> out;
    int64_t at = migdisk::kExtentArea;
    for (const auto& [s, e] : im.taken) {
      if (s > at) out.push_back({static_cast<int32_t>(at), static_cast<int32_t>(s - at)});
      at = std::max<int64_t>(at, int64_t{e} + 1);
    }
    if (im.size > at) out.push_back({static_cast<int32_t>(at), static_cast<int32_t>(im.size - at)});
    return out;
  }
};

std::string key_of(const char* acCatNum, unsigned disk) {
  char key[8];
  MakeCatKey(acCatNum, disk, key);
  return key;
}

std::string errtext(int e) { return std::strerror(e); }

// Older copies of a directory and name beside the newest are found again.
void mark_found_again(std::vector<RebuiltFile>& files) {
  std::map<std::string, size_t> newest;
  for (size_t i = 0; i < files.size(); ++i) {
    const rCatFileType& f = files[i].file;
    std::string path = std::string(FieldText(f.acOrgPath)) + std::string(FieldText(f.acFileName));
    auto [it, fresh] = newest.emplace(path, i);
    if (fresh) continue;
    const rCatFileType& held = files[it->second].file;
    bool later = f.iFileArchDate > held.iFileArchDate ||
                 (f.iFileArchDate == held.iFileArchDate && f.iFileArchTime > held.iFileArchTime);
    if (later) {
      files[it->second].found_again = true;
      it->second = i;
    } else {
      files[i].found_again = true;
    }
  }
}

}  // namespace

void ScanMigDisks(const char* acCatNum, const std::vector<MigDiskFile>& files, RebuildScan* out) {
  *out = RebuildScan{};
  Scanner s{acCatNum, out, {}, {}, {}, {}, 0, false};
  s.index.fill(-1);
  std::vector<const MigDiskFile*> order;
  for (const MigDiskFile& f : files) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->disk < b->disk; });
  s.images.reserve(order.size());
  int64_t total = 0;
  for (const MigDiskFile* f : order) {
    ScannedDisk d{f->disk, f->path};
    out->highest_disk = std::max(out->highest_disk, f->disk <= kMaxDisk ? f->disk : 0);
    char key[8];
    uint8_t start[migdisk::kExtentArea];
    if (f->disk == 0 || f->disk > kMaxDisk) {
      d.fault = "no disk number of a catalog";
    } else if (s.index[f->disk] >= 0) {
      d.fault = "a second copy of disk " + key_of(acCatNum, f->disk) + "; the first one found is read";
    } else if (f->fd < 0) {
      d.fault = f->error == ELOOP ? "a link, not followed" : f->error == EINVAL ? "not a regular file" : errtext(f->error);
    } else if (f->size < migdisk::kExtentArea || f->size > INT32_MAX) {
      d.fault = "its length " + std::to_string(f->size) + " is no migration disk file's";
    } else if (hostio::pread_full(f->fd, start, sizeof start, 0) != static_cast<ssize_t>(sizeof start)) {
      d.fault = "cannot be read: " + errtext(errno != 0 ? errno : EIO);
    } else if (!migdisk::DecodeFileStart(start, key) || key_of(acCatNum, f->disk) != key) {
      d.fault = "does not start with its disk key " + key_of(acCatNum, f->disk);
    } else {
      d.size = static_cast<int32_t>(f->size);
      s.index[f->disk] = static_cast<int>(s.images.size());
      Image im;
      im.f = f;
      im.size = f->size;
      s.images.push_back(std::move(im));
      total += f->size;
    }
    out->disks.push_back(d);
  }
  s.crc_left = total * kCrcPasses + kCrcSlack;
  s.cands.resize(s.images.size());
  for (size_t i = 0; i < s.images.size(); ++i) s.list_candidates(i);
  for (size_t i = 0; i < s.images.size(); ++i) s.follow_chains(i);
  s.keep_orphans();
  mark_found_again(out->files);
  std::stable_sort(out->files.begin(), out->files.end(), [](const RebuiltFile& a, const RebuiltFile& b) {
    if (a.file.iFileArchDate != b.file.iFileArchDate) return a.file.iFileArchDate < b.file.iFileArchDate;
    return a.file.iFileArchTime < b.file.iFileArchTime;
  });

  for (ScannedDisk& d : out->disks) {
    Image* im = d.fault.empty() ? s.image_of(d.disk) : nullptr;
    if (im == nullptr) continue;
    if (im->error != 0) d.fault = "read failed: " + errtext(im->error);
    else if (s.out_of_work) d.fault = "too many extents that do not check out; the scan stopped";
    // Bytes the scan did not judge may hold anything: a diskette not read whole offers
    // no free space, as one that failed its verification.
    if (d.fault.empty()) d.free = Scanner::free_of(*im);
    std::string key = key_of(acCatNum, d.disk);
    for (const RebuiltFile& f : out->files) {
      bool here = false;
      for (const rDiskMapType& e : f.extents) {
        if (key != e.acDiskKey) continue;
        here = true;
        d.bytes += int64_t{e.lEndPos} - e.lStartPos + 1 - migdisk::kExtentOverhead -
                   (&e == &f.extents.front() ? migdisk::TrackingHeaderSize(f.file, true)
                                             : migdisk::TrackingHeaderSize(f.file, false));
      }
      if (here) ++d.files;
    }
  }
}

int WriteRebuiltCatalog(const RebuildScan& scan, const char* name, const char* acCatNum, char cDrive) {
  rCatalogType cat{};
  std::snprintf(cat.acCatName, sizeof cat.acCatName, "%s", name);
  std::snprintf(cat.acCatNum, sizeof cat.acCatNum, "%s", acCatNum);
  std::snprintf(cat.acCatDescription, sizeof cat.acCatDescription, "%s", "Rebuilt from its diskettes");
  cat.uNumOfFiles = static_cast<uint16_t>(std::min<size_t>(scan.files.size(), UINT16_MAX));
  cat.uNumOfDisks = static_cast<uint16_t>(scan.highest_disk);
  cat.iCreationDate = static_cast<uint16_t>(CurrentDateToInt());
  cat.iLastUpDate = cat.iCreationDate;
  for (const RebuiltFile& f : scan.files) cat.lTotalCatBytes += static_cast<uint32_t>(f.file.lFileSize);
  if (!scan.files.empty()) cat.iLastUpDate = scan.files.back().file.iFileArchDate;
  cat.cMigFloppyId = cDrive;
  cat.iMigFloppyId = static_cast<int16_t>(cDrive - 'A');
  int r = DbRecordAdd("rCatalog", &cat);
  if (r != kdb::kOk) return r;
  rCatalog = cat;

  for (const ScannedDisk& d : scan.disks) {
    if (d.size == 0) continue;  // not read
    rCatDiskType disk{};
    MakeCatKey(acCatNum, d.disk, disk.acDiskKey);
    disk.lDiskSize = d.size;
    if ((r = DbRecordAdd("rCatDisk", &disk)) != kdb::kOk) return r;
    // The space map takes them back as it takes back a deleted file's extents, a table
    // of at most 24 at a time.
    for (size_t at = 0; at < d.free.size(); at += migdisk::kMaxExtents) {
      std::array<rDiskMapType, migdisk::kMaxExtents + 1> table{};
      size_t n = std::min<size_t>(migdisk::kMaxExtents, d.free.size() - at);
      for (size_t i = 0; i < n; ++i) {
        const rSpaceMapType& s = d.free[at + i];
        table[i] = rDiskMapType{{}, s.lOffset, s.lOffset + s.lLength - 1};
        std::memcpy(table[i].acDiskKey, disk.acDiskKey, sizeof disk.acDiskKey);
      }
      MakeCatKey(acCatNum, 0, table[n].acDiskKey);
      if ((r = ReclaimSpaceMap(table.data())) != kdb::kOk) return r;
    }
  }

  if ((r = DbRecordFindByKey("rCatalog", "acCatName", cat.acCatName)) != kdb::kOk) return r;
  for (const RebuiltFile& f : scan.files) {
    if ((r = DbRecordAdd("rCatFile", &f.file)) != kdb::kOk) return r;
    if ((r = DbSetAdd("rCatalog", "rCatFile")) != kdb::kOk) return r;
    for (const rDiskMapType& e : f.extents) {
      if ((r = DbRecordAdd("rDiskMap", &e)) != kdb::kOk) return r;
      if ((r = DbSetAdd("rCatFile", "rDiskMap")) != kdb::kOk) return r;
    }
  }
  return DbFlush();
}
