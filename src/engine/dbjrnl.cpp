// Atomic commits: every DbFlush is a commit point, kept by a rollback journal of old bytes.
// The data and key files keep their layout; the journal (<fileprefix>.jnl, layout in
// dblayout.h) lives beside them only while a transaction is open.
//
// Notes on the design:
//  1. Rollback journal, not a write-ahead log. With a log the database files would lag
//     behind the last commit until a checkpoint, and every reader of the raw files
//     (kdbcheck, the backups, the tools' readers) would have to read the log too. With a
//     rollback journal the files hold exactly the last commit whenever no transaction is
//     open, and recovery is one idempotent step: put the old bytes back, cut each file back
//     to its old length, remove the files the transaction created.
//  2. No change reaches a database file before its old bytes are durable in the journal.
//     The engine's writes (page zero, slots, key pages, growth) go into the pending
//     changes of their file in memory; reads see the pending bytes over the file's. A spill
//     writes one journal segment with the old bytes of every pending region not yet saved
//     and a file record for every file not yet named, syncs the journal, and only then
//     writes the pending regions and lengths to the files. A commit is a spill followed by
//     a sync of every changed file (the writeback of all of them started first, then each
//     waited on with fdatasync, so they reach the disk together; the folder once, and only
//     when a file was created since the last commit point) and then the journal cut to
//     zero length and synced: that sync is the commit point. The journal is emptied only
//     after the last of those syncs has returned: every file it guards is durable first.
//  3. Bytes at or beyond a file's length at the last commit point are never journaled:
//     rollback cuts the file back to that length, which its file record holds. A file the
//     transaction creates is named in the journal (and the journal synced) before it is
//     created, so a crash can never leave an empty file the open would trip over.
//  4. A region's old bytes are journaled once per transaction (the saved ranges are kept
//     per file); a later spill writes the region again without journaling it again.
//  5. Spills happen when the pending bytes pass kSpillBytes and when a file is closed to
//     free a handle, so memory stays bounded whatever the transaction's size. Each spill
//     appends a segment whose sequence number follows the last; the journal's valid end
//     moves only after its sync, so a failed spill is overwritten by the next.
//  6. A segment is applied only when its header, counts and CRCs are whole and it carries
//     the nonce of the first segment and the CRC of this database's dictionary. A journal
//     whose first segment is torn was never synced, so no change it guards reached the
//     files: it is removed and nothing is applied. A whole journal that is not this
//     database's (another dictionary, a newer version, a file shorter than its recorded
//     length) is refused and the open fails, touching nothing.
//  7. Rollback checks everything before it writes: every file it must change can be opened
//     for writing and the folder is writable; otherwise the open fails with nothing
//     written. Rollback is idempotent, so a crash during it is undone by the next open.
//  8. The journal and the database files are opened without following a link and without
//     waiting on a FIFO (hostio::open_home_file, which names what it refused).
//  9. An empty journal guards nothing: the one a crash leaves after a commit point is left
//     alone at open, taken over by the next transaction and removed at a clean close, so
//     after a clean close no journal is left.
// 10. The engine's results do not move: a call changes the pending bytes exactly as it
//     changed the files before, reads see them, and the page cache's use order and
//     write-back rules are untouched (a write-back now lands in the pending bytes). What
//     moves is when a write failure is met: at the spill or commit that reaches the host,
//     so DbFlush (or the call that spills) returns -1, and the pending changes stay for the
//     next commit.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <random>

#include "engine/dbint.h"
#include "platform/hostio.h"

