// The directory tree: reading, drawing and the tree window. Lines are CP437 text: a name's
// cell is the name padded with 0xC4 to 12 columns and 0xC2 0xC4 (or, on a later sibling's
// line, 0xC3 0xC4 in the four columns before it); 0xB3 bars join siblings. Every line the
// reader builds stays within dirline and every path within kTreePathMax: what lies deeper
// is cut at the level that does not fit, and the display says so.
#include "dosfiles/dirtree.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/prompts.h"
#include "shell/scope.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"

rDirNameType* pBeginDirList = nullptr;
rDirNameType* pDir = nullptr;
char dirline[255] = "";
char** apDirDisplay = nullptr;
char fDirsRead = 0;
int winDirs = 0;

namespace {

constexpr unsigned char kHoriz = 0xC4, kTee = 0xC2, kBranch = 0xC3, kBar = 0xB3, kCorner = 0xC0;
constexpr int kNameCells = 12;  // an 8.3 name with its point

// Set while reading when a level did not fit the line or the path; the next display build
// tells the user.
bool g_cut = false;

char* heap_copy(std::string_view s) {
  char* p = new (std::nothrow) char[s.size() + 1];
  if (p == nullptr) return nullptr;
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

bool is_box_or_blank(unsigned char c) { return c == ' ' || c > 0x7E; }

void trim_box(std::string& s) {
  while (!s.empty() && is_box_or_blank(static_cast<unsigned char>(s.back()))) s.pop_back();
}

void trim_blanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// The start of the next sibling's line after a visit at depth n.
void start_sibling_line(int n) {
  std::string line(static_cast<size_t>(kTreeCell * (n - 1)), ' ');
  line += "  ";
  line += static_cast<char>(kBranch);
  line += static_cast<char>(kHoriz);
  for (int k = 1; k <= n - 2; ++k) line[static_cast<size_t>(kTreeCell * k + 2)] = static_cast<char>(kBar);
  if (line.size() > 4) line[2] = static_cast<char>(kBar);
  std::memcpy(dirline, line.c_str(), line.size() + 1);
}

int append_raw_line() {
  auto* rec = new (std::nothrow) rDirNameType{heap_copy(dirline), nullptr};
  if (rec == nullptr || rec->DName == nullptr) {
    delete rec;
    errno = ENOMEM;
    return -1;
  }
  if (pBeginDirList == nullptr) pBeginDirList = rec;
  else pDir->NxtDir = rec;
  pDir = rec;
  return 0;
}

void report_memory() {
  DOS_errno = errno != 0 ? errno : ENOMEM;
  ReportDOSError();
}

}  // namespace

void FreeDirList() {
  while (pBeginDirList != nullptr) {
    rDirNameType* next = pBeginDirList->NxtDir;
    delete[] pBeginDirList->DName;
    delete pBeginDirList;
    pBeginDirList = next;
  }
  pDir = nullptr;
}

void FreeDirDisplay() {
  if (apDirDisplay == nullptr) return;
  for (char** p = apDirDisplay; *p != nullptr; ++p) delete[] *p;
  delete[] apDirDisplay;
  apDirDisplay = nullptr;
}

int do_dir(const char* path) {
  std::string pattern = std::string(path) + "\\*.*";
  dos::ffblk ff;
  for (int r = dos::findfirst(pattern.c_str(), &ff, dos::FA_DIREC); r == 0; r = dos::findnext(&ff)) {
    // Exactly the directory bit: read-only, hidden or archived folders stay out.
    if (ff.ff_attrib != dos::FA_DIREC || ff.ff_name[0] == '.') continue;
    size_t len = strnlen(ff.ff_name, sizeof ff.ff_name);
    // The DOS layer shows only 8.3 names, so a name always fits its cell.
    assert(len <= static_cast<size_t>(kNameCells));
    std::string sub = std::string(path) + "\\" + std::string(ff.ff_name, len);
    size_t used = std::strlen(dirline);
    if (len > static_cast<size_t>(kNameCells) || sub.size() > kTreePathMax ||
        used + kTreeCell > sizeof dirline - 1) {
      g_cut = true;
      continue;
    }
    std::memcpy(dirline + used, ff.ff_name, len);
    std::memset(dirline + used + len, kHoriz, static_cast<size_t>(kNameCells) - len);
    dirline[used + kNameCells] = static_cast<char>(kTee);
    dirline[used + kNameCells + 1] = static_cast<char>(kHoriz);
    dirline[used + kTreeCell] = '\0';
    if (do_dir(sub.c_str()) != 0) return -1;
    if (dirline[0] != '\0' && append_raw_line() != 0) return -1;
    int depth = 0;
    for (char c : sub) depth += c == '\\';
    start_sibling_line(depth);
  }
  return 0;
}

int GetDirNames(int iDrvId) {
  fDirsRead = 0;
  char cwd[80];
  if (dos::getcwd(cwd, sizeof cwd) == nullptr) return 1;
  errno = 0;
  if (iDrvId >= 1 && iDrvId <= 26) dos::setdisk(iDrvId - 1);
  if (iDrvId < 1 || iDrvId > 26 || dos::getdisk() != iDrvId - 1) {
    DOS_errno = errno != 0 ? errno : ENODEV;
    wperror("DOS error. Unable to change drive.");
    ReportDOSError();
    return 2;
  }
  dos::chdir("\\");
  FreeDirDisplay();
  FreeDirList();
  g_cut = false;
  std::memcpy(dirline, "\\\xC4\xC2\xC4", 5);
  int r = do_dir(".");
  int saved = errno;
  dos::setdisk(cwd[0] - 'A');
  dos::chdir(cwd);
  if (r != 0) {
    FreeDirList();
    errno = saved;
    return 1;
  }
  fDirsRead = 1;
  return 0;
}

char CreateDirDisplay() {
  FreeDirDisplay();
  if (pBeginDirList == nullptr) return 1;
  size_t count = 0;
  for (rDirNameType* p = pBeginDirList; p != nullptr; p = p->NxtDir) ++count;
  errno = 0;
  apDirDisplay = new (std::nothrow) char*[count + 1]();
  if (apDirDisplay == nullptr) {
    report_memory();
    return 0;
  }
  bool cut = g_cut;
  size_t n = 0;
  for (rDirNameType* p = pBeginDirList; p != nullptr; p = p->NxtDir) {
    std::string line = p->DName;
    trim_box(line);
    if (line.size() > static_cast<size_t>(kTreeShown)) {
      // A partly cut name goes entirely.
      line.resize(kTreeShown);
      while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x7E) line.pop_back();
      trim_box(line);
      cut = true;
    }
    trim_blanks(line);
    if (line.size() <= 3) continue;
    apDirDisplay[n] = heap_copy(line);
    if (apDirDisplay[n] == nullptr) {
      FreeDirDisplay();
      report_memory();
      return 0;
    }
    ++n;
  }
  if (n == 0) FreeDirDisplay();  // nothing left to draw: as a drive without subdirectories
  // Bottom up, so a corner below turns the bars above it into blanks in turn.
  for (size_t i = n; i-- > 0;) {
    char* line = apDirDisplay[i];
    const char* below = i + 1 < n ? apDirDisplay[i + 1] : nullptr;
    size_t below_len = below ? std::strlen(below) : 0;
    for (size_t c = 0; line[c] != '\0'; ++c) {
      unsigned char ch = static_cast<unsigned char>(line[c]);
      if (ch != kBranch && ch != kTee && ch != kBar) continue;
      unsigned char under = below && c < below_len ? static_cast<unsigned char>(below[c]) : ' ';
      if (under == kBar || under == kBranch || under == kCorner) continue;
      line[c] = static_cast<char>(ch == kBranch ? kCorner : ch == kTee ? kHoriz : ' ');
    }
  }
  FreeDirList();
  g_cut = false;
  if (cut)
    VerifyCR("Your directory tree is too deep/wide to display and\n has been truncated.\n"
             " Use the file list to access those sub-directories not displayed.");
  return 1;
}

