// What DbOpen does before the database is served: a hot journal rolled back (dbjrnl.cpp's
// notes 6 and 7), then the cheap checks of every data and key file at rest: page zero
// against the dictionary and each file's length against its page and slot counts. Either
// failing makes the open fail with a text for the user in open_problem(), naming the file
// and saying what can be done. A full check of the chains and sets stays kdbcheck's.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/dbint.h"
#include "platform/hostio.h"

namespace kdb {
namespace {

// Finds which saved bytes a leftover journal holds and writes them back, then compares each record
// type's two files with the dictionary. jrnl_recover has read_segment validate one segment at a
// time; parse_records turns its payload into a map of files keyed by kind and record number and a
// list of regions in journal order. Only once the journal is read through and every affected file
// is opened does writing start. check_at_rest changes nothing and must run after jrnl_recover,
// because a half-changed file could look damaged to it. Failures set the user's text and errno and
// return -1.
struct JFile {
  bool created = false;
  off_t origlen = 0;
  std::string path;
  // Stays -1 for a file that no longer exists and needs no restoring; both rollback loops skip
  // such entries.
  int fd = -1;
};

// Earlier contents of one stretch of a file, to be written back at offset.
struct JRegion {
  int kind, rec;
  off_t offset;
  std::vector<uint8_t> bytes;
};

// The pattern must match the one in DbFileNames: prefix "abc", record 7 and kKeyFile give
// "abc0007.key".
std::string name_of(const Dictionary& d, int kind, int rec) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%4.4d.%s", d.header.fileprefix, rec, kind == kKeyFile ? "key" : "dat");
  return buf;
}

uint32_t crc_of(const uint8_t* p, size_t n) { return crc::crc32_value(crc::crc32(crc::kInit, {p, n})); }

int refuse(int err, std::string text) {
  // The text is stored first and errno set last, so nothing done while storing it can replace the
  // code the caller sees.
  set_open_problem(std::move(text));
  errno = err;
  return -1;
}

// A database file at fault: the notice can offer to go back to a backup.
int damaged(int err, std::string text) {
  set_open_problem(std::move(text), true);
  errno = err;
  return -1;
}

// Never through a link, never waiting on a FIFO: the home's open helper.
int open_regular(const std::string& path, int flags) { return hostio::open_home_file(path.c_str(), flags); }

// kEnd stops the reading but keeps the segments accepted so far; kForeign makes jrnl_recover
// refuse the whole journal without touching a file.
enum class Read { kEnd, kSegment, kForeign };

// Parses one segment's records into files and regions; false when they are not what this
// database's journal can hold (a CRC-whole segment, so not a torn one).
bool parse_records(const Dictionary& d, const std::vector<uint8_t>& payload, uint32_t count,
                   std::map<std::pair<int, int>, JFile>& files, std::vector<JRegion>& regions) {
  bytes::Reader in(payload);
  const int nrec = static_cast<int>(d.records.size());
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t type = in.u8(), kind = in.u8();
    const int rec = in.u16();
    if (!in.ok || kind > 1 || rec >= nrec) return false;
    if (type == kJournalFile) {
      const uint8_t created = in.u8();
      in.take(3);
      auto len = in.take(8);
      if (!in.ok || created > 1) return false;
      const uint64_t origlen = bytes::load64(len.data());
      // The limit of 2^46 bytes is tested while the value is still unsigned, so the cast to off_t
      // below cannot turn it negative.
      if (origlen > (uint64_t{1} << 46)) return false;
      JFile& f = files[{kind, rec}];
      // An empty path marks an entry the map has just created. If one segment records length 4096
      // and a later one 8192 for the same file, 4096 stays and the second record is ignored.
      if (f.path.empty()) {  // the first record of a file holds its length at the commit point
        f.created = created != 0;
        f.origlen = static_cast<off_t>(origlen);
        f.path = name_of(d, kind, rec);
      }
    } else if (type == kJournalRegion) {
      const uint32_t len = in.u32();
      auto off = in.take(8);
      if (!in.ok || len == 0 || len > kJournalMaxRegion) return false;
      const uint64_t offset = bytes::load64(off.data());
      // A region counts only if a file record for the same kind and record came earlier, in this
      // segment or a previous one. The rollback relies on this when it looks the file up again.
      auto it = files.find({kind, rec});
      if (it == files.end() || offset + len > static_cast<uint64_t>(it->second.origlen)) return false;
      auto data = in.take(len);
      if (!in.ok) return false;
      regions.push_back({kind, rec, static_cast<off_t>(offset), {data.begin(), data.end()}});
    } else {
      return false;
    }
  }
  // Leftover bytes after the last counted record also make the payload unacceptable.
  return in.ok && in.left() == 0;
}