namespace kdb {

// A read of the bytes as the engine sees them, not counted among the design's transfers.
ssize_t view_pread(int kind, int rec, void* buf, size_t n, off_t off);

namespace {

constexpr size_t kSpillBytes = size_t{8} << 20;

struct Chunk {
  off_t len;
  size_t at;  // in the file's arena
};

// One database file's part in the open transaction.
struct FileTx {
  bool touched = false;   // changed since the last commit point
  bool recorded = false;  // its file record is in the journal
  bool created = false;   // the transaction created it
  off_t origlen = 0;      // length at the last commit point
  off_t length = 0;       // length as the engine sees it
  off_t disklen = 0;      // length the file has on disk now
  std::map<off_t, Chunk> pending;   // start -> bytes in arena; never overlapping
  std::vector<uint8_t> arena;
  std::map<off_t, off_t> journaled;  // start -> end of the old bytes already saved
};

std::vector<FileTx> g_tx;  // key files 0..nrec-1, then data files
int g_jfd = -1;
off_t g_jend = 0;          // end of the last synced segment
uint32_t g_seq = 0;
uint32_t g_nonce = 0;
uint32_t g_dictcrc = 0;
size_t g_pending = 0;
std::string g_problem;
bool g_problem_is_damage = false;
unsigned long g_commits = 0;
Transfers g_transfers;
void (*g_commit_hook)() = nullptr;
bool g_journaling = true;  // benchmarks only: off, changes reach the files unguarded

// The call's savepoint: what each write replaced, in order (off < 0: a growth, with only
// the length before it).
struct Undo {
  int kind, rec;
  off_t off;
  off_t length;  // the file's length as the engine saw it before
  std::vector<uint8_t> old;
};
bool g_recording = false;
bool g_undoing = false;  // no spill while the old bytes go back
std::vector<Undo> g_undo;

FileTx& tx(int kind, int rec) { return g_tx[static_cast<size_t>(kind) * g_dict.records.size() + static_cast<size_t>(rec)]; }
HandleEntry& entry(int kind, int rec) {
  return kind == kKeyFile ? bkeyhandle[static_cast<size_t>(rec)] : bdatahandle[static_cast<size_t>(rec)];
}
int fd_of(int kind, int rec) { return kind == kKeyFile ? keyfd(rec) : datafd(rec); }

uint32_t fresh_nonce() {
  static std::mt19937 rng(std::random_device{}());
  return static_cast<uint32_t>(rng());
}

uint32_t crc_of(const void* p, size_t n) {
  return crc::crc32_value(crc::crc32(crc::kInit, {static_cast<const uint8_t*>(p), n}));
}

void touch(int kind, int rec) {
  FileTx& t = tx(kind, rec);
  if (t.touched) return;
  struct ::stat st;
  if (hostio::fstat(fd_of(kind, rec), &st) != 0) fail(errno);
  t.touched = true;
  t.origlen = t.length = t.disklen = st.st_size;
}

// [s, e) less the ranges already journaled, as a list of gaps.
std::vector<std::pair<off_t, off_t>> unsaved(const FileTx& t, off_t s, off_t e) {
  std::vector<std::pair<off_t, off_t>> gaps;
  auto it = t.journaled.upper_bound(s);
  if (it != t.journaled.begin()) {
    auto p = std::prev(it);
    if (p->second > s) s = p->second;
  }
  for (; s < e; ++it) {
    if (it == t.journaled.end() || it->first >= e) {
      gaps.push_back({s, e});
      break;
    }
    if (it->first > s) gaps.push_back({s, it->first});
    s = std::max(s, it->second);
  }
  return gaps;
}

void mark_saved(FileTx& t, off_t s, off_t e) {
  auto it = t.journaled.upper_bound(s);
  if (it != t.journaled.begin() && std::prev(it)->second >= s) {
    --it;
    s = it->first;
  }
  while (it != t.journaled.end() && it->first <= e) {
    e = std::max(e, it->second);
    it = t.journaled.erase(it);
  }
  t.journaled[s] = e;
}

std::string journal_path() {
  return dbpath + journal_name(g_dict.header.fileprefix);
}

// The journal is opened for writing never through a link, never waiting on a FIFO.
int open_file_rw(const std::string& path, int extra) {
  return hostio::open_home_file(path.c_str(), O_RDWR | extra, 0666);
}

void open_journal() {
  if (g_jfd >= 0) return;
  const std::string path = journal_path();
  g_jfd = open_file_rw(path, O_CREAT | O_EXCL);
  if (g_jfd < 0 && errno == EEXIST) {
    // One a crash left empty (emptied at its last commit point) is taken over.
    g_jfd = open_file_rw(path, 0);
    struct ::stat st;
    if (g_jfd >= 0 && (hostio::fstat(g_jfd, &st) != 0 || st.st_size != 0)) {
      hostio::close(g_jfd);
      g_jfd = -1;
      errno = EEXIST;
    }
  }
  if (g_jfd < 0) fail(errno);
  // The journal's name must be durable before anything it guards reaches the files.
  if (hostio::sync_parent_dir(path.c_str()) != 0) fail(errno);
  g_jend = 0;
}

// Writes one segment of the records in payload and syncs it; the valid end moves after.
void write_segment(const std::vector<uint8_t>& payload, uint32_t count) {
  if (!g_journaling) return;
  open_journal();
  JournalSegment h{};
  std::memcpy(h.magic, kJournalMagic, sizeof h.magic);
  h.version = kJournalVersion;
  h.headersize = sizeof h;
  h.nonce = g_nonce;
  h.sequence = g_seq;
  h.dictcrc = g_dictcrc;
  h.nrecords = static_cast<uint16_t>(g_dict.records.size());
  h.count = count;
  h.payload = static_cast<uint32_t>(payload.size());
  h.payloadcrc = crc_of(payload.data(), payload.size());
  h.headercrc = crc_of(&h, offsetof(JournalSegment, headercrc));
  std::vector<uint8_t> seg(sizeof h + payload.size());
  std::memcpy(seg.data(), &h, sizeof h);
  if (!payload.empty()) std::memcpy(seg.data() + sizeof h, payload.data(), payload.size());
  if (hostio::pwrite_all(g_jfd, seg.data(), seg.size(), g_jend) != static_cast<ssize_t>(seg.size()))
    fail(errno ? errno : EIO);
  if (hostio::fdatasync(g_jfd) != 0) fail(errno);
  g_jend += static_cast<off_t>(seg.size());
  ++g_seq;
}

void put_file_record(std::vector<uint8_t>& out, int kind, int rec, const FileTx& t) {
  JournalFileRec f{};
  f.type = kJournalFile;
  f.kind = static_cast<uint8_t>(kind);
  f.rec = static_cast<uint16_t>(rec);
  f.created = t.created ? 1 : 0;
  f.origlen = static_cast<uint64_t>(t.origlen);
  const auto* p = reinterpret_cast<const uint8_t*>(&f);
  out.insert(out.end(), p, p + sizeof f);
}

// The journal records a spill of file (kind, rec) needs: its file record when not yet
// written and the old bytes of its pending regions not yet saved.
uint32_t journal_records(int kind, int rec, std::vector<uint8_t>& out,
                         std::vector<std::pair<off_t, off_t>>& saved) {
  FileTx& t = tx(kind, rec);
  uint32_t count = 0;
  if (!t.recorded) {
    put_file_record(out, kind, rec, t);
    ++count;
  }
  for (const auto& [start, c] : t.pending) {
    const off_t end = std::min(start + c.len, t.origlen);
    if (start >= end) continue;
    for (auto [s, e] : unsaved(t, start, end)) {
      while (s < e) {
        const off_t n = std::min<off_t>(e - s, kJournalMaxRegion);
        JournalRegionRec r{};
        r.type = kJournalRegion;
        r.kind = static_cast<uint8_t>(kind);
        r.rec = static_cast<uint16_t>(rec);
        r.len = static_cast<uint32_t>(n);
        r.offset = static_cast<uint64_t>(s);
        const auto* p = reinterpret_cast<const uint8_t*>(&r);
        out.insert(out.end(), p, p + sizeof r);
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(n));
        // Below origlen and not yet spilled: the file still holds the committed bytes.
        ssize_t got = hostio::pread_full(fd_of(kind, rec), out.data() + at, static_cast<size_t>(n), s);
        if (got < 0) fail(errno);
        if (got != n) fail(EIO);
        saved.push_back({s, s + n});
        ++count;
        s += n;
      }
    }
  }
  return count;
}

void write_pending(int kind, int rec) {
  FileTx& t = tx(kind, rec);
  const int fd = fd_of(kind, rec);
  if (t.length != t.disklen) {
    // Grown, or cut back by an undone call after a spill had grown it (never below the
    // length at the last commit point, which the journal restores).
    if (hostio::ftruncate(fd, t.length) != 0) fail(errno);
    t.disklen = t.length;
    map_quietly(fd);  // the change of length ended the mapping
  }
  // Regions that follow each other in the file and in the arena (slots and pages added in
  // order) go in one write.
  for (auto it = t.pending.begin(); it != t.pending.end();) {
    const off_t start = it->first;
    const size_t at = it->second.at;
    off_t len = it->second.len;
    for (++it; it != t.pending.end() && it->first == start + len && it->second.at == at + static_cast<size_t>(len); ++it)
      len += it->second.len;
    if (hostio::pwrite_all(fd, t.arena.data() + at, static_cast<size_t>(len), start) != len) fail(errno ? errno : EIO);
  }
  g_pending -= std::min(g_pending, t.arena.size());
  t.pending.clear();
  t.arena.clear();
}

bool has_work(int kind, int rec) {
  const FileTx& t = tx(kind, rec);
  return entry(kind, rec).handle >= 0 && t.touched && (!t.pending.empty() || t.length != t.disklen || !t.recorded);
}

// Spills the files for which pick is true (note 2).
template <class Pick>
void spill(Pick pick) {
  const size_t nrec = g_dict.records.size();
  std::vector<uint8_t> payload;
  uint32_t count = 0;
  struct Saved { int kind, rec; std::vector<std::pair<off_t, off_t>> ranges; };
  std::vector<Saved> saved;
  for (int kind = 0; kind < 2; ++kind)
    for (size_t r = 0; r < nrec; ++r) {
      const int rec = static_cast<int>(r);
      if (!pick(kind, rec) || !has_work(kind, rec)) continue;
      Saved s{kind, rec, {}};
      count += journal_records(kind, rec, payload, s.ranges);
      saved.push_back(std::move(s));
    }
  if (saved.empty()) return;
  if (count > 0) write_segment(payload, count);
  for (Saved& s : saved) {
    FileTx& t = tx(s.kind, s.rec);
    t.recorded = true;
    for (auto [b, e] : s.ranges) mark_saved(t, b, e);
    write_pending(s.kind, s.rec);
  }
}

}  // namespace

