// The program's home, the drive table from kestrane.drv, and the current drive and
// directories. A drive's current directory is canonical and, when set by chdir, existed at
// that moment; the current drive is always a defined drive once any drive is defined.
#include <pwd.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <cstdlib>
#include <cstring>

#include "platform/brk.h"
#include "platform/dos/dos.h"
#include "platform/dos/dosint.h"
#include "platform/hostio.h"

namespace dos {
namespace detail {

std::array<DriveEntry, 26> g_drives;
int g_current = 2;

namespace {

bool g_initialised = false;
std::string g_home;     // home given to init(), ending with '/'
std::string g_message;  // the drive table's problems, one a line

std::string user_home() {
  const char* h = std::getenv("HOME");
  if (h != nullptr && h[0] == '/') return h;
  struct passwd* pw = ::getpwuid(::getuid());
  if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') return pw->pw_dir;
  return "/";
}

// Absolute host folder of a table entry: "~" is the user's home, a relative folder lies
// in the program's home. No trailing '/', except for "/" itself.
std::string absolute_folder(std::string_view f) {
  std::string s;
  if (f == "~") s = user_home();
  else if (f.substr(0, 2) == "~/") s = user_home() + "/" + std::string(f.substr(2));
  else if (!f.empty() && f[0] == '/') s = std::string(f);
  else s = (g_home.empty() ? std::string("./") : g_home) + std::string(f);
  // "a/../b", "./" and doubled slashes name the folder they lead to, so host paths made
  // from it are plain and "/" never becomes "//".
  s = std::filesystem::path(s).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void set_defaults() {
  for (auto& d : g_drives) d = DriveEntry{};
  g_drives[2] = DriveEntry{true, false, absolute_folder(user_home()), "\\"};
  g_drives[0] = DriveEntry{true, true, absolute_folder("A"), "\\"};
  g_drives[1] = DriveEntry{true, true, absolute_folder("B"), "\\"};
}

// One line of the table. Returns "" when it is fine, else what is wrong with it.
std::string parse_line(std::string_view line, std::array<DriveEntry, 26>* table) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string w;
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) return "unterminated quote";
      w = std::string(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
    }
    words.push_back(w);
  }
  if (words.empty()) return "";
  const std::string& d = words[0];
  if (d.size() != 2 || d[1] != ':' || !std::isalpha(static_cast<unsigned char>(d[0])))
    return "expected a drive letter and a colon, found \"" + d + "\"";
  if (words.size() < 2 || words[1].empty()) return "no folder given for " + d;
  bool floppy = false;
  if (words.size() >= 3) {
    std::string flag = lower(words[2]);
    if (flag != "floppy" || words.size() > 3)
      return "unexpected \"" + words[2] + "\" (a folder with blanks goes in double quotes)";
    floppy = true;
  }
  if (words[1].find('\0') != std::string::npos) return "invalid folder";
  int n = std::toupper(static_cast<unsigned char>(d[0])) - 'A';
  if ((*table)[n].defined) return "drive " + upper(d) + " is defined twice";
  (*table)[n] = DriveEntry{true, floppy, absolute_folder(words[1]), "\\"};
  return "";
}

// Reads the table file; returns 0 missing, 1 read, -1 unreadable.
int read_table(const std::string& file, std::string* text) {
  constexpr size_t kMaxTable = 64 * 1024;  // a drive table is a few lines
  if (hostio::read_file(file.c_str(), kMaxTable, text) == 0) return 1;
  return errno == ENOENT ? 0 : -1;
}

// When the host's current folder is a visible directory of a drive, that drive and
// directory start out current, as a DOS program starts where it was run.
void adopt_host_cwd() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return;
  std::string cwd = buf;
  for (int d = 0; d < 26; ++d) {
    const DriveEntry& e = g_drives[d];
    if (!e.defined || e.floppy) continue;
    std::string root = e.host == "/" ? "" : e.host;
    if (cwd != e.host && cwd.compare(0, root.size() + 1, root + "/") != 0) continue;
    std::string rest = cwd == e.host ? "" : cwd.substr(root.size() + 1);
    std::string dir = "\\";
    size_t start = 0;
    bool ok = true;
    while (ok && start < rest.size()) {
      size_t slash = rest.find('/', start);
      std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      start = slash == std::string::npos ? rest.size() : slash + 1;
      if (part.empty()) continue;
      ok = visible_name(part);
      if (ok) dir += (dir.size() > 1 ? "\\" : "") + upper(part);
    }
    if (!ok || dir.size() > kMaxCurDir) continue;
    Canon c{d, dir};
    Walk w;
    // Only a folder that maps back to itself (no case twin hiding it) is taken.
    if (walk(c, &w) == 0 && w.exists && S_ISDIR(w.entry.st.st_mode) && w.host() == cwd) {
      g_current = d;
      g_drives[d].cwd = dir;
      return;
    }
  }
}

}  // namespace

