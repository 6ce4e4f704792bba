// Notices, prompts and error reports. Every window opened here is closed before the
// function returns (notices: by CloseNotice), and the hot-key table and help category in
// force before a prompt are put back when it closes.
#include "shell/prompts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dbtalk.h"
#include "platform/hostio.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/scope.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/wmenu.h"

rNoticeWindows* pNotice = nullptr;
char fVerifyESC = 0;
int iVerifyLine = 0;

namespace {

constexpr const char* kdberr[] = {
    "No error",
    "Record name is not a valid record type",
    "Invalid field name",
    "Invalid SET relation",
    "Invalid KEY name",
    "Record not found",
    "Record not found; next guess returned",
    "No currency for specified record",
    "No next record",
    "No previous record",
    "No member record",
    "No owner record",
    "Has member record",
    "Has owner record",
    "",
    "Invalid case for switch statement",
    "A DOS error has occured",
    "Unknown error value",
};

// The lines of a text; a final line feed does not start a further line.
std::vector<std::string_view> split_lines(const char* text) {
  std::vector<std::string_view> lines;
  std::string_view s(text ? text : "");
  while (!s.empty()) {
    size_t nl = s.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back(s);
      break;
    }
    lines.push_back(s.substr(0, nl));
    s.remove_prefix(nl + 1);
  }
  if (lines.empty()) lines.push_back(std::string_view());
  return lines;
}

int longest(const std::vector<std::string_view>& lines) {
  size_t n = 0;
  for (auto l : lines) n = std::max(n, l.size());
  return static_cast<int>(n);
}

// Each line centred on its own window row from row 0; a line wider than the window is
// left out (wcenters refuses it) and rows past the window's last are clipped.
void center_lines(const std::vector<std::string_view>& lines, int attr) {
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line(lines[i]);
    wcenters(static_cast<int>(i), attr, line.c_str());
  }
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Row of the yes/no prompt's buttons, from its height figure.
int button_row() { return (24 - iVerifyLine) / 2 + iVerifyLine - 2; }

// A centred red report window with a title and one or two centred lines; waits for a
// key. False when the window cannot be opened.
bool report_window(const char* title, int width, const char* line0, const char* line1) {
  if (wCopen(width, 5, BT_DOUBLE, 0x4F, 0x4F) == 0) return false;
  wtitle(title, TT_CENTER, 0x4F);
  AddShadow();
  if (line0) wcenters(0, 0x4F, line0);
  if (line1) wcenters(1, 0x4F, line1);
  getxch();
  wclose();
  return true;
}

// The run-time library's text for an errno value. The engine reports damaged file
// contents as EILSEQ, whose library text would only confuse.
std::string errno_text(int e) {
  if (e == EILSEQ) return "Damaged file contents";
  return std::strerror(e);
}

// Opens the frame shared by the yes/no prompt and the OK notice: width = longest line + 5
// (at least minw, at most maxw), height figure = lines + 3 (at most 18), placed from
// (T, C) to (T + H, C + W) with T = (24 - H) / 2 and C = (80 - W) / 2; shadow and lines.
// Returns the window (0 when it could not be opened) and the height figure.
int open_prompt_frame(const char* pDispStr, int minw, int maxw, int& h) {
  auto lines = split_lines(pDispStr);
  int w = clamp(longest(lines) + 5, minw, maxw);
  int c = (80 - w) / 2;
  h = std::min(static_cast<int>(lines.size()) + 3, 18);
  int t = (24 - h) / 2;
  int win = wopen(t, c, t + h, c + w, BT_DOUBLE, 0x1E, 0x13);
  if (win == 0) return 0;
  AddShadow();
  center_lines(lines, 0x13);
  return win;
}

}  // namespace

int wCopen(int width, int height, int btype, int battr, int wattr) {
  int left = (80 - width) / 2;
  int top = (25 - height) / 2;
  return wopen(top, left, top + height - 1, left + width - 1, btype, battr, wattr);
}

void AddShadow() { wshadow(0x07); }

void OpenNotice(const char* pDispStr) {
  auto lines = split_lines(pDispStr);
  int width = clamp(longest(lines) + 5, 12, 76);
  int height = std::min(static_cast<int>(lines.size()) + 2, 18);
  auto* node = new (std::nothrow) rNoticeWindows{0, pNotice, nullptr};
  if (node == nullptr) return;
  if (pNotice) pNotice->pNxtRec = node;
  pNotice = node;
  node->winNotice = wCopen(width, height, BT_DOUBLE, 0x1E, 0x13);
  if (node->winNotice == 0) return;
  AddShadow();
  center_lines(lines, 0x13);
}

void CloseNotice() {
  if (pNotice == nullptr) return;
  // A notice whose window never opened owns no window: closing "the active one" then
  // would close somebody else's.
  if (pNotice->winNotice != 0 && wactiv(pNotice->winNotice) == 0) wclose();
  rNoticeWindows* old = pNotice;
  pNotice = old->pPrevRec;
  if (pNotice) pNotice->pNxtRec = nullptr;
  delete old;
}

void ShadowYes() {
  int r = button_row();
  printc(r, 39, 0x10, 0xDC);
  for (int c = 37; c <= 39; ++c) printc(r + 1, c, 0x10, 0xDF);
  printc(r, 43, 0x13, ' ');
  printc(r + 1, 42, 0x1E, ' ');
  printc(r + 1, 43, 0x1E, ' ');
}