std::string journal_name(const char* fileprefix) {
  return std::string(fileprefix && *fileprefix ? fileprefix : "kdb") + ".jnl";
}

void map_quietly(int fd) {
  const int saved = errno;
  (void)hostio::map_file(fd);
  errno = saved;
}

void jrnl_start(uint32_t dictcrc) {
  g_tx.assign(2 * g_dict.records.size(), FileTx{});
  g_jfd = -1;
  g_jend = 0;
  g_seq = 0;
  g_nonce = fresh_nonce();
  g_dictcrc = dictcrc;
  g_pending = 0;
}

void jrnl_drop() {
  if (g_jfd >= 0) hostio::close(g_jfd);
  g_jfd = -1;
  g_tx.clear();
  g_pending = 0;
}

size_t file_read(int kind, int rec, void* buf, size_t n, off_t off) {
  ssize_t r = file_pread(kind, rec, buf, n, off);
  if (r < 0) fail(errno);
  return static_cast<size_t>(r);
}

ssize_t file_pread(int kind, int rec, void* buf, size_t n, off_t off) {
  ++g_transfers.reads;
  return view_pread(kind, rec, buf, n, off);
}

ssize_t view_pread(int kind, int rec, void* buf, size_t n, off_t off) {
  const int fd = fd_of(kind, rec);
  FileTx& t = tx(kind, rec);
  auto* out = static_cast<uint8_t*>(buf);
  if (!t.touched || (t.pending.empty() && t.length == t.disklen)) return hostio::pread_full(fd, out, n, off);
  const off_t end = off + static_cast<off_t>(n);
  auto it = t.pending.upper_bound(off);
  if (it != t.pending.begin()) {
    auto p = std::prev(it);
    if (p->first + p->second.len >= end) {  // wholly inside one pending region
      std::memcpy(out, t.arena.data() + p->second.at + (off - p->first), n);
      return n;
    }
    it = p;
  }
  const off_t avail = std::clamp<off_t>(t.length - off, 0, static_cast<off_t>(n));
  ssize_t r = 0;
  if (off < t.disklen) {
    r = hostio::pread_full(fd, out, static_cast<size_t>(std::min<off_t>(avail, t.disklen - off)), off);
    if (r < 0) return -1;
  }
  std::memset(out + r, 0, static_cast<size_t>(avail - r));  // grown, not yet written: zeros
  for (; it != t.pending.end() && it->first < end; ++it) {
    const off_t s = std::max(off, it->first), e = std::min(end, it->first + it->second.len);
    if (s < e) std::memcpy(out + (s - off), t.arena.data() + it->second.at + (s - it->first), static_cast<size_t>(e - s));
  }
  return static_cast<ssize_t>(avail);
}