// ---- The tree window ----

namespace {

constexpr size_t kMatchMax = 7;

struct TreeView {
  char** page = nullptr;
  int total = 0;   // lines
  int rows = 0;    // page length
  int attr = 0;    // window attribute
  int width = 0;   // inner width
  int start = 0;   // first shown line
  int line = 0;    // cursor line
  int col = 0;     // cursor column
  std::string match;  // typed characters
  // What is highlighted now (line -1: nothing).
  int hl_line = -1, hl_col = 0, hl_len = 0;

  int len(int i) const { return static_cast<int>(std::strlen(page[i])); }
  bool has_name(int i, int c) const { return c >= 0 && c < len(i) && page[i][c] != ' '; }
  // The name at a position: up to the first 0xC2 or 0xC4, or the end of the line.
  int name_len(int i, int c) const {
    int n = 0;
    for (const char* p = page[i] + c; *p != '\0'; ++p, ++n) {
      unsigned char ch = static_cast<unsigned char>(*p);
      if (ch == kTee || ch == kHoriz) break;
    }
    return n;
  }
  // Column of the leftmost name of a line (column 4, then a cell further while blank).
  int leftmost(int i) const {
    int c = 4;
    while (c < len(i) && page[i][c] == ' ') c += kTreeCell;
    return c < len(i) ? c : 4;
  }
  void root() {
    line = 0;
    col = 0;
  }
  // Keeps the cursor line on the page, scrolling a line at a time as it moves past it.
  void follow() {
    if (line < start) start = line;
    if (line >= start + rows) start = line - rows + 1;
  }
  int last_page() const { return total - rows; }
};

void draw_page(TreeView& v) {
  for (int r = 0; r < v.rows; ++r) {
    wfill(r, 0, r, v.width - 1, ' ', v.attr);
    wprints(r, 0, v.attr, v.page[v.start + r]);
  }
  v.hl_line = -1;
}

void highlight(TreeView& v) {
  if (v.hl_line >= v.start && v.hl_line < v.start + v.rows) {
    std::string old(v.page[v.hl_line] + v.hl_col, static_cast<size_t>(v.hl_len));
    wprints(v.hl_line - v.start, v.hl_col, v.attr, old.c_str());
  }
  int n = v.name_len(v.line, v.col);
  std::string name(v.page[v.line] + v.col, static_cast<size_t>(n));
  wprints(v.line - v.start, v.col, revsattr(v.attr), name.c_str());
  v.hl_line = v.line;
  v.hl_col = v.col;
  v.hl_len = n;
}

// Column of needle in line at or after from, letter case not counted; -1 when none.
int find_in(const char* line, const std::string& needle, int from) {
  const size_t start = std::min(static_cast<size_t>(std::max(from, 0)), std::strlen(line));
  const char* at = striinc(needle.c_str(), line + start);
  return at != nullptr ? static_cast<int>(at - line) : -1;
}

// Finds the match text (a 0xC4 in front, so only the start of a name matches) from the
// current name on; the cursor and page move to it. Nothing moves when nothing matches.
void search(TreeView& v, bool next) {
  if (v.match.empty()) return;
  std::string needle = std::string(1, static_cast<char>(kHoriz)) + v.match;
  int from = next ? v.col : (v.col == 0 ? 0 : v.col - 1);
  int found_line = -1, found = -1;
  for (int i = v.line; i < v.total && found < 0; ++i)
    if ((found = find_in(v.page[i], needle, i == v.line ? from : 0)) >= 0) found_line = i;
  for (int i = 0; i < v.total && found < 0; ++i)
    if ((found = find_in(v.page[i], needle, 0)) >= 0) found_line = i;
  if (found < 0) return;
  v.line = found_line;
  v.col = found + 1;
  if (v.line < v.start || v.line >= v.start + v.rows) {
    v.start = v.line > v.last_page() ? v.last_page() : v.line;
    draw_page(v);
  }
}

void key_up(TreeView& v) {
  for (;;) {
    if (v.line == 0) {
      v.col -= kTreeCell;
      if (v.col < 0) {
        v.col = 0;
        break;
      }
      if (v.has_name(0, v.col)) break;
      continue;
    }
    --v.line;
    if (v.has_name(v.line, v.col)) break;
  }
}

void key_down(TreeView& v) {
  if (v.col == 0) v.col = 4;
  for (;;) {
    if (v.line == v.total - 1) {
      v.col = v.leftmost(v.line);
      break;
    }
    ++v.line;
    if (v.has_name(v.line, v.col)) break;
  }
}

void key_right(TreeView& v) {
  if (v.col == 0) {
    v.col = 4;
    return;
  }
  if (v.len(v.line) > v.col + kTreeCell) {
    v.col += kTreeCell;
    return;
  }
  do {
    if (v.line < v.total - 1) ++v.line;
    v.col = v.leftmost(v.line);
  } while (v.len(v.line) <= v.col && v.line < v.total - 1);
}

void key_left(TreeView& v) {
  if (v.col <= 4) {
    v.start = 0;
    v.root();
    return;
  }
  int back = v.col - (kTreeCell + 1);
  bool same_line = back < v.len(v.line) && v.page[v.line][back] != ' ';
  v.col -= kTreeCell;
  if (same_line) return;
  while (v.line > 0 && !v.has_name(v.line, v.col)) --v.line;
  if (!v.has_name(v.line, v.col)) v.root();
}

// The search path of the directory under the cursor, "\A\A1\*.*"; false when it would not
// fit a picked path.
bool picked_path(const TreeView& v, std::string* out) {
  std::string path = "\\*.*";
  int i = v.line, c = v.col;
  while (c > 3) {
    path = "\\" + std::string(v.page[i] + c, static_cast<size_t>(v.name_len(i, c))) + path;
    c -= kTreeCell;
    while (c >= 0 && i > 0 && !(c < v.len(i) && v.page[i][c] != ' ')) --i;
  }
  if (path.size() + 2 >= kDirPathLen) return false;
  *out = path;
  return true;
}

// Makes the caller's cursor a position that holds a name on the page.
void place_cursor(TreeView& v, int lvl, int row, int startline) {
  v.start = startline < 0 ? 0 : startline > v.last_page() ? v.last_page() : startline;
  int r = row < 0 ? 0 : row >= v.rows ? v.rows - 1 : row;
  v.line = v.start + r;
  v.col = lvl;
  if (v.col != 0 && !v.has_name(v.line, v.col)) v.col = v.leftmost(v.line);
  if (v.col == 0 && v.line != 0) v.col = v.leftmost(v.line);
}

}  // namespace

