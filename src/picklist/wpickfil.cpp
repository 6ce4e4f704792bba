// Directory browsers. A file pattern is resolved once per call into search_path; each
// listing is then read afresh from the disk, so what the list shows is the directory as it
// is now. search_path never grows past what fspec and dspec can hold with a full 8.3
// pattern appended.
#include "picklist/wpickfil.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "shell/prompts.h"
#include "shell/textwin/textwin.h"

namespace {

// The deepest search_path that still leaves room for "\" + an 8.3 name or pattern.
constexpr size_t kMaxSearchPath = kPickPathSize - 1 - 12;
constexpr size_t kDefaultMaxFiles = 500;

// The pick list calls its open function without arguments, so disp_title finds its browser through
// this pointer.
rPickDir* g_served = nullptr;

// The trailing backslash is what marks a directory line. It also lets PickDirEnter append the
// entry as it is and keep search_path ending in a backslash.
std::string dir_entry(const dos::ffblk& ff) { return std::string(ff.ff_name) + "\\"; }
std::string file_entry(const dos::ffblk& ff) { return ff.ff_name; }

size_t max_entries() {
  return winfo.maxfiles > 0 ? static_cast<size_t>(winfo.maxfiles) : kDefaultMaxFiles;
}

// Gets the full directory name by changing to the directory, reading back the current one and then
// restoring directory and drive. "C:\DOCS\*.TXT" splits into "C:\DOCS" and the pattern "*.TXT".
int resolve(rPickDir* p, const char* filespec, int notfound) {
  size_t len = std::strlen(filespec);
  if (len >= kPickPathSize) return notfound;
  const char* slash = std::strrchr(filespec, '\\');
  bool has_drive = len >= 2 && filespec[1] == ':';
  const char* pat = slash ? slash + 1 : has_drive ? filespec + 2 : filespec;
  size_t patlen = std::strlen(pat);
  // The pattern buffer holds 12 characters and the terminator, the length of a full 8.3 name.
  if (patlen >= sizeof p->pattern) return notfound;
  std::memcpy(p->pattern, pat, patlen + 1);

  p->save_drive = dos::getdisk();
  if (has_drive) {
    int drive = std::toupper(static_cast<unsigned char>(filespec[0])) - 'A';
    // Refused before the drive is switched, so there is nothing to put back yet.
    if (drive < 0 || drive > 25 || !dos::drive_defined(drive)) return notfound;
    dos::setdisk(drive);
  }
  auto reset_drive = [p] { dos::setdisk(p->save_drive); };
  // Taken after the drive switch, because DOS keeps a current directory for each drive and it is
  // this drive's that chdir changes below.
  char save_path[dos::kMaxCurDir + 4];
  if (!dos::getcwd(save_path, sizeof save_path)) {
    reset_drive();
    return notfound;
  }
  if (slash) {
    char new_path[kPickPathSize];
    // In "C:\DOCS\*.TXT" the last backslash is at 7, which leaves "C:\DOCS". In "C:\*.TXT" it is
    // at 2, and cut becomes 3 to give "C:\".
    size_t cut = static_cast<size_t>(slash - filespec);
    // "X:\" and a leading "\" name the root, which keeps its backslash.
    if ((cut == 2 && has_drive) || cut == 0) ++cut;
    std::memcpy(new_path, filespec, cut);
    new_path[cut] = '\0';
    if (dos::chdir(new_path) != 0) {
      reset_drive();
      return notfound;
    }
  }
  char cwd[dos::kMaxCurDir + 4];
  // The result is held until directory and drive are restored, so a failure here does not leave
  // them changed.
  bool ok = dos::getcwd(cwd, sizeof cwd) != nullptr;
  dos::chdir(save_path);
  reset_drive();
  if (!ok) return notfound;
  // A root such as "C:\" already ends with a backslash; other directories are given one.
  size_t n = std::strlen(cwd);
  std::snprintf(p->search_path, sizeof p->search_path, "%s%s", cwd,
                n && cwd[n - 1] == '\\' ? "" : "\\");
  return 0;
}

}  // namespace

int PickDirStart(rPickDir* p, const char* filespec, int title, PickOpenFunc open, int notfound) {
  *p = rPickDir{};
  p->gtitle = title;
  p->gopen = open;
  int err = resolve(p, filespec, notfound);
  if (err) winfo.werrno = err;
  return err;
}