void file_write(int kind, int rec, const void* buf, size_t n, off_t off) {
  ++g_transfers.writes;
  touch(kind, rec);
  FileTx& t = tx(kind, rec);
  if (g_recording) {
    // The bytes this write replaces, as reads see them now; none past the file's end.
    Undo u{kind, rec, off, t.length, {}};
    const off_t have = std::clamp<off_t>(t.length - off, 0, static_cast<off_t>(n));
    u.old.resize(static_cast<size_t>(have));
    if (have > 0 && view_pread(kind, rec, u.old.data(), u.old.size(), off) != have) fail(errno ? errno : EIO);
    g_undo.push_back(std::move(u));
  }
  const auto* in = static_cast<const uint8_t*>(buf);
  const off_t end = off + static_cast<off_t>(n);
  entry(kind, rec).changed = true;
  auto it = t.pending.upper_bound(off);
  if (it != t.pending.begin()) {
    auto p = std::prev(it);
    if (p->first <= off && p->first + p->second.len >= end) {  // the common case: rewritten in place
      std::memcpy(t.arena.data() + p->second.at + (off - p->first), in, n);
      return;
    }
    if (p->first + p->second.len > off) it = p;
  }
  // The new region and every region it overlaps become one.
  off_t s = off, e = end;
  auto last = it;
  for (; last != t.pending.end() && last->first < end; ++last) {
    s = std::min(s, last->first);
    e = std::max(e, last->first + last->second.len);
  }
  const size_t at = t.arena.size();
  t.arena.resize(at + static_cast<size_t>(e - s));
  for (auto q = it; q != last; ++q)
    std::memcpy(t.arena.data() + at + (q->first - s), t.arena.data() + q->second.at, static_cast<size_t>(q->second.len));
  std::memcpy(t.arena.data() + at + (off - s), in, n);
  t.pending.erase(it, last);
  t.pending[s] = Chunk{e - s, at};
  t.length = std::max(t.length, end);
  g_pending += static_cast<size_t>(e - s);
  if (g_pending > kSpillBytes && !g_undoing) spill([](int, int) { return true; });
}

