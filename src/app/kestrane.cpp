// Start-up, the main menu and shutdown. Every way out closes the database (when open),
// closes every window and gives the terminal back.
#include "app/kestrane.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/dbtalk.h"
#include "app/home.h"
#include "migration/restorelog.h"
#include "platform/brk.h"
#include "platform/dos/dos.h"
#include "platform/homelock.h"
#include "platform/hostio.h"
#include "platform/term/video.h"
#include "shell/config.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "app/operations.h"
#include "shell/prompts.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/wmenu.h"
#include "shell/textwin/wstr.h"

char acOrigPath[80] = "";
int iSaveVidMode = 3;

namespace {

constexpr const char* kDeviceErrors[16] = {
    "write protect",    "unknown unit",     "drive not ready",    "unknown command",
    "data error (CRC)", "bad request",      "seek error",         "unknown media type",
    "sector not found", "printer out of paper", "write fault",    "read fault",
    "general failure",  "reserved",         "reserved",           "invalid disk change",
};

// The help file's name: the help services keep this pointer for the whole run.
char acHelpFile[sizeof acKestranePath + 16];
// The main window, and the time string of the last header refresh.
int winMain = 0;
char acLastTime[10] = "";

// Exit status of the end after a device error that is not a disk's.
constexpr int kDeviceErrorStatus = 2;

// What start-up put into the home, said once the main screen is up.
SeedReport gSeed;

// A notice of free text, wrapped to the width a notice has.
void NoticeWrapped(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string one = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    for (const std::string& l : wordwrap(one, 70)) out += (out.empty() ? "" : "\n") + l;
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  VerifyCR(out.c_str());
}

// A critical error met while nobody could see a window (the terminal handed to the DOS
// shell, or no screen yet) is failed without asking; its text waits here until the
// screen is back and it can be reported.
char acHeldError[128] = "";

// The handlers may end with "carry on": the interrupted screen gets its cursor back as
// it was, where and whether it showed, not where the handler's window left it.
struct KeepCursor {
  int row = 0, col = 0;
  bool on = kvideo::cursor_visible();
  KeepCursor() { readcur(&row, &col); }
  ~KeepCursor() {
    gotoxy_(row, col);
    if (on) showcur();
    else hidecur();
  }
  KeepCursor(const KeepCursor&) = delete;
  KeepCursor& operator=(const KeepCursor&) = delete;
};

// Shutdown shared by the 'A' answer to a critical error and a confirmed Ctrl-Break.
void ShutdownAndReport() {
  KDB_errno = DbClose();
  wcloseall();
  mode(iSaveVidMode);
  if (KDB_errno != 0) std::printf("Database close error:%d", KDB_errno);
  if (winfo.werrno != 0) std::printf("Extended language error:%s", werrmsg());
  if (KDB_errno == 0 && winfo.werrno == 0) std::printf("\nKestrane system shutdown OK.\n");
  std::fflush(stdout);
}

// Main menu: the bar on row 5 and its three pull-downs.
void BuildMainMenu() {
  wmenubeg(5, 0, 5, 79, BT_NONE, 0x76, 0x76, nullptr);
  wmenuitem(0, 11, "Catalogs", 'C', 1, M_HASPD, nullptr, 0);
  wmenubeg(6, 11, 14, 31, BT_SINGLE, 0x76, 0x70, AddShadow);
  wmenuitem(0, 0, "Add catalog", 'A', 4, M_CLOSE, CreateNewCatalog, help::AddCatalog);
  wmenuitem(1, 0, "Select catalog", 'S', 5, M_CLOSE, DoPickCatalog, help::SelectCatalog);
  wmenuitem(2, 0, "Update description", 'U', 6, M_CLOSE, ChangeCatNameDesc, help::UpdateCatalogDesc);
  wmenuitem(3, 0, "Delete catalog", 'D', 7, M_CLOSE, DeleteCatalog, help::DeleteCatalog);
  wmenuitem(4, 0, "View catalog status", 'V', 8, M_CLOSE, ViewCatalogStatus, help::CatalogStatus);
  wmenuitem(5, 0, "View catalog Map", 'M', 9, M_CLOSE, ViewCatalogMap, help::CatalogMap);
  wmenuitem(6, 0, "Verify diskettes", 'R', 16, M_CLOSE, VerifyDiskettes, help::VerifyDiskettes);
  wmenuend(5, M_PD | M_VERT, 19, 0, 0x76, 0x74, 0x70, 0x20);
  wmenuitem(0, 35, "Migrated Files", 'M', 2, M_HASPD, nullptr, 0);
  wmenubeg(6, 35, 11, 55, BT_SINGLE, 0x76, 0x70, AddShadow);
  wmenuitem(0, 0, "View/Search/Restore", 'V', 10, M_CLOSE, MigFilesMainLoop, help::ViewSearchRestore);
  wmenuitem(1, 0, "Delete a file", 'D', 11, M_CLOSE, DeleteFileFromCatalog, help::DeleteAFile);
  wmenuitem(2, 0, "Update description", 'U', 12, M_CLOSE, UpdateAFileDescription, help::UpdateFileDesc);
  // Runs with its pull-down on the screen, which stays open afterwards.
  wmenuitem(3, 0, "Update disk Headers", 'H', 13, 0, UpdateDiskHeaders, help::UpdateDiskHeaders);
  wmenuend(10, M_PD | M_VERT, 19, 0, 0x76, 0x74, 0x70, 0x20);
  wmenuitem(0, 59, "DOS Files", 'D', 3, M_HASPD, nullptr, 0);
  wmenubeg(6, 59, 8, 75, BT_SINGLE, 0x76, 0x70, AddShadow);
  wmenuitem(0, 0, "Select files", 'S', 15, M_CLOSE, TagDosFiles, help::SelectFiles);
  wmenuend(15, M_PD | M_VERT, 15, 0, 0x76, 0x74, 0x70, 0x20);
  wmenuend(1, M_HORZ, 0, 0, 0x76, 0x74, 0x70, 0x20);
}

void DrawMainScreen() {
  winfo.fillch = 0xB0;
  wcclear(0x3E);
  winfo.fillch = ' ';
  wfill(1, 1, 4, 78, ' ', 0x13);
  wbox(0, 0, 4, 79, BT_HALF, 0x14);
  std::string legend = " ESC=Quit\xB3" "F1=Help\xB3" "F10=Setup";
  legend.resize(42, ' ');
  legend += "\xFE KESTRANE ver 1.0";
  legend.resize(78, ' ');
  legend += "\xFE ";
  wprints(24, 0, 0x31, legend.c_str());
  wprints(1, 1, 0x1E, "Catalog:  ***");
  wcenters(2, 0x1E, "K E S T R A N E");
  wcenters(3, 0x1E, "A File Migration And Retrieval System");
  wprints(3, 72, 0x1E, "Kb free");
}

// The drives table's problems, one a line: each wrapped, as many as a notice has room
// for, and a count of the rest.
std::string DrivesTableReport(const std::string& problems) {
  constexpr int kRoom = 14;  // rows of a confirmation notice below its heading
  std::string out = "Problem in the drives table:";
  int rows = 0, left = 0;
  size_t pos = 0;
  while (pos < problems.size()) {
    size_t nl = problems.find('\n', pos);
    std::string one = problems.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? problems.size() : nl + 1;
    std::vector<std::string> wrapped = wordwrap(one, 70);
    if (wrapped.empty()) wrapped.emplace_back();
    int lines = static_cast<int>(wrapped.size());
    if (left == 0 && rows + lines <= kRoom - 1) {
      for (const std::string& l : wrapped) out += "\n" + l;
      rows += lines;
    } else {
      ++left;
    }
  }
  if (left > 0) out += "\n... and " + std::to_string(left) + (left == 1 ? " more line" : " more lines");
  return out;
}

}  // namespace