void ensure_init() {
  if (!g_initialised) dos::init(program_home());
}

void check_medium(int drive) {
  DriveEntry& d = g_drives[drive];
  if (!d.floppy || d.cwd == "\\") return;
  struct ::stat st{};
  // An empty slot keeps the directory: the next access meets "not ready" first.
  if (hostio::stat(d.host.c_str(), &st) != 0) return;
  if (st.st_dev != d.cwd_dev || st.st_ino != d.cwd_ino) d.cwd = "\\";
}

bool holds_current_dir(const Canon& dir) {
  check_medium(dir.drive);
  const std::string& cwd = g_drives[dir.drive].cwd;
  if (dir.root()) return true;
  return cwd == dir.path || cwd.compare(0, dir.path.size() + 1, dir.path + "\\") == 0;
}

}  // namespace detail

using namespace detail;

std::string exe_folder() {
  char buf[4096];
  ssize_t n = hostio::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.find_last_of('/');
  if (slash == std::string::npos) return "";
  return exe.substr(0, slash + 1);
}

bool is_build_folder(const std::string& folder) {
  struct ::stat st{};
  return !folder.empty() && hostio::lstat((folder + kBuildMarker).c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

std::string user_data_home() {
  // A relative $XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base = xdg != nullptr && xdg[0] == '/' ? std::string(xdg) : user_home() + "/.local/share";
  base = std::filesystem::path(base).lexically_normal().string();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return (base == "/" ? "" : base) + "/kestrane/";
}

std::string program_home(HomeKind* kind) {
  HomeKind dummy;
  if (kind == nullptr) kind = &dummy;
  const char* env = std::getenv("KESTRANE_HOME");
  if (env != nullptr && env[0] != '\0') {
    *kind = HomeKind::kNamed;
    std::string h = env;
    if (h[0] != '/') {
      // A relative home is fixed now, so links and paths made from it stay valid.
      char cwd[4096];
      if (::getcwd(cwd, sizeof cwd) == nullptr) return "";
      h = std::string(cwd) + "/" + h;
    }
    if (h.back() != '/') h += '/';
    return h;
  }
  std::string exe = exe_folder();
  if (is_build_folder(exe)) {
    *kind = HomeKind::kBuild;
    return exe;
  }
  *kind = HomeKind::kUser;
  return user_data_home();
}

int make_user_home(const std::string& home) {
  // Each missing folder on the way is made private, as the base-directory rules ask.
  std::string path;
  size_t pos = 1;
  while (pos <= home.size()) {
    size_t slash = home.find('/', pos);
    if (slash == std::string::npos) slash = home.size();
    path = home.substr(0, slash);
    pos = slash + 1;
    if (path.empty()) continue;
    struct ::stat st{};
    if (hostio::stat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
      }
      continue;
    }
    if (errno != ENOENT) return -1;
    if (hostio::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  }
  return 0;
}

int init(const std::string& home) {
  g_initialised = true;
  diskette_forget();
  forget_held();
  g_home = home;
  if (!g_home.empty() && g_home.back() != '/') g_home += '/';
  g_message.clear();
  std::string file = g_home + "kestrane.drv";
  std::string text;
  // Without a home there is no table to read (and none is taken from the host's folder).
  int r = g_home.empty() ? 0 : read_table(file, &text);
  int clean = 1;
  if (r == 0) {
    set_defaults();
  } else if (r < 0) {
    g_message = file + ": cannot be read (" + std::strerror(errno) + "); the default drives are used";
    set_defaults();
    clean = 0;
  } else {
    std::array<DriveEntry, 26> table{};
    size_t start = 0;
    int lineno = 0;
    while (start <= text.size()) {
      size_t nl = text.find('\n', start);
      std::string_view line(text.data() + start, (nl == std::string::npos ? text.size() : nl) - start);
      ++lineno;
      std::string why = parse_line(line, &table);
      if (!why.empty()) {
        g_message += (clean ? "" : "\n") + file + " line " + std::to_string(lineno) + ": " + why;
        clean = 0;
      }
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    bool any = false;
    for (const auto& d : table) any = any || d.defined;
    if (any) {
      g_drives = table;
    } else {
      set_defaults();
      if (clean) g_message = file + ": no drive defined; the default drives are used";
      clean = 0;
    }
  }
  g_current = g_drives[2].defined ? 2 : 0;
  for (int d = 0; d < 26 && !g_drives[g_current].defined; ++d) g_current = d;
  adopt_host_cwd();
  return clean;
}

const std::string& init_message() { return g_message; }

namespace detail {
std::string shelf_folder() { return g_home.empty() ? "" : g_home + "diskettes"; }
}  // namespace detail

int define_drive(char letter, std::string_view host_folder, bool floppy) {
  ensure_init();
  int n = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  if (n < 0 || n >= 26 || host_folder.empty()) { errno = EINVAL; return -1; }
  g_drives[n] = DriveEntry{true, floppy, absolute_folder(host_folder), "\\"};
  diskette_forget();
  forget_held();
  if (!g_drives[g_current].defined) g_current = n;
  return 0;
}

void clear_drives() {
  ensure_init();
  for (auto& d : g_drives) d = DriveEntry{};
}

bool drive_defined(int drive) {
  ensure_init();
  return drive >= 0 && drive < 26 && g_drives[drive].defined;
}
bool drive_is_floppy(int drive) { return drive_defined(drive) && g_drives[drive].floppy; }
std::string drive_folder(int drive) { return drive_defined(drive) ? g_drives[drive].host : ""; }

int getdisk() {
  kbreak::poll();
  ensure_init();
  return g_current;
}

int setdisk(int drive) {
  kbreak::poll();
  ensure_init();
  if (drive >= 0 && drive < 26 && g_drives[drive].defined) g_current = drive;
  int last = 0;
  for (int d = 0; d < 26; ++d)
    if (g_drives[d].defined) last = d + 1;
  return last;
}

char* getcwd(char* buf, int buflen) {
  kbreak::poll();
  ensure_init();
  if (buf == nullptr || buflen <= 0) { errno = EINVAL; return nullptr; }
  if (!g_drives[g_current].defined) { errno = ENODEV; return nullptr; }
  check_medium(g_current);
  std::string full = Canon{g_current, g_drives[g_current].cwd}.full();
  if (full.size() + 1 > static_cast<size_t>(buflen)) { errno = ERANGE; return nullptr; }
  std::memcpy(buf, full.c_str(), full.size() + 1);
  return buf;
}

int getcurdir(int drive, char* buf) {
  kbreak::poll();
  ensure_init();
  int d = drive == 0 ? g_current : drive - 1;
  if (buf == nullptr || d < 0 || d >= 26 || !g_drives[d].defined) { errno = ENODEV; return -1; }
  check_medium(d);
  std::string dir = g_drives[d].cwd.substr(1);
  std::memcpy(buf, dir.c_str(), dir.size() + 1);
  return 0;
}

int chdir(const char* path) {
  kbreak::poll();
  if (path == nullptr) { errno = EINVAL; return -1; }
  Canon c;
  if (canon(path, &c) != 0) return -1;
  if (c.path.size() > kMaxCurDir) { errno = ENAMETOOLONG; return -1; }
  int r = with_media(c.drive, false, [&] {
    Walk w;
    if (walk(c, &w) != 0) return -1;
    if (!w.exists || !S_ISDIR(w.entry.st.st_mode)) { errno = ENOENT; return -1; }
    return 0;
  });
  if (r != 0) return -1;
  DriveEntry& d = g_drives[c.drive];
  d.cwd = c.path;
  struct ::stat st{};
  if (d.floppy && hostio::stat(d.host.c_str(), &st) == 0) {
    d.cwd_dev = st.st_dev;
    d.cwd_ino = st.st_ino;
  }
  return 0;
}

kclock::DateTime now() {
  kbreak::poll();
  return kclock::now();
}

}  // namespace dos