off_t file_length(int kind, int rec) {
  const FileTx& t = tx(kind, rec);
  if (t.touched) return t.length;
  struct ::stat st;
  if (hostio::fstat(fd_of(kind, rec), &st) != 0) fail(errno);
  return st.st_size;
}

void file_extend(int kind, int rec, off_t length) {
  touch(kind, rec);
  FileTx& t = tx(kind, rec);
  if (g_recording) g_undo.push_back(Undo{kind, rec, -1, t.length, {}});
  entry(kind, rec).changed = true;
  t.length = std::max(t.length, length);
}

void jrnl_before_create(int kind, int rec) {
  FileTx fresh;
  fresh.touched = fresh.created = fresh.recorded = true;
  std::vector<uint8_t> payload;
  put_file_record(payload, kind, rec, fresh);
  write_segment(payload, 1);
  tx(kind, rec) = std::move(fresh);  // only now: a failed write leaves no file to spill
}

void savepoint_begin() {
  g_undo.clear();
  g_recording = true;
}

void savepoint_end() {
  g_recording = false;
  g_undo.clear();
}

void savepoint_rebase(int kind, int rec) {
  std::erase_if(g_undo, [&](const Undo& u) { return u.kind == kind && u.rec == rec; });
}

void savepoint_undo() {
  g_recording = false;
  g_undoing = true;
  struct Reset {
    ~Reset() {
      g_undoing = false;
      g_undo.clear();
    }
  } reset;
  // A file the call wrote and then closed (to free a handle) has its writes in the file
  // itself, out of reach of pending bytes: such a call is not undone here.
  for (const Undo& u : g_undo)
    if (entry(u.kind, u.rec).handle < 0) fail(EBADF);
  // Latest first: each write's old bytes back over it; a file's length ends as it was
  // before the first of its writes.
  for (auto u = g_undo.rbegin(); u != g_undo.rend(); ++u) {
    if (!u->old.empty()) file_write(u->kind, u->rec, u->old.data(), u->old.size(), u->off);
    FileTx& t = tx(u->kind, u->rec);
    t.length = u->length;
  }
  // Pending bytes past a length put back are no part of the file.
  for (FileTx& t : g_tx) {
    if (!t.touched) continue;
    for (auto it = t.pending.begin(); it != t.pending.end();) {
      if (it->first >= t.length) {
        it = t.pending.erase(it);
        continue;
      }
      if (it->first + it->second.len > t.length) it->second.len = t.length - it->first;
      ++it;
    }
  }
}