void ReportHeldCriticalError() {
  if (acHeldError[0] == '\0') return;
  std::string text = std::string(acHeldError) +
                     "\n\nMet while the screen was handed over: the call failed.";
  acHeldError[0] = '\0';
  BeepNoGo();
  VerifyCR(text.c_str());
}

unsigned FreeMemoryKb() {
  // What the program could still have: the system's available memory, bounded by an
  // address-space limit when one is set. Either way far more than three digits show.
  unsigned long long kb = hostio::mem_available_kb();
  rlimit lim{};
  if (getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
    kb = std::min<unsigned long long>(kb, lim.rlim_cur / 1024);
  return kb > 999 ? 999 : static_cast<unsigned>(kb);
}

void UpdateDisplay() {
  const char* now = systime(0);
  if (acLastTime[0] != '\0' && now[7] == acLastTime[7]) return;
  std::snprintf(acLastTime, sizeof acLastTime, "%.8s", now);

  int hour = (acLastTime[0] - '0') * 10 + (acLastTime[1] - '0');
  char clock12[16];
  std::snprintf(clock12, sizeof clock12, "%d:%.2s %cM", hour % 12 == 0 ? 12 : hour % 12,
                acLastTime + 3, hour < 12 ? 'A' : 'P');
  prints(2, 70, 0x1E, "         ");
  prints(2, 79 - static_cast<int>(std::strlen(clock12)), 0x1E, clock12);

  const char* date = sysdate(1);
  prints(1, 61, 0x1E, "                  ");
  prints(1, 79 - static_cast<int>(std::strlen(date)), 0x1E, date);

  char mem[8];
  std::snprintf(mem, sizeof mem, "%u", FreeMemoryKb());
  prints(3, 69, 0x1E, "   ");
  prints(3, 69, 0x1E, mem);
}

char DefineFuncKeys() {
  HelpKey = chgonkey(nullptr);
  KeyFunc help = HelpKey != nullptr ? HelpKey->func : nullptr;

  if (setonkey(key::F1, DosShell, 0) || setonkey(key::AltS, DosShell, 0) ||
      setonkey(key::F10, KestraneConfig, 0))
    return 0;
  MainKeys = chgonkey(nullptr);
  for (_onkey_t* k = MainKeys; k != nullptr; k = k->next)
    if (k->keycode == key::F1) {
      k->func = help;
      break;
    }

  if (setonkey(key::F1, DosShell, 0) || setonkey(key::F2, PromptAndClearDOSTags, 0) ||
      setonkey(key::F3, StartMigration, 0) || setonkey(key::F4, PerformCompress, 0) ||
      setonkey(key::F5, ShowTagList, 0) || setonkey(key::F6, ShowCompressTagList, 0) ||
      setonkey(key::F7, DeleteDosTaggedFiles, 0) || setonkey(key::F8, ShowFillPlan, 0) ||
      setonkey(key::AltS, DosShell, 0))
    return 0;
  DosFileKeys = chgonkey(nullptr);
  for (_onkey_t* k = DosFileKeys; k != nullptr; k = k->next)
    if (k->keycode == key::F1) {
      k->func = help;
      break;
    }
  return 1;
}

void InitializeKestrane() {
  videoinit();
  msinit();
  mssupport(0);
  hidecur();
  kbsethook(UpdateDisplay);
  SetConfigDefaults();
  std::snprintf(acHelpFile, sizeof acHelpFile, "%sKESTRANE.HLP", acKestranePath);
  whelpdef(acHelpFile, key::F1, 0x4E, 0x4C, 0x4F, 0x74, AddShadow);
  whelpwin(5, 5, 21, 75, BT_SINGLE, 1);
  DefineFuncKeys();
}

int Main_Menu() {
  winMain = wopen(0, 0, 24, 79, BT_NONE, 0x3E, 0x3E);
  if (winMain == 0) {
    ReportCXLError();
    mode(iSaveVidMode);
    return 1;
  }
  DrawMainScreen();
  acLastTime[0] = '\0';
  UpdateDisplay();
  chgonkey(MainKeys);
  whelpcat(help::MainMenu);
  whelpush();
  fVerifyESC = 0;
  errno = 0;

  ReportHeldCriticalError();
  if (!gSeed.notice.empty()) NoticeWrapped(gSeed.notice);
  // A drives table with faults still gives a working program; say what was wrong.
  if (!dos::init_message().empty()) VerifyCR(DrivesTableReport(dos::init_message()).c_str());

  errno = 0;
  KDB_errno = DbOpen(acKestranePath, "kestrane.dbd");
  if (KDB_errno != 0) {
    if (errno == ENOENT) {
      BeepNoGo();
      NoticeWrapped("The Kestrane database file KESTRANE.DBD can not be found.\nLooked in:\n" +
                    gSeed.looked);
    } else if (errno == EILSEQ) {
      // Cut short, empty or not a dictionary at all: say which file, not an error number.
      BeepNoGo();
      const std::string dict = std::string(acKestranePath) + "kestrane.dbd";
      NoticeWrapped("The Kestrane dictionary\n" + dict + "\nis damaged.");
    } else {
      ReportKDBError();
    }
    wcloseall();
    mode(iSaveVidMode);
    return 1;
  }

  if (!ReadKestraneConfigFile())
    VerifyCR("WARNING.  Kestrane configuration not read ... defaults being used.\n"
             "Select the F10 key from the main menu for configuration options.");
  // What a restore cut short left on the hard disk, told once.
  ReportRestoreLeftovers();

  for (;;) {
    BuildMainMenu();
    wmenuget();
    if (VerifyYN(0, "Do you wish to exit?")) break;
  }
  wactiv(winMain);
  wclose();
  return 0;
}

void DosShell() {
  // The shell starts in the current directory. Reach it while the screen is ours, so
  // that an empty diskette drive asks its question where it can be seen and answered.
  char acCwd[80];
  dos::FileStat st{};
  errno = 0;
  if (dos::getcwd(acCwd, sizeof acCwd) == nullptr || dos::stat(acCwd, &st) != 0) {
    DOS_errno = errno;
    ReportDOSError();
    return;
  }
  if (wopen(0, 0, 24, 79, BT_NONE, 0x0F, 0x0F) == 0) {
    ReportCXLError();
    return;
  }
  // The shell gets the cursor shown; the screen it came from gets back what it had.
  bool cursor = kvideo::cursor_visible();
  mode(iSaveVidMode);
  std::printf("\nType EXIT to return to Kestrane ...\n\n");
  std::fflush(stdout);
  errno = 0;
  int r = dos::shell();
  // Only a shell that could not be started is an error; what the user's commands left
  // in errno is not.
  DOS_errno = r < 0 ? errno : 0;
  videoinit();
  if (!cursor) hidecur();
  dos::chdir(acOrigPath);
  wclose();
  ReportHeldCriticalError();
  if (DOS_errno != 0) ReportDOSError();
}

int handler(int deverr, int errval) {
  if (deverr & 0x8000) {
    if (kvideo::showing()) wperror("Device error");
    DbClose();
    wcloseall();
    mode(iSaveVidMode);
    std::printf("Kestrane system shutdown");
    std::fflush(stdout);
    std::exit(kDeviceErrorStatus);
  }
  // The longest message (" Error: printer out of paper on drive X" and the three
  // answers) is 90 bytes: more than the 80 once given to it.
  static char acMsg[128];
  int code = errval & 0xFF;
  std::string text = std::string(" Error: ") + (code < 16 ? kDeviceErrors[code] : "unknown error") +
                     " on drive " + static_cast<char>('A' + (deverr & 0xFF)) +
                     "\n\n 'R' to retry\n 'I' to ignore\n 'A' to abort to DOS";
  std::snprintf(acMsg, sizeof acMsg, "%s", text.c_str());

  // Never wait for an answer to a window nobody can see: fail the call, and say so once
  // the screen is back.
  auto fail_unseen = [&] {
    if (acHeldError[0] == '\0')
      std::snprintf(acHeldError, sizeof acHeldError, "%s", text.substr(0, text.find('\n')).c_str());
    return dos::kIgnore;
  };
  if (!kvideo::showing()) return fail_unseen();
  KeepCursor keep;
  if (wCopen(45, 7, BT_DOUBLE, 0x4F, 0x4F) == 0) return fail_unseen();
  AddShadow();
  wtitle("Hardware Error", TT_CENTER, 0x4F);
  wputs(acMsg);
  BeepNoGo();
  int c;
  do c = std::tolower(kbrawgetc()); while (c != 'r' && c != 'i' && c != 'a');
  wclose();
  if (c == 'r') return dos::kRetry;
  if (c == 'i') return dos::kIgnore;
  ShutdownAndReport();
  return dos::kAbort;
}

int c_break() {
  // With the terminal handed over the question could not be seen: hold the break until
  // the screen is back.
  if (!kvideo::showing()) {
    kbreak::raise();
    return 1;
  }
  KeepCursor keep;
  if (VerifyYN(0, "Is there a problem ...\nDo you wish to shut down Kestrane?")) {
    ShutdownAndReport();
    return 0;
  }
  return 1;
}

int KestraneMain(int, char**) {
  // A screen nobody sees would wait for keys that never come: say so and end at once.
  if (kvideo::backend() == nullptr && (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0)) {
    std::fprintf(stderr, "kestrane: the full-screen program needs a terminal (see kestrane --help)\n");
    return 2;
  }
  dos::HomeKind kind = dos::HomeKind::kNamed;
  std::string home = dos::program_home(&kind);
  if (home.empty()) {
    std::printf("Unable to determine source directory of where Kestrane\nwas executed from.\n");
    return 1;
  }
  if (home.size() >= sizeof acKestranePath) {
    std::fprintf(stderr, "kestrane: the home %s is longer than %zu characters (name a shorter one with --home)\n",
                 home.c_str(), sizeof acKestranePath - 1);
    return 1;
  }
  struct ::stat st{};
  if (kind == dos::HomeKind::kUser && hostio::stat(home.c_str(), &st) != 0 &&
      dos::make_user_home(home) != 0) {
    std::fprintf(stderr, "kestrane: cannot make the home %s: %s\n", home.c_str(), std::strerror(errno));
    return 1;
  }
  int no_home = hostio::stat(home.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (no_home != 0) {
    std::fprintf(stderr, "kestrane: no home at %s: %s\n", home.c_str(), std::strerror(no_home));
    return 1;
  }
  // One program per home, before anything in it is read or written.
  int held = homelock::take(home, homelock::Mode::kExclusive);
  if (held == 0) {
    std::fprintf(stderr, "kestrane: Kestrane is already running on this home (%s)\n", home.c_str());
    return 1;
  }
  if (held < 0) {
    std::fprintf(stderr, "kestrane: cannot lock %s: %s\n", homelock::lock_path(home).c_str(),
                 std::strerror(errno));
    return 1;
  }
  struct ReleaseLock {
    ~ReleaseLock() { homelock::release(); }
  } release_lock;
  gSeed = SeedHome(home, SeedPlaces(home));
  if (gSeed.failed) {
    std::fprintf(stderr, "kestrane: %s\n", gSeed.notice.c_str());
    return 1;
  }
  std::snprintf(acKestranePath, sizeof acKestranePath, "%s", home.c_str());
  dos::init(home);

  iSaveVidMode = vidmode();
  dos::set_critical_handler(handler);
  kbreak::set_handler(c_break);
  kbreak::install_signal();

  errno = 0;
  if (dos::getcwd(acOrigPath, sizeof acOrigPath) == nullptr) {
    DOS_errno = errno;
    videoinit();
    AttentionBeep();
    VerifyCR("Unable to read the current working directry");
    ReportDOSError();
    mode(iSaveVidMode);
    return 1;
  }

  InitializeKestrane();
  int status = Main_Menu();
  if (status != 0) return status;
  // The close writes the catalog's last pages: a failure there must not end as a success.
  KDB_errno = DbClose();
  mode(iSaveVidMode);
  if (KDB_errno != 0) {
    std::printf("Database close error:%d\n", KDB_errno);
    std::fflush(stdout);
    return 1;
  }
  return 0;
}