// The order of the checks decides the answer. Until the header's CRC holds, a mismatch may be just
// a torn write and gives kEnd; after that, a wrong version, dictionary or record layout is a real
// difference and gives kForeign, with the reason in why.
Read read_segment(int fd, off_t pos, off_t size, uint32_t seq, uint32_t& nonce, const Dictionary& d,
                  uint32_t dictcrc, std::map<std::pair<int, int>, JFile>& files,
                  std::vector<JRegion>& regions, std::string& why) {
  JournalSegment h;
  if (size - pos < static_cast<off_t>(sizeof h)) return Read::kEnd;
  if (hostio::pread_full(fd, &h, sizeof h, pos) != static_cast<ssize_t>(sizeof h)) return Read::kEnd;
  if (std::memcmp(h.magic, kJournalMagic, sizeof h.magic) != 0) return Read::kEnd;
  // The CRC covers the header bytes that stand before the headercrc field itself.
  if (h.headercrc != crc_of(reinterpret_cast<const uint8_t*>(&h), offsetof(JournalSegment, headercrc)))
    return Read::kEnd;
  if (h.version != kJournalVersion || h.headersize != sizeof h) {
    why = "it was written by another version of the engine";
    return Read::kForeign;
  }
  // The first segment sets the nonce that every later one must repeat, with sequence numbers
  // running 0, 1, 2 without a gap.
  if (seq == 0) nonce = h.nonce;
  if (h.nonce != nonce || h.sequence != seq) return Read::kEnd;  // left over from an older one
  if (h.dictcrc != dictcrc || h.nrecords != d.records.size()) {
    why = "it belongs to a database with another dictionary";
    return Read::kForeign;
  }
  // Tested before the payload vector is allocated, so a length larger than the file never becomes
  // an allocation size.
  if (h.payload > size - pos - static_cast<off_t>(sizeof h)) return Read::kEnd;  // cut short
  std::vector<uint8_t> payload(h.payload);
  if (hostio::pread_full(fd, payload.data(), payload.size(), pos + static_cast<off_t>(sizeof h)) !=
      static_cast<ssize_t>(payload.size()))
    return Read::kEnd;
  if (h.payloadcrc != crc_of(payload.data(), payload.size())) return Read::kEnd;
  if (!parse_records(d, payload, h.count, files, regions)) {
    why = "its records do not fit this database";
    return Read::kForeign;
  }
  return Read::kSegment;
}

void close_all(std::map<std::pair<int, int>, JFile>& files) {
  // Resetting fd to -1 lets this run again over the same map without closing a descriptor twice.
  for (auto& [k, f] : files)
    if (f.fd >= 0) hostio::close(f.fd), f.fd = -1;
}

}  // namespace