void ShadowNo() {
  int r = button_row();
  printc(r, 39, 0x13, ' ');
  for (int c = 37; c <= 39; ++c) printc(r + 1, c, 0x1E, ' ');
  printc(r, 43, 0x10, 0xDC);
  printc(r + 1, 42, 0x10, 0xDF);
  printc(r + 1, 43, 0x10, 0xDF);
}

char VerifyYN(int iDefault, const char* pDispStr) {
  fVerifyESC = 0;
  int win = open_prompt_frame(pDispStr, 12, 76, iVerifyLine);
  if (win == 0) return 0;
  ScopeExit close_window([] { wclose(); });
  HelpKeyScope keys;

  int r = button_row();
  int tag = -1;
  if (wmenubeg(r, 36, r, 42, BT_NONE, 0x13, 0x13, nullptr) == 0 &&
      wmenuitem(0, 0, "Yes", 'Y', 1, 0, nullptr, help::YesOrNo) == 0 && wmenuiba(ShadowYes, nullptr) == 0 &&
      wmenuitem(0, 5, "No", 'N', 0, 0, nullptr, help::YesOrNo) == 0 && wmenuiba(ShadowNo, nullptr) == 0 &&
      wmenuend(iDefault, M_HORZ, 0, 0, 0x13, 0x1F, 0, 0x2F) == 0) {
    tag = wmenuget();
  }
  if (tag < 0) {
    if (winfo.werrno == W_ESCPRESS) fVerifyESC = 1;
    else ReportCXLError();
    return 0;
  }
  return tag == 1 ? 1 : 0;
}

void VerifyCR(const char* pDispStr) {
  fVerifyESC = 0;
  kbclear();
  int h = 0;
  // No upper bound on the width here: a long line widens the notice.
  if (open_prompt_frame(pDispStr, 7, 1 << 20, h) == 0) return;
  ScopeExit close_window([] { wclose(); });
  int t = (24 - h) / 2;
  prints(t + h - 2, 39, revsattr(0x13), "OK");
  printc(t + h - 2, 41, 0x10, 0xDC);
  printc(t + h - 1, 40, 0x10, 0xDF);
  printc(t + h - 1, 41, 0x10, 0xDF);
  HelpKeyScope keys;
  whelpcat(help::Message);
  for (;;) {
    unsigned k = getxch();
    if (k == key::Enter) break;
    if (k == key::Esc) {
      fVerifyESC = 1;
      break;
    }
  }
}

void ReportCXLError() {
  const char* msg = werrmsg();
  AttentionBeep();
  if (!report_window("Windowing Error", static_cast<int>(std::strlen(msg)) + 4, nullptr, msg)) {
    std::printf("\n%s", msg);
    std::fflush(stdout);
    getxch();
  }
}

const char* kdberrmsg() {
  if (KDB_errno == -2) KDB_errno = 15;
  if (KDB_errno == -1) {
    DOS_errno = errno;
    KDB_errno = 16;
  }
  if (!((KDB_errno >= 0 && KDB_errno <= 13) || KDB_errno == 15 || KDB_errno == 16)) KDB_errno = 17;
  return kdberr[KDB_errno];
}

void ReportKDBError() {
  const char* msg = kdberrmsg();
  if (KDB_errno != 16) {
    AttentionBeep();
    if (!report_window("Database Error", static_cast<int>(std::strlen(msg)) + 4, nullptr, msg)) {
      std::printf("\n%s", msg);
      std::fflush(stdout);
      getxch();
    }
  }
  if (KDB_errno == 16 && DOS_errno != 0) ReportDOSError();
}

std::string FitHostPath(std::string_view path, size_t width) {
  if (path.size() <= width) return std::string(path);
  if (width <= 3) return std::string(width, '.');
  return "..." + std::string(path.substr(path.size() - (width - 3)));
}

void ReportDOSError(const char* pFileName) {
  // A file of the home refused by the host layer is named: its error number alone would
  // not say which file it was.
  const hostio::HomeFileRefusal& refused = hostio::refused_home_file();
  if (!refused.path.empty() && DOS_errno == (refused.link ? ELOOP : EINVAL)) {
    const std::string name = FitHostPath(refused.path, 74);
    const char* why = refused.link ? "is a symbolic link: Kestrane does not open it"
                                   : "is not a regular file: Kestrane does not open it";
    hostio::forget_refused_home_file();
    AttentionBeep();
    const int width = static_cast<int>(std::max(name.size(), std::strlen(why))) + 4;
    if (!report_window("DOS Error", width, name.c_str(), why)) {
      std::printf("\n%s\n%s", name.c_str(), why);
      std::fflush(stdout);
      getxch();
    }
    errno = 0;
    return;
  }
  std::string line = std::to_string(DOS_errno) + ": " + errno_text(DOS_errno);
  const std::string head = pFileName != nullptr ? FitHostPath(pFileName, 74) : "A DOS error has occured.";
  AttentionBeep();
  int width = std::max({static_cast<int>(line.size()), static_cast<int>(head.size()), 24}) + 4;
  if (!report_window("DOS Error", width, head.c_str(), line.c_str())) {
    std::printf("\n%s\n%s", head.c_str(), line.c_str());
    std::fflush(stdout);
    getxch();
  }
  errno = 0;
}

void BeepNoGo() {
  // 550 Hz, then a falling sweep 650..451 Hz held on its last tone.
  std::array<kvideo::Note, 1 + 200> tones{};
  tones[0] = {550, 80};
  for (unsigned i = 0; i < 200; ++i) tones[1 + i] = {650 - i, 0};
  tones.back().ms = 120;
  playtones(tones);
}

void AttentionBeep() {
  constexpr kvideo::Note kTones[] = {{800, 120}, {950, 75}};
  playtones(kTones);
}