int DisplayDirs(int srow, int scol, int erow, int ecol, int btype, int bordattr, int winattr,
                char** page, char (&acPath)[kDirPathLen], int* iLvl, int* iRow, int* startline,
                char fUnlink) {
  acPath[0] = '\0';
  char drive = static_cast<char>('@' + iCurDrive);
  if (page == nullptr || page[0] == nullptr) {
    std::snprintf(acPath, kDirPathLen, "%c:\\*.*", drive);
    winfo.werrno = W_NOERROR;
    return 0;
  }
  TreeView v;
  v.page = page;
  v.attr = winattr;
  int longest = 0;
  while (page[v.total] != nullptr) {
    longest = std::max(longest, v.len(v.total));
    ++v.total;
  }
  if (longest >= kTreeShown + 1) {
    winfo.werrno = W_STRLONG;
    return -1;
  }
  bool border = btype != BT_NONE;
  if (ecol == 0) ecol = scol + (longest + 3 <= 54 ? 54 : longest) + 3;
  int width = ecol - scol - 1 + (border ? 0 : 2);
  int rows = erow - srow - 1 + (border ? 0 : 2);
  if (width < longest || rows < 1) {
    winfo.werrno = W_STRLONG;
    return -1;
  }
  v.rows = std::min(rows, v.total);
  v.width = width;

  winDirs = wopen(srow, scol, erow, ecol, btype, bordattr, winattr);
  if (winDirs == 0) return -1;
  int winStatus = wopen(erow + 1, scol, erow + 1, ecol, BT_NONE, winattr, winattr);
  if (winStatus == 0) {
    int err = winfo.werrno;
    wactiv(winDirs);
    wclose();
    winfo.werrno = err;
    return -1;
  }
  // The caller's help category comes back however the window ends.
  whelpush();
  whelpcat(help::DirectoryTree);
  ScopeExit pop_help([] { whelpop(); });

  wprints(0, 0, winattr, "Match:         (^Enter=next match) ALT-D=change drive");
  wprints(0, 6, revsattr(winattr), "        ");
  wactiv(winDirs);
  place_cursor(v, *iLvl, *iRow, *startline);
  draw_page(v);
  kbclear();

  int result = 0;
  bool esc = false;
  for (bool done = false; !done;) {
    wactiv(winDirs);
    highlight(v);
    wactiv(winStatus);
    // The typed text starts at the field's first cell.
    std::string field = v.match;
    field.resize(8, ' ');
    wprints(0, 6, revsattr(winattr), field.c_str());
    wactiv(winDirs);

    unsigned k = getxch();
    bool keep_match = false;
    int start = v.start;
    switch (k) {
      case key::Enter: {
        std::string path;
        if (!picked_path(v, &path)) {
          BeepNoGo();
          break;
        }
        std::snprintf(acPath, kDirPathLen, "%s", path.c_str());
        done = true;
        break;
      }
      case key::Esc:
        esc = true;
        done = true;
        break;
      case key::AltD:
        fDirsRead = 0;
        FreeDirDisplay();
        v.page = nullptr;
        result = 3;
        done = true;
        break;
      case key::Home:
        v.start = 0;
        v.root();
        start = -1;
        break;
      case key::Up: key_up(v); break;
      case key::Down: key_down(v); break;
      case key::Right: key_right(v); break;
      case key::Left:
        key_left(v);
        if (v.line == 0 && v.col == 0) start = -1;
        break;
      case key::PgUp:
        if (v.start > 0) {
          v.start = std::max(0, v.start - v.rows);
          int row = v.line - start;
          if (v.start == 0) v.root();
          else {
            v.line = v.start + row;
            v.col = v.leftmost(v.line);
          }
        }
        break;
      case key::PgDn:
        if (v.start + v.rows < v.total) {
          int row = v.line - v.start;
          v.start = std::min(v.start + v.rows, v.last_page());
          v.line = v.start + row;
          v.col = v.leftmost(v.line);
        }
        break;
      case key::End:
        if (v.start + v.rows < v.total) v.start = v.last_page();
        v.line = v.start + v.rows - 1;
        v.col = v.leftmost(v.line);
        break;
      case key::Backspace:
        keep_match = true;
        if (!v.match.empty()) v.match.pop_back();
        break;
      case key::CtrlEnter:
        keep_match = true;
        search(v, true);
        start = v.start;
        break;
      default: {
        unsigned char ch = static_cast<unsigned char>(k & 0xFF);
        if (ch == 0) break;
        keep_match = true;
        if (ch >= 0x20 && ch < 0x7F && v.match.size() < kMatchMax) {
          v.match += static_cast<char>(ch);
          search(v, false);
          start = v.start;
        }
        break;
      }
    }
    if (done) break;
    if (!keep_match) v.match.clear();
    v.follow();
    if (v.start != start) draw_page(v);
  }

  if (fUnlink) {
    *iLvl = v.col;
    *iRow = v.line - v.start;
    *startline = v.start;
    wactiv(winStatus);
    wunlink();
    wactiv(winDirs);
    wunlink();
  } else {
    wactiv(winStatus);
    wclose();
    wactiv(winDirs);
    wclose();
  }
  if (acPath[0] != '\0') {
    std::string path = std::string(1, drive) + ":" + acPath;
    std::snprintf(acPath, kDirPathLen, "%s", path.c_str());
  }
  winfo.werrno = esc ? W_ESCPRESS : W_NOERROR;
  return result;
}