// Returns 0 when there is nothing to roll back, 1 after a rollback, 2 when a journal without one
// whole segment was dropped, and -1 when refused or failed. dbopen goes on for any result that is
// not negative.
int jrnl_recover(const std::string& dir, const Dictionary& d, uint32_t dictcrc) {
  const std::string jname = journal_name(d.header.fileprefix);
  const std::string jpath = dir + jname;
  struct ::stat st;
  // lstat does not follow a link, so a link in the journal's place shows up as not regular and is
  // refused below.
  if (hostio::lstat(jpath.c_str(), &st) != 0) {
    if (errno == ENOENT) return 0;
    return refuse(errno, "The catalog's journal " + jname + " cannot be read: " + std::strerror(errno) +
                             ". Nothing was changed; start again once the folder " + dir + " can be read.");
  }
  if (S_ISREG(st.st_mode) && st.st_size == 0) return 0;  // emptied at a commit point: guards nothing
  if (!S_ISREG(st.st_mode))
    return refuse(EINVAL, jname + " in " + dir + " is not a regular file (a link or a special file); "
                          "nothing was changed. Move it out of the folder, then start again.");
  const int jfd = open_regular(jpath, O_RDONLY);
  if (jfd < 0)
    return refuse(errno, "The catalog's journal " + jname + " cannot be opened: " + std::strerror(errno) +
                             ". Nothing was changed.");

  std::map<std::pair<int, int>, JFile> files;
  std::vector<JRegion> regions;
  std::string why;
  uint32_t seq = 0, nonce = 0;
  off_t pos = 0;
  for (;;) {
    // The segment is parsed into a copy that already knows the files of earlier segments, since
    // its regions may refer to them; the copy replaces files only once the segment is accepted.
    std::map<std::pair<int, int>, JFile> seg_files = files;
    std::vector<JRegion> seg_regions;
    Read r = read_segment(jfd, pos, st.st_size, seq, nonce, d, dictcrc, seg_files, seg_regions, why);
    if (r == Read::kForeign) {
      hostio::close(jfd);
      return refuse(EILSEQ, jname + " in " + dir + " is not this catalog's journal: " + why +
                                ". Nothing was changed. If it was copied there by mistake, move it out "
                                "of the folder and start again.");
    }
    if (r == Read::kEnd) break;
    files = std::move(seg_files);
    for (JRegion& g : seg_regions) regions.push_back(std::move(g));
    JournalSegment h;
    hostio::pread_full(jfd, &h, sizeof h, pos);
    pos += static_cast<off_t>(sizeof h) + h.payload;
    ++seq;
  }
  hostio::close(jfd);

  if (seq == 0) {
    // Empty or torn at its first segment: never synced, so nothing it guards reached the
    // files. It goes; should that fail, the next commit says so.
    if (hostio::unlink(jpath.c_str()) == 0) hostio::sync_parent_dir(jpath.c_str());
    return 2;
  }

  // A hot journal: everything is checked before anything is written.
  const std::string cannot = "The catalog was left half-changed by a crash, and its journal " + jname +
                             " cannot be rolled back: ";
  const std::string todo = ". Nothing was changed. Make the folder " + dir +
                           " and its files writable, then start again; do not delete " + jname + ".";
  // The folder itself must be writable because rolling back removes entries from it: files the
  // journal marks as created, and finally the journal.
  if (hostio::access(dir.c_str(), W_OK) != 0) return refuse(errno, cannot + std::strerror(errno) + todo);
  for (auto& [k, f] : files) {
    const std::string full = dir + f.path;
    struct ::stat fs;
    if (hostio::lstat(full.c_str(), &fs) != 0) {
      // A file that was created after the commit point, or was empty at it, has nothing to get
      // back, so its absence is no obstacle.
      if (errno == ENOENT && (f.created || f.origlen == 0)) continue;
      const int e = errno;
      close_all(files);
      return refuse(e, cannot + f.path + ": " + std::strerror(e) + todo);
    }
    f.fd = open_regular(full, O_RDWR);
    if (f.fd < 0) {
      const int e = errno;
      close_all(files);
      return refuse(e, cannot + f.path + ": " + std::strerror(e) + todo);
    }
    // Old bytes can be put back and growth cut off, but a tail missing below origlen cannot be
    // recreated. Created files are exempt because they are deleted anyway.
    if (!f.created && fs.st_size < f.origlen) {
      close_all(files);
      return refuse(EILSEQ, jname + " in " + dir + " is not this catalog's journal: " + f.path +
                                " is shorter than it says. Nothing was changed. If it was copied there "
                                "by mistake, move it out of the folder and start again.");
    }
  }
  // The error comes in as a value because the closes may change errno before the text is built.
  auto failed = [&](int e) {
    close_all(files);
    return refuse(e, "Rolling back the catalog's journal " + jname + " failed: " + std::strerror(e) +
                         ". The journal is kept; start again once the disk is sound.");
  };
  // Newest first, so the oldest copy of a stretch is written last and wins: if the same bytes were
  // saved as A and later as B, B goes in and then A replaces it.
  for (auto g = regions.rbegin(); g != regions.rend(); ++g) {
    const JFile& f = files[{g->kind, g->rec}];
    if (f.fd < 0) continue;
    if (hostio::pwrite_all(f.fd, g->bytes.data(), g->bytes.size(), g->offset) != static_cast<ssize_t>(g->bytes.size()))
      return failed(errno ? errno : EIO);
  }
  for (auto& [k, f] : files) {
    if (f.fd < 0) continue;
    const std::string full = dir + f.path;
    if (f.created) {
      hostio::close(f.fd);
      f.fd = -1;
      if (hostio::unlink(full.c_str()) != 0 && errno != ENOENT) return failed(errno);
      continue;
    }
    // Cutting back to origlen drops what was appended: a file of 4096 bytes that grew to 8192 ends
    // at 4096 again. The fsync must come before the journal is removed, or a crash could lose both
    // the restored bytes and the means to restore them.
    if (hostio::ftruncate(f.fd, f.origlen) != 0 || hostio::fsync(f.fd) != 0) return failed(errno);
  }
  close_all(files);
  // Makes the deletions of created files durable while the journal still exists. A crash before
  // the journal goes only means the same rollback runs again, with the same result.
  if (hostio::sync_parent_dir(jpath.c_str()) != 0) return failed(errno);
  if (hostio::unlink(jpath.c_str()) != 0 || hostio::sync_parent_dir(jpath.c_str()) != 0) return failed(errno);
  return 1;
}

