// DOS names: the one canonicaliser, 8.3 validity, wildcard matching, and the mapping of
// canonical paths onto host folders. A host entry is seen from DOS only under its
// upper-cased valid 8.3 name, once, however many case variants exist on the host.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>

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

unsigned char attrib_of(const struct ::stat& st) {
  unsigned char a = S_ISDIR(st.st_mode) ? FA_DIREC : FA_ARCH;
  // DOS read-only follows the host's write permission for us; root counts as the owner, so
  // a read-only file stays read-only to a program run as root.
  uid_t uid = ::geteuid();
  mode_t bit = S_IWOTH;
  if (uid == 0 || st.st_uid == uid) {
    bit = S_IWUSR;
  } else {
    gid_t groups[64];
    int n = ::getgroups(64, groups);
    bool member = st.st_gid == ::getegid();
    for (int i = 0; i < n && !member; ++i) member = groups[i] == st.st_gid;
    if (member) bit = S_IWGRP;
  }
  if ((st.st_mode & bit) == 0) a |= FA_RDONLY;
  return a;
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

// The one walk of a host folder: every visible regular file or directory (with its status
// and attributes, links not followed) goes into seen by DOS name; of names differing only
// in case, the smallest host name wins. With `only` set (an upper-case DOS name) just that
// name is looked at. 0, or -1 with errno.
int scan_dir(int dirfd, std::string_view only, std::map<std::string, Entry>* seen) {
  DIR* dir = hostio::opendirat(dirfd, ".");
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
    if (!only.empty() && name.size() != only.size()) continue;
    if (!visible_name(name)) continue;
    Entry e;
    e.host_name = std::string(name);
    e.name = upper(name);
    if (!only.empty() && e.name != only) continue;
    auto it = seen->find(e.name);
    if (it != seen->end() && it->second.host_name < e.host_name) continue;
    if (hostio::fstatat(dirfd, e.host_name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since readdir
      result = -1;
      break;
    }
    if (!S_ISREG(e.st.st_mode) && !S_ISDIR(e.st.st_mode)) continue;  // links, FIFOs, devices
    e.attrib = attrib_of(e.st);
    (*seen)[e.name] = std::move(e);
  }
  int err = errno;
  hostio::closedir(dir);
  if (result != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

}  // namespace

int list_dir(int dirfd, std::vector<Entry>* out) {
  out->clear();
  std::map<std::string, Entry> seen;
  if (scan_dir(dirfd, {}, &seen) != 0) return -1;
  for (auto& [name, e] : seen) out->push_back(std::move(e));
  return 0;
}

int find_entry(int dirfd, std::string_view name, Entry* out) {
  if (name.empty()) return 0;
  std::map<std::string, Entry> seen;
  if (scan_dir(dirfd, name, &seen) != 0) return -1;
  auto it = seen.find(std::string(name));
  if (it == seen.end()) return 0;
  *out = std::move(it->second);
  return 1;
}

int walk(const Canon& c, Walk* out) {
  const DriveEntry& d = g_drives[c.drive];
  *out = Walk{};
  Fd dir(hostio::open(d.host.c_str(), O_RDONLY | O_DIRECTORY));
  if (dir.fd < 0) return -1;
  struct ::stat root{};
  if (hostio::fstat(dir.fd, &root) != 0) return -1;
  out->medium_dev = root.st_dev;
  out->medium_ino = root.st_ino;
  std::string host = d.host;
  if (c.root()) {
    out->dir = std::move(dir);
    out->dir_host = host;
    out->exists = true;
    out->entry.host_name = host;
    out->entry.name = "\\";
    out->entry.st = root;
    out->entry.attrib = FA_DIREC;
    return 0;
  }
  std::vector<std::string> parts = c.parts();
  for (size_t i = 0; i < parts.size(); ++i) {
    Entry e;
    int f = find_entry(dir.fd, parts[i], &e);
    if (f < 0) return -1;
    bool last = i + 1 == parts.size();
    if (f == 0 && !last) { errno = ENOENT; return -1; }
    if (f == 0 || last) {
      out->dir = std::move(dir);
      out->dir_host = host;
      out->exists = f == 1;
      out->name = f == 1 ? e.host_name : lower(parts[i]);
      if (f == 1) out->entry = std::move(e);
      return 0;
    }
    if (!S_ISDIR(e.st.st_mode)) { errno = ENOENT; return -1; }
    Fd sub(hostio::openat(dir.fd, e.host_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (sub.fd < 0) {
      // Swapped for a link or a file since the listing: not there.
      if (errno == ELOOP || errno == ENOTDIR) errno = ENOENT;
      return -1;
    }
    dir = std::move(sub);
    host = host_join(host, e.host_name);
  }
  return 0;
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

int open_walked_dir(const Walk& w) {
  int fd = hostio::openat(w.dir.fd, w.name.empty() ? "." : w.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) errno = ENOENT;
  return fd;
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
