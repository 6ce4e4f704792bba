// DOS names: the one canonicaliser, 8.3 validity, wildcard matching, and the mapping of
// canonical paths onto host folders. A host entry is seen from DOS only under its
// upper-cased valid 8.3 name, once, however many case variants exist on the host.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos/dos.h"
#include "platform/dos/dosint.h"
#include "platform/dosdate.h"
#include "platform/hostio.h"

namespace dos {
namespace detail {
namespace {

// Characters DOS allows in a name besides letters and digits. Bytes above 0x7F are left
// out: host names are UTF-8, not code page 437.
constexpr std::string_view kNameSpecials = "!#$%&'()-@^_`{}~";

bool name_char(char c, bool wildcards) {
  unsigned char u = static_cast<unsigned char>(c);
  if (std::isalnum(u) && u < 0x80) return true;
  if (wildcards && (c == '*' || c == '?')) return true;
  return kNameSpecials.find(c) != std::string_view::npos;
}

// The 11-character directory form of a name or pattern: name padded to 8, extension to 3,
// '*' filling the rest of its part with '?'.
std::string fcb_form(std::string_view s) {
  std::string out(11, ' ');
  if (s == "." || s == "..") {
    for (size_t i = 0; i < s.size(); ++i) out[i] = '.';
    return out;
  }
  size_t dot = s.find('.');
  std::string_view base = s.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  auto fill = [&](std::string_view part, size_t at, size_t width) {
    for (size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) out[at + j] = '?';
        return;
      }
      out[at + i] = static_cast<char>(std::toupper(static_cast<unsigned char>(part[i])));
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

}  // namespace

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}
std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool visible_name(std::string_view host_name) {
  return !host_name.empty() && host_name[0] != '.' && valid_83(host_name);
}

std::vector<std::string> Canon::parts() const {
  std::vector<std::string> out;
  size_t i = 1;
  while (i < path.size()) {
    size_t s = path.find('\\', i);
    if (s == std::string::npos) s = path.size();
    out.push_back(path.substr(i, s - i));
    i = s + 1;
  }
  return out;
}
Canon Canon::parent() const {
  size_t s = path.find_last_of('\\');
  return Canon{drive, s == 0 ? std::string("\\") : path.substr(0, s)};
}
std::string Canon::leaf() const { return root() ? "" : path.substr(path.find_last_of('\\') + 1); }

int canon(std::string_view in, Canon* out, bool wildcards) {
  ensure_init();
  if (in.empty() || in.find('\0') != std::string_view::npos) { errno = ENOENT; return -1; }
  int drive = g_current;
  if (in.size() >= 2 && in[1] == ':') {
    unsigned char c = static_cast<unsigned char>(in[0]);
    if (!std::isalpha(c) || c >= 0x80) { errno = ENOENT; return -1; }
    drive = std::toupper(c) - 'A';
    in.remove_prefix(2);
  }
  if (drive < 0 || drive >= 26 || !g_drives[drive].defined) { errno = ENODEV; return -1; }
  // A path is at most 79 characters; anything far longer is refused before any work.
  if (in.size() > 4 * static_cast<size_t>(kMaxPath)) { errno = ENAMETOOLONG; return -1; }
  std::string s(in);
  std::replace(s.begin(), s.end(), '/', '\\');
  std::vector<std::string> parts;
  size_t i = 0;
  if (!s.empty() && s[0] == '\\') {
    i = 1;
  } else {
    check_medium(drive);
    parts = Canon{drive, g_drives[drive].cwd}.parts();
  }
  while (i < s.size()) {
    size_t sep = s.find('\\', i);
    bool last = sep == std::string::npos || sep + 1 == s.size();
    std::string comp = s.substr(i, sep == std::string::npos ? std::string::npos : sep - i);
    i = sep == std::string::npos ? s.size() : sep + 1;
    if (comp.empty()) { errno = ENOENT; return -1; }  // "\\" inside a path
    if (comp == ".") continue;
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // DOS drops one trailing point: "NAME." is NAME.
    if (comp.size() > 1 && comp.back() == '.' && comp.find('.') == comp.size() - 1) comp.pop_back();
    if (!valid_83(comp, wildcards && last)) { errno = ENOENT; return -1; }
    parts.push_back(upper(comp));
  }
  std::string path;
  for (const auto& p : parts) path += "\\" + p;
  if (path.empty()) path = "\\";
  if (path.size() + 2 > static_cast<size_t>(kMaxPath)) { errno = ENAMETOOLONG; return -1; }
  out->drive = drive;
  out->path = path;
  return 0;
}

namespace {

// Who the program runs as, read once for a whole listing rather than for each entry.
struct Who {
  uid_t uid = 0;
  bool have_groups = false;
  gid_t gid = 0;
  int groups = 0;
  gid_t group[64]{};
};

unsigned char attrib_as(const struct ::stat& st, Who* who) {
  unsigned char a = S_ISDIR(st.st_mode) ? FA_DIREC : FA_ARCH;
  // DOS read-only follows the host's write permission for us; root counts as the owner, so
  // a read-only file stays read-only to a program run as root.
  mode_t bit = S_IWOTH;
  if (who->uid == 0 || st.st_uid == who->uid) {
    bit = S_IWUSR;
  } else {
    if (!who->have_groups) {
      who->gid = ::getegid();
      who->groups = std::max(0, ::getgroups(64, who->group));
      who->have_groups = true;
    }
    bool member = st.st_gid == who->gid;
    for (int i = 0; i < who->groups && !member; ++i) member = who->group[i] == st.st_gid;
    if (member) bit = S_IWGRP;
  }
  if ((st.st_mode & bit) == 0) a |= FA_RDONLY;
  return a;
}

Who who_now() {
  // The program never changes its user: read once.
  static const uid_t uid = ::geteuid();
  Who w;
  w.uid = uid;
  return w;
}

}  // namespace

unsigned char attrib_of(const struct ::stat& st) {
  Who who = who_now();
  return attrib_as(st, &who);
}

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd >= 0) hostio::close(fd);
    fd = o.fd;
    o.fd = -1;
  }
  return *this;
}
Fd::~Fd() {
  if (fd >= 0) hostio::close(fd);
}