void jrnl_spill_file(int kind, int rec) {
  spill([kind, rec](int k, int r) { return k == kind && r == rec; });
}

void jrnl_spill_all() {
  spill([](int, int) { return true; });
}

void jrnl_commit() {
  if (g_jfd >= 0 && g_jend > 0) {
    // The commit point: a journal of zero length guards nothing.
    if (hostio::ftruncate(g_jfd, 0) != 0) fail(errno);
    if (hostio::fdatasync(g_jfd) != 0) fail(errno);
    ++g_commits;
    if (g_commit_hook) g_commit_hook();
  }
  for (FileTx& t : g_tx) t.touched = t.recorded = t.created = false, t.journaled.clear();
  g_jend = 0;
  g_seq = 0;
  g_nonce = fresh_nonce();
}

void jrnl_remove() {
  const std::string path = journal_path();
  if (g_jfd < 0) {
    // An empty one a crash left behind goes too: after a clean close no journal is left.
    struct ::stat st;
    if (hostio::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return;
  } else {
    hostio::close(g_jfd);
    g_jfd = -1;
  }
  if (hostio::unlink(path.c_str()) != 0) fail(errno);
  if (hostio::sync_parent_dir(path.c_str()) != 0) fail(errno);
}

unsigned long commit_count() { return g_commits; }
Transfers transfers() { return g_transfers; }
void set_commit_hook(void (*hook)()) { g_commit_hook = hook; }
void set_journaling(bool on) { g_journaling = on; }

const std::string& open_problem() { return g_problem; }
bool open_problem_is_damage() { return g_problem_is_damage; }
void set_open_problem(std::string text, bool damage) {
  g_problem = std::move(text);
  g_problem_is_damage = damage && !g_problem.empty();
}

}  // namespace kdb