int check_at_rest(const std::string& dir, const Dictionary& d) {
  for (size_t r = 0; r < d.records.size(); ++r) {
    const int rec = static_cast<int>(r);
    // -1 means the file is absent. A length is stored only after the whole page zero was read, so
    // the pz entry may be looked at only when len is not negative.
    off_t len[2] = {-1, -1};
    std::array<uint8_t, kPageZeroSize> pz[2];
    for (int kind = 0; kind < 2; ++kind) {
      const std::string name = name_of(d, kind, rec);
      struct ::stat st;
      if (hostio::lstat((dir + name).c_str(), &st) != 0) {
        // Absence alone is no fault here; the pair of files is judged together after the loop.
        if (errno == ENOENT) continue;
        return refuse(errno, "The catalog file " + name + " cannot be read: " + std::strerror(errno) + ".");
      }
      const int fd = open_regular(dir + name, O_RDONLY);
      if (fd < 0)
        return refuse(errno, "The catalog file " + name + " cannot be opened: " + std::strerror(errno) + ".");
      struct ::stat fs;
      const bool stated = hostio::fstat(fd, &fs) == 0;
      const ssize_t got = stated ? hostio::pread_full(fd, pz[kind].data(), kPageZeroSize, 0) : -1;
      // Saved before the close, which may overwrite it; it holds the fstat error when that call
      // failed and no read was tried.
      const int e = errno;
      hostio::close(fd);
      if (got < 0) return refuse(e, "The catalog file " + name + " cannot be read: " + std::strerror(e) + ".");
      if (got != kPageZeroSize) return damaged(EILSEQ, "The catalog file " + name + " is damaged: it is " +
                                                          std::to_string(got) + " bytes long, shorter than its header.");
      // The length comes from the opened descriptor, so it belongs to the same file as the header
      // just read.
      len[kind] = fs.st_size;
      const char* fault = kind == kKeyFile
          ? keypz_fault(d, rec, *reinterpret_cast<const KeyPageZero*>(pz[kind].data()), len[kind], true)
          : datapz_fault(d, rec, *reinterpret_cast<const DataPageZero*>(pz[kind].data()), len[kind]);
      if (fault) return damaged(EILSEQ, "The catalog file " + name + " is damaged: " + fault + ".");
    }
    // A record type with keys whose records were added has a key file, and the other way round.
    bool has_keys = false;
    for (int f = d.records[r].firstfield; f < d.records[r].firstfield + d.records[r].fieldcount; ++f)
      has_keys = has_keys || (d.fields[static_cast<size_t>(f)].fldflags & kFieldIsKey) != 0;
    const auto* dpz = reinterpret_cast<const DataPageZero*>(pz[kDataFile].data());
    const auto* kpz = reinterpret_cast<const KeyPageZero*>(pz[kKeyFile].data());
    // A data file whose nextslot is still 1 or less passes without a key file.
    if (has_keys && len[kDataFile] >= 0 && dpz->nextslot > 1 && len[kKeyFile] < 0)
      return damaged(EILSEQ, "The catalog file " + name_of(d, kKeyFile, rec) + " is missing, though " +
                                name_of(d, kDataFile, rec) + " holds records.");
    if (len[kKeyFile] >= 0 && len[kDataFile] < 0) {
      bool any = false;
      // A key file whose roots are all 0 passes without a data file; one nonzero root is enough to
      // report the loss.
      for (const le16& root : kpz->keyroot) any = any || root != 0;
      if (any)
        return damaged(EILSEQ, "The catalog file " + name_of(d, kDataFile, rec) + " is missing, though " +
                                  name_of(d, kKeyFile, rec) + " indexes records.");
    }
  }
  return 0;
}

}  // namespace kdb