std::string host_join(const std::string& dir, const std::string& name) {
  return (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name;
}

namespace {

// ---- Listings ----
//
// What a folder holds as DOS sees it: each DOS name with the smallest of its visible host
// names, and whether that is a folder. Only the names are kept: an entry's status is read
// afresh whenever it is asked for, so a file that grows, or changes its date or mode, is
// seen at the next call.
//
// A listing is kept for the folder's device and inode, and used again only while the
// folder's change time (and modification time, link count and size) are what they were
// when it was taken: creating, renaming or removing an entry, from this program or any
// other, changes them. A change made within the time stamps' granularity of the listing
// could leave them equal, so a folder changed less than kRacyWindow before its listing
// began is listed afresh every time until it has been quiet that long (2 s covers the
// 2-second stamps of FAT media).
//
// What DOS itself creates, renames and removes it writes into the folder's listing
// (listing_changed), which is then kept for the state the folder has after the change, and
// a folder DOS changes is listed once and kept even while it is busy: a run that restores
// a thousand files into one folder does not list it a thousand times. Such a listing is
// not vouched for (another program's change in the very tick of one of ours would not
// show in the state), so once the folder has been quiet for the window it is listed
// afresh one more time, and from then on it stands as any other.
struct Listed {
  std::string host_name;
  bool dir = false;
};
struct Listing {
  struct ::stat state{};
  std::map<std::string, Listed> names;  // by DOS name
  bool vouched = true;  // taken from a quiet folder, not kept through DOS's own changes
  bool twins = false;   // some DOS name has more than one host name
};
struct DirKey {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirKey&) const = default;
};
struct DirKeyHash {
  size_t operator()(const DirKey& k) const {
    return std::hash<unsigned long long>()(static_cast<unsigned long long>(k.ino) * 31 +
                                           static_cast<unsigned long long>(k.dev));
  }
};

// A held folder's state, as the walks of the call under way know it, after DOS changed
// the folder's entries: *after when it was read, or forgotten (after null).
void held_state_changed(dev_t dev, ino_t ino, const struct ::stat* after);

constexpr long long kRacyWindowNs = 2'000'000'000;
constexpr size_t kMaxListings = 32768;
std::unordered_map<DirKey, Listing, DirKeyHash> g_listings;
// Folders DOS changed without a listing to bring up to date: their next one is kept.
std::unordered_set<DirKey, DirKeyHash> g_changed_by_us;
Listing g_fresh;  // a listing too recent to keep

long long ns_of(const struct timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

bool unchanged(const struct ::stat& a, const struct ::stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_nlink == b.st_nlink && a.st_size == b.st_size && a.st_mode == b.st_mode;
}

// Reads the folder dirfd into out: visible names whose entry is a regular file or a folder
// (links, FIFOs, sockets and devices are not there). 0, or -1 with errno.
int read_listing(int dirfd, Listing* out, DIR* open_dir) {
  out->names.clear();
  out->twins = false;
  DIR* dir = open_dir != nullptr ? open_dir : hostio::opendirat(dirfd, ".");
  if (dir == nullptr) return -1;
  int result = 0;
  for (;;) {
    errno = 0;
    struct dirent* de = hostio::readdir(dir);
    if (de == nullptr) {
      if (errno != 0) result = -1;
      break;
    }
    std::string_view name = de->d_name;
    if (!visible_name(name)) continue;
    unsigned char type = de->d_type;
    if (type == DT_UNKNOWN) {
      struct ::stat st{};
      if (hostio::fstatat(dirfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since readdir
        result = -1;
        break;
      }
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type != DT_REG && type != DT_DIR) continue;
    std::string dos_name = upper(name);
    auto it = out->names.find(dos_name);
    if (it != out->names.end()) out->twins = true;
    if (it != out->names.end() && it->second.host_name < name) continue;
    out->names[dos_name] = Listed{std::string(name), type == DT_DIR};
  }
  int err = errno;
  if (open_dir == nullptr) hostio::closedir(dir);
  if (result != 0) {
    out->names.clear();
    errno = err;
    return -1;
  }
  return 0;
}

long long now_ns() {
  struct timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return ns_of(now);
}

// Whether a folder state read at time `at` vouches for the entries: its last change lies
// far enough before it that a later change cannot share its time stamps.
bool quiet(const struct ::stat& st, long long at) { return ns_of(st.st_ctim) <= at - kRacyWindowNs; }

// The listing kept for the folder whose state, read at time `at`, is st, when it still
// stands for that state; null otherwise.
const Listing* kept_listing(const struct ::stat& st, long long at) {
  auto it = g_listings.find(DirKey{st.st_dev, st.st_ino});
  if (it == g_listings.end() || !unchanged(it->second.state, st) || !(it->second.vouched || !quiet(st, at)))
    return nullptr;
  return &it->second;
}

// The listing of dirfd, kept or taken now; valid until the next call. known, when given,
// is the folder's state read just now (at time known_at). 0, or -1 with errno.
int listing_of(int dirfd, const Listing** out, const struct ::stat* known = nullptr, long long known_at = 0,
               DIR* open_dir = nullptr) {
  long long now = known != nullptr ? known_at : now_ns();
  struct ::stat st{};
  if (known != nullptr) st = *known;
  else if (hostio::fstat(dirfd, &st) != 0) return -1;
  DirKey key{st.st_dev, st.st_ino};
  if (const Listing* kept = kept_listing(st, now)) {
    *out = kept;
    return 0;
  }
  g_listings.erase(key);
  // The state is read before the names: a change while they are read moves it on.
  Listing* l = &g_fresh;
  bool vouched = quiet(st, now);
  bool keep = vouched || g_changed_by_us.erase(key) > 0;
  if (keep) {
    if (g_listings.size() >= kMaxListings) g_listings.clear();
    l = &g_listings[key];
  }
  l->state = st;
  l->vouched = vouched;
  if (read_listing(dirfd, l, open_dir) != 0) {
    int err = errno;
    if (keep) g_listings.erase(key);
    errno = err;
    return -1;
  }
  *out = l;
  return 0;
}

// The status of a listed entry, read now. 1 with out filled, 0 when it is no longer a
// regular file or folder (changed since the listing), -1 with errno.
int stat_listed(int dirfd, const std::string& dos_name, const Listed& l, Entry* out, Who* who) {
  out->host_name = l.host_name;
  out->name = dos_name;
  if (hostio::fstatat(dirfd, l.host_name.c_str(), &out->st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 0 : -1;
  if (!S_ISREG(out->st.st_mode) && !S_ISDIR(out->st.st_mode)) return 0;
  out->attrib = attrib_as(out->st, who);
  return 1;
}

}  // namespace

void forget_listing(dev_t dev, ino_t ino) {
  g_listings.erase(DirKey{dev, ino});
  held_state_changed(dev, ino, nullptr);
}

void forget_unvouched_listings() {
  for (auto it = g_listings.begin(); it != g_listings.end();)
    it = it->second.vouched ? std::next(it) : g_listings.erase(it);
  g_changed_by_us.clear();
}

void listing_changed(int dirfd, const struct ::stat& before, std::string_view removed, std::string_view added,
                     bool added_dir) {
  DirKey key{before.st_dev, before.st_ino};
  auto it = g_listings.find(key);
  struct ::stat after{};
  bool kept = it != g_listings.end() && unchanged(it->second.state, before) && hostio::fstat(dirfd, &after) == 0;
  if (kept) {
    Listing& l = it->second;
    if (!removed.empty() && visible_name(removed)) {
      auto e = l.names.find(upper(removed));
      // With twins, another host name of the same DOS name may be the one to show now.
      if (e != l.names.end() && e->second.host_name == removed) {
        if (l.twins) kept = false;
        else l.names.erase(e);
      }
    }
    if (kept && !added.empty() && visible_name(added)) {
      std::string dos_name = upper(added);
      auto e = l.names.find(dos_name);
      if (e != l.names.end() && e->second.host_name != added) l.twins = true;
      if (e == l.names.end() || added < e->second.host_name) l.names[dos_name] = Listed{std::string(added), added_dir};
    }
  }
  if (kept) {
    it->second.state = after;
    it->second.vouched = false;
    held_state_changed(key.dev, key.ino, &after);
    return;
  }
  held_state_changed(key.dev, key.ino, nullptr);
  if (it != g_listings.end()) g_listings.erase(it);
  if (g_changed_by_us.size() >= kMaxListings) g_changed_by_us.clear();
  g_changed_by_us.insert(key);
}

int list_dir(int dirfd, std::vector<Entry>* out, const NameFilter& want, DIR* open_dir) {
  out->clear();
  const Listing* l = nullptr;
  if (listing_of(dirfd, &l, nullptr, 0, open_dir) != 0) return -1;
  Who who = who_now();
  for (const auto& [name, listed] : l->names) {
    if (want && !want(name, listed.dir)) continue;
    Entry e;
    int r = stat_listed(dirfd, name, listed, &e, &who);
    if (r < 0) {
      out->clear();
      return -1;
    }
    if (r == 1) out->push_back(std::move(e));
  }
  return 0;
}

int kept_matches(const struct ::stat& st, const NameFilter& want) {
  auto it = g_listings.find(DirKey{st.st_dev, st.st_ino});
  if (it == g_listings.end() || !unchanged(it->second.state, st)) return -1;
  int n = 0;
  for (const auto& [name, listed] : it->second.names) n += !want || want(name, listed.dir);
  return n;
}

namespace {

int lookup(int dirfd, std::string_view name, Entry* out, const struct ::stat* known, long long known_at) {
  if (name.empty()) return 0;
  std::string dos_name(name);
  Who who = who_now();
  // A listing that still stands for the folder's state as this call read it answers by
  // itself: a name it does not hold is not there, one it holds has its status read.
  if (known != nullptr) {
    if (const Listing* l = kept_listing(*known, known_at)) {
      auto it = l->names.find(dos_name);
      return it == l->names.end() ? 0 : stat_listed(dirfd, dos_name, it->second, out, &who);
    }
  }
  // Of the case variants of a name the upper-case one is the smallest, so when it is there
  // as a file or folder it is the answer and no listing is needed.
  Entry e;
  e.host_name = dos_name;
  e.name = dos_name;
  if (hostio::fstatat(dirfd, dos_name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISREG(e.st.st_mode) || S_ISDIR(e.st.st_mode)) {
      e.attrib = attrib_of(e.st);
      *out = std::move(e);
      return 1;
    }
  } else if (errno != ENOENT) {
    return -1;
  }
  const Listing* l = nullptr;
  if (listing_of(dirfd, &l, known, known_at) != 0) return -1;
  auto it = l->names.find(dos_name);
  if (it == l->names.end()) return 0;
  return stat_listed(dirfd, dos_name, it->second, out, &who);
}

// The folders of the last walk on each fixed drive, from its root down, each with the state
// it had when the next one was found in it. The next walk takes over the handles of the
// path it shares: while a folder is unchanged and was quiet then, its entries are the ones
// the next handle was found by, which costs one status to check; otherwise the name is
// looked up again and the handle kept when it names the very folder held. Either way the
// handle is the folder that path names now, reached from the root without a link, without
// the open a fresh walk pays for each folder. Floppy drives keep nothing: a handle held
// on a medium's folder would keep it from being unmounted.
struct HeldDir {
  std::string name;       // DOS name of the component ("" for the root)
  std::string host_name;  // its host name
  std::string host;       // host path, for host programs and messages
  std::shared_ptr<Fd> fd;
  dev_t dev = 0;          // the folder the handle is
  ino_t ino = 0;
  struct ::stat st{};     // state when the next folder was found in it
  bool vouches = false;
  // The folder's own state as a walk of the DOS call seen_call read it (see g_call).
  unsigned long seen_call = 0;
  struct ::stat seen{};
};
struct HeldPath {
  int drive = -1;
  std::string root;  // the drive's folder
  std::vector<HeldDir> dirs;
};
std::array<HeldPath, 26> g_held;  // by drive

void held_state_changed(dev_t dev, ino_t ino, const struct ::stat* after) {
  for (HeldPath& h : g_held)
    for (size_t i = 0; i < h.dirs.size(); ++i) {
      HeldDir& d = h.dirs[i];
      if (d.dev != dev || d.ino != ino) continue;
      if (after != nullptr && d.seen_call == g_call) d.seen = *after;
      else d.seen_call = 0;
      // The folder below was found among the entries that changed: it is found again.
      if (i + 1 < h.dirs.size()) h.dirs[i + 1].seen_call = 0;
    }
}

}  // namespace

void forget_held() {
  for (auto& h : g_held) h = HeldPath{};
}

int find_entry(int dirfd, std::string_view name, Entry* out) { return lookup(dirfd, name, out, nullptr, 0); }

int DirRef::release() {
  if (!held) return -1;
  int f = held.use_count() == 1 ? held->release() : hostio::dup(fd);
  held.reset();
  fd = -1;
  return f;
}

int walk(const Canon& c, Walk* out) {
  const DriveEntry& d = g_drives[c.drive];
  *out = Walk{};
  long long now = now_ns();
  std::vector<std::string> parts = c.parts();
  HeldPath& held = g_held[c.drive];
  if (d.floppy || held.drive != c.drive || held.root != d.host) held = HeldPath{};
  // The folders already held that this path runs through, and the state of the last one.
  size_t reuse = 0;
  struct ::stat cur{}, root{};
  // Within a DOS call (with_media) a held folder's state once read stands.
  const bool in_call = g_folder_seen.drive == c.drive;
  if (!held.dirs.empty()) {
    // The drive's folder itself is trusted: the same one still, by device and inode (as
    // the media check of this call just read it, when it did).
    if (g_folder_seen.drive == c.drive) root = g_folder_seen.st;
    else if (hostio::stat(d.host.c_str(), &root) != 0) return -1;
    cur = root;
    if (root.st_dev == held.dirs[0].dev && root.st_ino == held.dirs[0].ino) reuse = 1;
    while (reuse > 0 && reuse < held.dirs.size() && reuse < parts.size()) {
      HeldDir& up = held.dirs[reuse - 1];
      HeldDir& next = held.dirs[reuse];
      if (next.name != parts[reuse - 1]) break;
      // Found in this very call, by one of the two ways below: its state then stands.
      if (in_call && next.seen_call == g_call) {
        cur = next.seen;
        ++reuse;
        continue;
      }
      if (up.vouches && unchanged(up.st, cur)) {
        if (hostio::fstat(next.fd->fd, &cur) != 0) { held = HeldPath{}; return -1; }
        next.seen = cur;
        next.seen_call = in_call ? g_call : 0;
        ++reuse;
        continue;
      }
      // The folder above has changed, or changed too recently to vouch for its entries:
      // the handle is still good when the name, looked up again, is the folder it holds.
      Entry e;
      int f = lookup(up.fd->fd, parts[reuse - 1], &e, &cur, now);
      if (f < 0) { held = HeldPath{}; return -1; }
      if (f == 0 || !S_ISDIR(e.st.st_mode) || e.host_name != next.host_name || e.st.st_dev != next.dev ||
          e.st.st_ino != next.ino)
        break;
      up.st = cur;
      up.vouches = quiet(cur, now);
      cur = e.st;
      next.seen = cur;
      next.seen_call = in_call ? g_call : 0;
      ++reuse;
    }
  }
  held.dirs.resize(reuse);
  if (reuse == 0) {
    held = HeldPath{c.drive, d.host, {}};
    Fd fd(hostio::open(d.host.c_str(), O_RDONLY | O_DIRECTORY));
    if (fd.fd < 0) return -1;
    if (hostio::fstat(fd.fd, &root) != 0) return -1;
    cur = root;
    held.dirs.push_back(HeldDir{"", "", d.host, std::make_shared<Fd>(std::move(fd)), root.st_dev, root.st_ino, root, false});
    reuse = 1;
  }
  out->medium_dev = root.st_dev;
  out->medium_ino = root.st_ino;
  auto finish = [&](bool found, Entry* e, const std::string& missing) {
    HeldDir& last = held.dirs.back();
    out->dir = DirRef{last.fd, last.fd->fd};
    out->dir_st = cur;
    out->dir_host = last.host;
    out->dir_dev = cur.st_dev;
    out->dir_ino = cur.st_ino;
    out->exists = found;
    out->name = found ? e->host_name : missing;
    if (found) out->entry = std::move(*e);
    return 0;
  };
  if (c.root()) {
    Entry e;
    e.host_name = d.host;
    e.name = "\\";
    e.st = cur;
    e.attrib = FA_DIREC;
    int r = finish(true, &e, "");
    out->name.clear();
    if (d.floppy) held = HeldPath{};
    return r;
  }
  int result = 0;
  for (size_t i = reuse - 1; i < parts.size(); ++i) {
    HeldDir& here = held.dirs.back();
    Entry e;
    int f = lookup(here.fd->fd, parts[i], &e, &cur, now);
    if (f < 0) { result = -1; break; }
    bool last = i + 1 == parts.size();
    if (f == 0 && !last) { errno = ENOENT; result = -1; break; }
    if (f == 0 || last) {
      result = finish(f == 1, &e, lower(parts[i]));
      break;
    }
    if (!S_ISDIR(e.st.st_mode)) { errno = ENOENT; result = -1; break; }
    here.st = cur;
    here.vouches = quiet(cur, now);
    Fd sub(hostio::openat(here.fd->fd, e.host_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (sub.fd < 0) {
      // Swapped for a link or a file since the listing: not there.
      if (errno == ELOOP || errno == ENOTDIR) errno = ENOENT;
      result = -1;
      break;
    }
    // The state of the folder opened, not of the name looked up: they differ when the
    // folder was swapped between the two.
    if (hostio::fstat(sub.fd, &cur) != 0) { result = -1; break; }
    held.dirs.push_back(HeldDir{parts[i], e.host_name, host_join(here.host, e.host_name),
                                std::make_shared<Fd>(std::move(sub)), cur.st_dev, cur.st_ino, {}, false,
                                in_call ? g_call : 0, cur});
  }
  if (d.floppy || result != 0) held = HeldPath{};
  return result;
}

int host_of(const Walk& w, std::string* out) {
  // A name DOS does not see but the host has (a link, a FIFO) is not handed on: a host
  // program would write through it.
  struct ::stat st{};
  if (!w.exists && hostio::fstatat(w.dir.fd, w.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EACCES;
    return -1;
  }
  *out = w.host();
  return 0;
}

void pack_time(long long t, unsigned* date, unsigned* time) {
  struct tm tm{};
  time_t tt = static_cast<time_t>(t);
  kclock::DateTime dt{};
  if (::localtime_r(&tt, &tm) != nullptr)
    dt = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0, tm.tm_wday};
  dosdate::pack(dt, date, time);
}

int unpack_time(unsigned date, unsigned time, long long* t) {
  int day = dosdate::day(date), month = dosdate::month(date), year = dosdate::year(date);
  int sec = dosdate::second(time), min = dosdate::minute(time), hour = dosdate::hour(time);
  if (date > 0xFFFF || time > 0xFFFF || day == 0 || month == 0 || month > 12 || hour > 23 ||
      min > 59 || sec > 59) {
    errno = EINVAL;
    return -1;
  }
  struct tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;
  time_t r = ::mktime(&tm);
  if (r == static_cast<time_t>(-1)) { errno = EINVAL; return -1; }
  *t = static_cast<long long>(r);
  return 0;
}

}  // namespace detail

using namespace detail;

bool valid_83(std::string_view name, bool wildcards) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : base)
    if (!name_char(c, wildcards)) return false;
  for (char c : ext)
    if (!name_char(c, wildcards)) return false;
  return true;
}

bool wild_match(std::string_view pattern, std::string_view name) {
  std::string p = fcb_form(pattern), n = fcb_form(name);
  for (size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

int canonicalize(std::string_view path, std::string* full, bool wildcards) {
  Canon c;
  if (canon(path, &c, wildcards) != 0) return -1;
  *full = c.full();
  return 0;
}

int host_path(std::string_view path, std::string* out) {
  Canon c;
  if (canon(path, &c) != 0) return -1;
  Walk w;
  int rc = with_media(c.drive, false, [&] { return walk(c, &w); });
  if (rc != 0) return -1;
  return host_of(w, out);
}

}  // namespace dos