int PickDirRead(rPickDir* p, int firstlisting, PickLineFunc dirline, PickLineFunc fileline,
                rPickEntries* out) {
  // Built anew for each listing, since PickDirEnter changes search_path in between.
  std::snprintf(p->fspec, sizeof p->fspec, "%s%s", p->search_path, p->pattern);
  for (char* c = p->fspec; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  std::snprintf(p->dspec, sizeof p->dspec, "%s*.*", p->search_path);
  // Cleared here so that the note about a cut listing does not carry over to the next directory.
  p->fTruncated = 0;
  out->lines.clear();
  out->ptrs.clear();
  out->ndirs = 0;
  const size_t room = max_entries();
  try {
    out->lines.reserve(room);
    // One pass over the directory serves both searches (subdirectories from "*.*", files
    // from the pattern): the same entries in the same order, read once.
    std::vector<dos::ffblk> files;
    bool found_file = false;
    dos::ffblk ff;
    for (int rc = dos::findfirst(p->dspec, &ff, dos::FA_DIREC); rc == 0; rc = dos::findnext(&ff)) {
      if (ff.ff_attrib & dos::FA_DIREC) {
        if (out->lines.size() < room) out->lines.push_back(dirline(ff));
        else p->fTruncated = 1;
      } else if (dos::wild_match(p->pattern, ff.ff_name)) {
        found_file = true;
        if (files.size() < room) files.push_back(ff);
        else p->fTruncated = 1;
      }
    }
    // Taken before the files are appended: it is the index of the first file line.
    out->ndirs = out->lines.size();
    if (!found_file && firstlisting && out->ndirs == 0) return 24;
    // Directories take their room first and files get the rest. With room for 500, 20 directories
    // and 490 files, 480 files are shown and fTruncated is set.
    for (const dos::ffblk& f : files) {
      if (out->lines.size() >= room) {
        p->fTruncated = 1;
        break;
      }
      out->lines.push_back(fileline(f));
    }
  } catch (const std::bad_alloc&) {
    // A listing that ran out of memory halfway is dropped whole, not shown in part.
    out->lines.clear();
    out->ndirs = 0;
    return W_ALLOCERR;
  }
  return 0;
}

// The pointers lead into the strings of lines, so this comes last: sorting or adding lines
// afterwards would leave them wrong. The extra null is where the pick list stops counting, and an
// empty listing is that null alone.
void PickEntriesSeal(rPickEntries* out) {
  out->ptrs.resize(out->lines.size() + 1);
  for (size_t i = 0; i < out->lines.size(); ++i) out->ptrs[i] = out->lines[i].data();
  out->ptrs.back() = nullptr;
}

bool PickDirEnter(rPickDir* p, const char* entry) {
  if (entry[0] == '.' && entry[1] == '.') {
    char* sp = p->search_path;
    size_t n = std::strlen(sp);
    // The closing backslash goes first, so that the search finds the one before it: "C:\DOCS\OLD\"
    // becomes "C:\DOCS\".
    if (n && sp[n - 1] == '\\') sp[--n] = '\0';
    char* up = std::strrchr(sp, '\\');
    if (up) up[1] = '\0';
    else std::snprintf(sp, sizeof p->search_path, "%s", "\\");
    return true;
  }
  if (entry[0] == '.') return true;
  // The limit is 81 - 1 - 12 = 68, and entry's length includes its own backslash. A path of 60 and
  // an entry of 9 make 69 and are refused, with search_path left as it was.
  if (std::strlen(p->search_path) + std::strlen(entry) > kMaxSearchPath) {
    BeepNoGo();
    return false;
  }
  std::strcat(p->search_path, entry);
  return true;
}

rPickDir* PickDirServe(rPickDir* p) {
  rPickDir* before = g_served;
  g_served = p;
  return before;
}

void disp_title() {
  const rPickDir* p = g_served;
  if (!p) return;
  const WREC* w = winfo.active;
  if (p->gtitle && w) wtitle(p->fspec, TT_CENTER, w->battr);
  if (p->fTruncated) {
    char note[64];
    // A window without a border has nowhere to put the note, so it comes up as a message instead.
    std::snprintf(note, sizeof note, " Only the first %zu entries are shown ", max_entries());
    if (w && w->border) wtitle(note, TB_CENTER, w->battr);
    else VerifyCR(note);
  }
  if (p->gopen) p->gopen();
}

char* wpickfile(int srow, int scol, int erow, int ecol, int btype, int bordattr, int winattr,
                int barattr, int title, const char* filespec, PickOpenFunc open) {
  static char chosen_path[kPickPathSize];
  rPickDir p;
  int err = PickDirStart(&p, filespec, title, open, 26);
  if (err) return nullptr;
  rPickEntries e;
  for (int firstlisting = 1;; firstlisting = 0) {
    err = PickDirRead(&p, firstlisting, dir_entry, file_entry, &e);
    if (err) {
      winfo.werrno = err;
      return nullptr;
    }
    // Sorting mixes directories and files, so ndirs no longer divides them; the backslash test
    // below tells them apart. It must come before PickEntriesSeal.
    std::sort(e.lines.begin(), e.lines.end());
    PickEntriesSeal(&e);
    rPickDir* outer = PickDirServe(&p);
    int i = wpickstr(srow, scol, erow, ecol, btype, bordattr, winattr, barattr, e.ptrs.data(),
                     0, disp_title);
    // Put back before any return, since p is a local and g_served must not outlive it.
    PickDirServe(outer);
    if (winfo.werrno != 0 || i < 0) return nullptr;
    const std::string& entry = e.lines[static_cast<size_t>(i)];
    if (entry.find('\\') != std::string::npos) {
      // The result can be ignored: after a refusal search_path is unchanged and the same directory
      // is listed again.
      PickDirEnter(&p, entry.c_str());
      continue;
    }
    std::snprintf(chosen_path, sizeof chosen_path, "%s%s", p.search_path, entry.c_str());
    winfo.werrno = W_NOERROR;
    return chosen_path;
  }
}
