// Directory search as DOS does it: pattern and attribute mask filtered in one place, "."
// and ".." first in a subdirectory, then the entries sorted by name. A search keeps a
// snapshot in one of a few slots; when its slot has been taken by later searches, findnext
// lists the folder again and goes on after the last name it returned, so any number of
// searches (recursive ones too) can be open at once.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/brk.h"
#include "platform/dos/dos.h"
#include "platform/dos/dosint.h"
#include "platform/hostio.h"

namespace dos {
namespace {

using namespace detail;

struct Found {
  std::string name;
  unsigned char attrib;
  unsigned date, time;
  long size;
};

struct Snapshot {
  uint32_t generation = 0;
  std::vector<Found> entries;
  bool done = true;    // run to its end: the slot can be taken
  uint64_t used = 0;   // when it last answered
};

constexpr int kSlots = 32;
std::array<Snapshot, kSlots> g_slots;
uint32_t g_generation = 0;
uint64_t g_clock = 0;

// A slot for a new search: one whose search has ended, else the one used longest ago, so
// the searches of an outer folder keep their snapshots while nested ones come and go
// (a lost snapshot costs a listing of the folder at every findnext).
int take_slot() {
  int best = 0;
  for (int i = 0; i < kSlots; ++i) {
    if (g_slots[i].done) return i;
    if (g_slots[i].used < g_slots[best].used) best = i;
  }
  return best;
}

// "." and ".." come before every name.
int rank(const std::string& name) { return name == "." ? 0 : name == ".." ? 1 : 2; }
bool before(const std::string& a, const std::string& b) {
  int ra = rank(a), rb = rank(b);
  return ra != rb ? ra < rb : a < b;
}

Found found_of(const std::string& name, unsigned char attrib, const struct ::stat& st) {
  Found f{name, attrib, 0, 0, S_ISDIR(st.st_mode) ? 0 : static_cast<long>(st.st_size)};
  pack_time(st.st_mtime, &f.date, &f.time);
  return f;
}

// The one attribute filter: hidden, system and directory entries need their bit in the
// mask; a mask of only the volume label finds nothing, as no drive here has a label.
bool wanted(unsigned char attrib, int mask) {
  if (mask == FA_LABEL) return false;
  return (attrib & (FA_HIDDEN | FA_SYSTEM | FA_DIREC) & ~mask) == 0;
}

int list_search(const Canon& dir, const std::string& pattern, int mask, std::vector<Found>* out) {
  out->clear();
  return with_media(dir.drive, false, [&] {
    out->clear();
    Walk w;
    if (walk(dir, &w) != 0) return -1;
    if (!w.exists || !S_ISDIR(w.entry.st.st_mode)) { errno = ENOENT; return -1; }
    if (!dir.root() && wanted(FA_DIREC, mask)) {
      // The walk's folder is the parent.
      if (wild_match(pattern, ".")) out->push_back(found_of(".", FA_DIREC, w.entry.st));
      if (wild_match(pattern, "..")) out->push_back(found_of("..", FA_DIREC, w.dir_st));
    }
    // Only entries the pattern and the mask can take have their status read (the mask
    // looks at no bit the status could add).
    auto want = [&](const std::string& name, bool is_dir) {
      return wanted(is_dir ? FA_DIREC : FA_ARCH, mask) && wild_match(pattern, name);
    };
    // A folder known to hold none of them is not opened.
    if (kept_matches(w.entry.st, want) == 0) return 0;
    // Opened once, for its names and its entries' status alike.
    DIR* folder = hostio::opendirat(w.dir.fd, w.name.empty() ? "." : w.name.c_str());
    if (folder == nullptr) {
      if (errno == ELOOP || errno == ENOTDIR) errno = ENOENT;  // swapped since the walk
      return -1;
    }
    std::vector<Entry> entries;
    int listed = list_dir(::dirfd(folder), &entries, want, folder);
    int err = errno;
    hostio::closedir(folder);
    if (listed != 0) {
      errno = err;
      return -1;
    }
    for (const auto& e : entries)
      if (wanted(e.attrib, mask)) out->push_back(found_of(e.name, e.attrib, e.st));
    return 0;
  });
}

void fill(ffblk* ff, const Found& f) {
  ff->ff_attrib = f.attrib;
  ff->ff_ftime = f.time;
  ff->ff_fdate = f.date;
  ff->ff_fsize = f.size;
  std::memset(ff->ff_name, 0, sizeof ff->ff_name);
  std::memcpy(ff->ff_name, f.name.data(), std::min(f.name.size(), sizeof ff->ff_name - 1));
}

}  // namespace

int findfirst(const char* pattern, ffblk* ff, int attrib) {
  kbreak::poll();
  if (pattern == nullptr || ff == nullptr) { errno = EINVAL; return -1; }
  // The canonicaliser takes the pattern whole, wildcards in its last component: drive,
  // folder, case and the trailing point of "*." all follow the one rule of every path.
  std::string_view s = pattern;
  size_t cut = s.find_last_of("\\/:");
  std::string_view last = s.substr(cut == std::string_view::npos ? 0 : cut + 1);
  if (last.empty() || last == "." || last == "..") { errno = ENOENT; return -1; }
  Canon whole;
  if (canon(s, &whole, true) != 0) return -1;
  Canon c = whole.parent();
  std::string name = whole.leaf();
  std::vector<Found> found;
  if (list_search(c, name, attrib, &found) != 0) return -1;
  if (found.empty()) { errno = ENOENT; return -1; }
  int slot = take_slot();
  g_generation = (g_generation + 1) & 0xFFFFFF;
  if (g_generation == 0) g_generation = 1;
  fill(ff, found[0]);
  g_slots[slot].generation = g_generation;
  g_slots[slot].entries = std::move(found);
  g_slots[slot].done = false;
  g_slots[slot].used = ++g_clock;
  ff->ff_slot = (static_cast<uint32_t>(slot) << 24) | g_generation;
  ff->ff_index = 1;
  ff->ff_mask = static_cast<unsigned char>(attrib);
  std::string full = c.full();
  std::memcpy(ff->ff_dir, full.c_str(), full.size() + 1);
  std::memset(ff->ff_pattern, 0, sizeof ff->ff_pattern);
  std::memcpy(ff->ff_pattern, name.c_str(), name.size());
  return 0;
}

int findnext(ffblk* ff) {
  kbreak::poll();
  if (ff == nullptr) { errno = EINVAL; return -1; }
  uint32_t slot = ff->ff_slot >> 24, generation = ff->ff_slot & 0xFFFFFF;
  if (slot < kSlots && generation != 0 && g_slots[slot].generation == generation) {
    Snapshot& snap = g_slots[slot];
    if (ff->ff_index >= snap.entries.size()) {
      snap.done = true;
      errno = ENOENT;
      return -1;
    }
    snap.used = ++g_clock;
    fill(ff, snap.entries[ff->ff_index++]);
    return 0;
  }
  // The snapshot is gone: search again and go on after the last name returned. The record
  // is outside input, so its strings are bounded before use.
  ff->ff_dir[sizeof ff->ff_dir - 1] = '\0';
  ff->ff_pattern[sizeof ff->ff_pattern - 1] = '\0';
  ff->ff_name[sizeof ff->ff_name - 1] = '\0';
  std::string pattern = ff->ff_pattern;
  if (!valid_83(pattern, true)) { errno = ENOENT; return -1; }
  Canon c;
  if (canon(ff->ff_dir, &c) != 0) return -1;
  std::vector<Found> found;
  if (list_search(c, pattern, ff->ff_mask, &found) != 0) return -1;
  std::string last = ff->ff_name;
  for (const auto& f : found) {
    if (before(last, f.name)) {
      fill(ff, f);
      ++ff->ff_index;
      return 0;
    }
  }
  errno = ENOENT;
  return -1;
}

}  // namespace dos
