// Compression with an external archiver. The archiver is a host program, so everything it
// is handed is a host path: the archive (an absolute DOS name becomes a host path, a bare
// one names the same file in the child's working folder, the host folder of the current
// DOS directory) and the list file, whose lines are host paths ending in LF, as host
// programs read text (Debian's arj packs nothing from a list with CR LF line ends).
#include "migration/compress.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dosfiles/dosstats.h"
#include "dosfiles/dostags.h"
#include "migration/dostagged.h"
#include "migration/migdisk.h"
#include "platform/dos/dos.h"
#include "platform/hostio.h"
#include "platform/term/video.h"
#include "shell/config.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/hotkeys.h"
#include "shell/prompts.h"
#include "shell/scope.h"
#include "shell/strtrunc.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/winput.h"
#include "shell/textwin/wmenu.h"

unsigned curX = 10, curY = 6;

namespace {

// The DOS Output Window's text area, 1-based screen positions: characters go to columns
// 10-69, scrolling moves columns 10-70 of rows 6-17.
constexpr unsigned kOutLeft = 10, kOutCut = 70, kOutTop = 6, kOutBottom = 17;
constexpr uint8_t kOutAttr = 0x0F, kScrollAttr = 0x0E;

// The edit fields of the File Compression Menu: 36 positions and the terminator.
constexpr int kFieldWidth = 36;
using Field = char[kFieldWidth + 1];
constexpr const char kCmdFormat[] = "************************************";
constexpr const char kNameFormat[] = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
static_assert(sizeof kCmdFormat == kFieldWidth + 1 && sizeof kNameFormat == kFieldWidth + 1);

constexpr const char kNoPlaceholder[] = "Invalid archive command format. A '*' or '~' was not found.";

// Menu tags.
enum { kToggle = 1, kProceed = 2 };
enum { kEditCmd = 1, kChangeCmd = 2, kEnterName = 3, kStart = 4, kAbort = 5 };

// "Compress Tag On" blinking on the main screen while compress tagging is on.
void ShowCompressTagging(bool on) {
  prints(3, 1, on ? 0x93 : 0x13, on ? "Compress Tag On" : "               ");
}

const rCompressCmds& CurrentSlot() { return arCompressCmds[bCmd < kNumCompressCmds ? bCmd : 0]; }

// The slot's extension without the blanks a fresh slot holds.
std::string SlotExt() {
  char ext[sizeof rCompressCmds::asCompressExt];
  std::memcpy(ext, CurrentSlot().asCompressExt, sizeof ext);
  ext[sizeof ext - 1] = '\0';
  strtrunc(ext);
  return ext;
}

void CopyTemplate(Field& aParams) {
  static_assert(sizeof rCompressCmds::asCompressName <= sizeof(Field));
  std::memcpy(aParams, CurrentSlot().asCompressName, sizeof rCompressCmds::asCompressName);
  aParams[sizeof rCompressCmds::asCompressName - 1] = '\0';
}

bool AnyInCompressList() {
  for (const rDosFilesList* e = pBeginDosFiles; e != nullptr; e = e->pNxtFilename)
    if (e->fInCompressList) return true;
  return false;
}

char CurrentDriveLetter() {
  return static_cast<char>(iCurDrive > 0 ? '@' + iCurDrive : 'A' + dos::getdisk());
}

// The archive name as the archiver gets it: the host path of the name as typed.
int ArchiveHostName(const char* pArchFileName, std::string* out) {
  std::string full;
  if (dos::canonicalize(pArchFileName, &full) != 0) return -1;
  return dos::host_path(full, out);
}

// The list file of one run: a new file in the current directory, created exclusively.
struct ListFile {
  std::string dos;   // its canonical DOS path ("" until it exists)
  std::string host;  // its host path, for the archiver and for removing it
};

void RemoveListFile(ListFile& lf) {
  // By host path: after a break answered "abort" the next DOS call would end the program
  // before the file went.
  if (!lf.host.empty()) hostio::unlink(lf.host.c_str());
  else if (!lf.dos.empty()) dos::remove(lf.dos.c_str());
  lf.dos.clear();
  lf.host.clear();
}

void ListFileFailed(const char* what) {
  DOS_errno = errno;
  VerifyCR(what);
  ReportDOSError();
}

// Creates the list file and writes the compression list into it, one host path a line.
// 1, or 0 after the report (with whatever was made removed again).
char WriteListFile(ListFile* lf) {
  constexpr const char* kCannotCreate = "Unable to create temporary file.\nPress ENTER to see DOS error.";
  constexpr const char* kCannotWrite = "Error creating list.\nPress ENTER to see DOS error.";
  char name[13];
  std::string full;
  if (dos::tmpnam(name) == nullptr || dos::canonicalize(name, &full) != 0) {
    ListFileFailed(kCannotCreate);
    return 0;
  }
  int h = dos::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL);
  if (h < 0) {
    ListFileFailed(kCannotCreate);
    return 0;
  }
  lf->dos = full;
  bool written = dos::host_path(full, &lf->host) == 0;
  if (!written) {
    dos::close(h);
    ListFileFailed(kCannotCreate);
    RemoveListFile(*lf);
    return 0;
  }
  for (const rDosFilesList* e = pBeginDosFiles; written && e != nullptr; e = e->pNxtFilename) {
    if (!e->fInCompressList) continue;
    std::string line;
    if (dos::host_path(e->acPathFilename, &line) != 0) {
      written = false;
      break;
    }
    // A line end inside a host folder's name would split the line into two names.
    if (line.find_first_of("\r\n") != std::string::npos) {
      errno = EINVAL;
      written = false;
      break;
    }
    line += '\n';
    if (dos::write_whole(h, line.data(), static_cast<unsigned>(line.size())) != 0) written = false;
  }
  int e = errno;
  if (dos::close(h) != 0 && written) {
    e = errno;
    written = false;
  }
  if (!written) {
    errno = e;
    ListFileFailed(kCannotWrite);
    RemoveListFile(*lf);
    return 0;
  }
  return 1;
}

// How the archiver ended, told to the user unless it succeeded: 1 when it exited with 0.
char ArchiverSucceeded(int rc, int sig, const char* program) {
  if (rc < 0) {
    if (DOS_errno == EINTR) {
      VerifyCR("The compression process was stopped.");
      return 0;
    }
    int e = DOS_errno;
    VerifyCR((std::string("The archiver ") + program + " could not be started.\nPress ENTER to see DOS error.").c_str());
    DOS_errno = e;
    ReportDOSError();
    return 0;
  }
  if (sig != 0) {
    AttentionBeep();
    const char* what = strsignal(sig);
    VerifyCR(("The compression process was ended by signal " + std::to_string(sig) +
              (what != nullptr ? std::string(" (") + what + ")" : std::string()) + ".").c_str());
    return 0;
  }
  if (rc > 0) {
    AttentionBeep();
    VerifyCR(("The compression process produced an error.\nReturn code was:" + std::to_string(rc)).c_str());
    return 0;
  }
  return 1;
}

// After a good run: the packed files leave the tag list and the archive may join it.
void TakeTheArchive(const std::string& archive) {
  fTaggingForCompress = 0;
  ShowCompressTagging(false);
  for (rDosFilesList* e = pBeginDosFiles; e != nullptr;) {
    char path[sizeof e->acPathFilename];
    std::memcpy(path, e->acPathFilename, sizeof path);
    path[sizeof path - 1] = '\0';
    bool packed = e->fInCompressList != 0;
    e = e->pNxtFilename;
    if (packed) UntagDosFile(path);
  }
  char drive = CurrentDriveLetter();
  lTaggedBytes = SumDriveTaggedFiles(0);
  lDriveTaggedBytes = SumDriveTaggedFiles(drive);
  DisplayDOSStats();

  if (iNewArchiveFile == 1 ||
      (iNewArchiveFile == 2 && VerifyYN(1, ("Do you wish to flag new archive file?\n" + archive).c_str()))) {
    if (TagDosFile(archive.c_str()) == kTagDone) {
      lDriveTaggedBytes = SumDriveTaggedFiles(drive);
      DisplayDOSStats();
    } else {
      AttentionBeep();
      VerifyCR("The new archive file could not be tagged.\nYou will have to tag the file yourself if you wish to include it in the\nmigration list.");
    }
  }
}

// Packs the compression list with the command aParams into pArchFileName (whose host form
// the menu has checked): the list file, the archiver in the DOS Output Window, and what
// its end means for the tag list.
void RunArchiver(const char* aParams, const char* pArchFileName, const std::string& archiveHost) {
  hidecur();
  ListFile lf;
  if (!WriteListFile(&lf)) return;
  ScopeExit remove_list([&] { RemoveListFile(lf); });
  std::vector<std::string> args;
  if (BuildArchiverArgs(aParams, archiveHost, lf.host, &args) != kCmdOk) {
    AttentionBeep();
    VerifyCR(kNoPlaceholder);
    return;
  }
  fTaggingForCompress = 0;
  ShowCompressTagging(false);

  if (wopen(4, 8, 17, 70, BT_DOUBLE, 0x04, 0x0F) == 0) {
    ReportCXLError();
    return;
  }
  AddShadow();
  wtitle("DOS Output Window", TT_LEFT, 0x04);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  errno = 0;
  int rc = dos::spawn(argv[0], argv.data(), myPutch);
  DOS_errno = errno;
  int sig = dos::spawn_signal();
  RemoveListFile(lf);  // it lives only while the archiver runs
  wmessage("Press a key to continue ...", WB_BOTTOM, 2, 0x04);
  getxch();
  wclose();

  if (!ArchiverSucceeded(rc, sig, argv[0])) return;
  std::string archive;
  if (ArchiveDosPath(pArchFileName, SlotExt().c_str(), &archive) != 0 || !FileExists(archive.c_str())) {
    AttentionBeep();
    VerifyCR(("The archiver reported success but no archive was made.\n" +
              (archive.empty() ? std::string(pArchFileName) : archive) +
              " is not there. Make sure the correct archive\nextension is specified in the Kestrane setup.")
                 .c_str());
    return;
  }
  TakeTheArchive(archive);
  QueueFileListRefresh();
}

// Draws the two values of the File Compression Menu.
void ShowCompressValues(const Field& aParams, const Field& pArchFileName) {
  static constexpr char kBlanks[] = "                                    ";
  static_assert(sizeof kBlanks == kFieldWidth + 1);
  wprints(2, 18, 0x0F, kBlanks);
  wprints(2, 18, 0x0F, aParams);
  wprints(3, 18, 0x0F, kBlanks);
  wprints(3, 18, 0x0F, pArchFileName);
}

int RunCompressMenuBar() {
  if (wmenubeg(14, 13, 14, 63, BT_NONE, 0x7E, 0x7E, nullptr) != 0 ||
      wmenuitem(0, 1, "Edit Cmd", 'E', kEditCmd, 0, nullptr, help::FileCompressionMenu) != 0 ||
      wmenuitem(0, 11, "Change Cmd", 'C', kChangeCmd, 0, nullptr, help::FileCompressionMenu) != 0 ||
      wmenuitem(0, 23, "Enter Filename", 'F', kEnterName, 0, nullptr, help::FileCompressionMenu) != 0 ||
      wmenuitem(0, 39, "Start", 'S', kStart, 0, nullptr, help::FileCompressionMenu) != 0 ||
      wmenuitem(0, 46, "Abort", 'A', kAbort, 0, nullptr, help::FileCompressionMenu) != 0 ||
      wmenuend(kEnterName, M_HORZ, 0, 0, 0x7F, 0x78, 0x70, 0x2F) != 0)
    return -1;
  return wmenuget();
}

// One field of the menu's window edited in place; the library's result.
int EditField(int row, Field& buffer, const char* format, int conversion, int help) {
  winpbeg(0x0F, 0x0F);
  winpdef(row, 18, buffer, format, conversion, 1, nullptr, help);
  int r = winpread();
  hidecur();
  strtrunc(buffer);
  return r;
}

// The checks of Start: true when the run can begin, with the archive's host name.
bool ReadyToStart(const Field& aParams, const Field& pArchFileName, std::string* archiveHost) {
  if (aParams[0] == '\0' || pArchFileName[0] == '\0') {
    VerifyCR("Both archive command and\nfilename must be specified");
    return false;
  }
  std::vector<std::string> probe;
  if (int r = BuildArchiverArgs(aParams, "", "", &probe); r != kCmdOk) {
    if (r != kCmdNoPlaceholder) BeepNoGo();
    VerifyCR(ArchiverCmdError(r));
    return false;
  }
  if (ArchiveHostName(pArchFileName, archiveHost) != 0) {
    DOS_errno = errno;
    VerifyCR("The archive cannot be made under that name.\nPress ENTER to see DOS error.");
    ReportDOSError();
    return false;
  }
  return true;
}

// The File Compression Menu; the run when it is started.
void CompressionMenu() {
  if (wCopen(58, 8, BT_DOUBLE, 0x7F, 0x7E) == 0) {
    ReportCXLError();
    return;
  }
  AddShadow();
  wtitle("File Compression Menu", TT_LEFT, 0x7F);
  wputs(" * = position of archive filename\n ~ = position of filelist filename\n");
  wputs(" Archive  Command:\n");
  wputs(" Archive Filename:");
  Field aParams{}, pArchFileName{};
  CopyTemplate(aParams);
  whelpush();
  bool open = true;
  auto leave = [&] {
    if (open) {
      whelpop();
      wclose();
      open = false;
    }
  };
  ScopeExit on_return(leave);

  std::string archiveHost;
  for (;;) {
    ShowCompressValues(aParams, pArchFileName);
    int choice = RunCompressMenuBar();
    if (choice < 0) {
      if (winfo.werrno != W_ESCPRESS) ReportCXLError();
      return;
    }
    switch (choice) {
      case kAbort:
        return;
      case kEditCmd:
        if (EditField(2, aParams, kCmdFormat, 0, help::EditArchiveCommand) != 0 || aParams[0] == '\0')
          CopyTemplate(aParams);
        break;
      case kEnterName: {
        EditField(3, pArchFileName, kNameFormat, 'U', help::ArchiveFileName);
        std::string archive;
        if (pArchFileName[0] != '\0' && ArchiveDosPath(pArchFileName, SlotExt().c_str(), &archive) == 0 &&
            FileExists(archive.c_str())) {
          AttentionBeep();
          VerifyCR("!! WARNING !!\nThat archive file already exists.");
        }
        break;
      }
      case kChangeCmd:
        whelpcat(help::ChooseArchiveCommand);
        if (PromptForCompressCmd() != -1) CopyTemplate(aParams);
        break;
      case kStart:
        if (!ReadyToStart(aParams, pArchFileName, &archiveHost)) break;
        leave();
        RunArchiver(aParams, pArchFileName, archiveHost);
        return;
    }
  }
}

}  // namespace

int BuildArchiverArgs(const char* aParams, const std::string& archive, const std::string& listfile,
                      std::vector<std::string>* argv) {
  argv->clear();
  std::string_view cmd = aParams;
  size_t start = cmd.find_first_not_of(' ');
  if (start == std::string_view::npos) return kCmdNoProgram;
  cmd.remove_prefix(start);
  size_t blank = cmd.find(' ');
  std::string_view program = cmd.substr(0, blank);
  std::string_view params = blank == std::string_view::npos ? std::string_view() : cmd.substr(blank + 1);
  if (program.size() > kMaxArchiverName) return kCmdNameTooLong;
  // Found before anything is put in: an archive named PROGRA~1 is no list-file position.
  size_t star = params.find('*'), tilde = params.find('~');
  if (star == std::string_view::npos || tilde == std::string_view::npos) return kCmdNoPlaceholder;

  std::vector<std::string> words;
  size_t i = 0;
  while (i < params.size()) {
    if (params[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    for (; i < params.size() && params[i] != ' '; ++i) {
      if (i == star) word += archive;
      else if (i == tilde) word += listfile;
      else word += params[i];
    }
    words.push_back(std::move(word));
  }
  if (words.size() > kMaxArchiverWords) return kCmdTooManyWords;
  argv->push_back(std::string(program));
  for (std::string& w : words) argv->push_back(std::move(w));
  return kCmdOk;
}

const char* ArchiverCmdError(int code) {
  switch (code) {
    case kCmdNoPlaceholder:
      return kNoPlaceholder;
    case kCmdNoProgram:
      return "The archive command names no program.";
    case kCmdNameTooLong:
      return "The archiver's program name is longer than 12 characters.";
    case kCmdTooManyWords:
      return "The archive command has more than 10 words after the\nprogram name.";
    default:
      return "";
  }
}

int ArchiveDosPath(const char* pArchFileName, const char* pExt, std::string* out) {
  std::string name = pArchFileName;
  size_t cut = name.find_last_of("\\/:");
  std::string_view last = std::string_view(name).substr(cut == std::string::npos ? 0 : cut + 1);
  if (last.find('.') == std::string_view::npos && pExt[0] != '\0') name += std::string(".") + pExt;
  return dos::canonicalize(name, out);
}

void myPutch(unsigned char ch) {
  switch (ch) {
    case '\r':
      curX = kOutLeft;
      break;
    case '\n':
      ++curY;
      break;
    case '\b':
      if (curX > kOutLeft) --curX;
      break;
    case '\t':
      curX = std::min(kOutCut, kOutLeft + ((curX - kOutLeft) / 8 + 1) * 8);
      break;
    default:
      // Host programs mean terminal controls by the other control characters, not glyphs.
      if (ch < 0x20 || ch == 0x7F) break;
      if (curX < kOutCut) {
        kvideo::put(static_cast<int>(curY) - 1, static_cast<int>(curX) - 1, kvideo::Cell{ch, kOutAttr});
        ++curX;
      }
  }
  while (curY > kOutBottom) {
    delLine();
    --curY;
  }
  gotoxy_(static_cast<int>(curY) - 1, static_cast<int>(curX) - 1);
}

void delLine() {
  for (unsigned row = kOutTop + 1; row <= kOutBottom; ++row)
    for (unsigned col = kOutLeft; col <= kOutCut; ++col)
      kvideo::put(static_cast<int>(row) - 2, static_cast<int>(col) - 1,
                  kvideo::get(static_cast<int>(row) - 1, static_cast<int>(col) - 1));
  for (unsigned col = kOutLeft; col <= kOutCut; ++col)
    kvideo::put(static_cast<int>(kOutBottom) - 1, static_cast<int>(col) - 1, kvideo::Cell{' ', kScrollAttr});
}

int PromptForCompressCmd() {
  if (wCopen(40, 9, BT_DOUBLE, 0x7E, 0x70) == 0) {
    ReportCXLError();
    return bCmd;
  }
  AddShadow();
  wtitle("Compressers List", TT_LEFT, 0x7E);
  ScopeExit close_window([] { wclose(); });
  for (;;) {
    wcclear(0x70);
    for (int i = 0; i < kNumCompressCmds; ++i) {
      wtextattr(0x7F);
      wprintf(" %d. ", i + 1);
      wtextattr(0x70);
      wprintf("%.20s\n", arCompressCmds[i].asCompressName);
    }
    wputs("\n");
    wtextattr(0x7F);
    showcur();
    char digit[2] = " ";
    int r = winputsf(digit, "' Select compression:'#");
    hidecur();
    if (r == W_ESCPRESS) return -1;
    if (r != 0) {
      ReportCXLError();
      return -1;
    }
    int slot = digit[0] - '1';
    if (slot >= 0 && slot < kNumCompressCmds && arCompressCmds[slot].asCompressName[0] != '\0') {
      bCmd = static_cast<unsigned char>(slot);
      return slot;
    }
    BeepNoGo();
  }
}

void PerformCompress() {
  chgonkey(HelpKey);
  ScopeExit keys([] { chgonkey(DosFileKeys); });
  if (wopen(9, 20, 14, 65, BT_DOUBLE, 0x7F, 0x7E) == 0) {
    ReportCXLError();
    return;
  }
  AddShadow();
  wtitle("Pre-Compression Options", TT_LEFT, 0x7F);
  whelpush();
  int choice = -1;
  if (wmenubeg(11, 24, 12, 56, BT_NONE, 0x7E, 0x7E, nullptr) == 0 &&
      wmenuitem(0, 0, "Toggle compress tagging on/off", 'T', kToggle, 0, nullptr, help::Compression) == 0 &&
      wmenuitem(1, 0, "Proceed to compression window", 'P', kProceed, 0, nullptr, help::ProceedToCompression) == 0 &&
      wmenuend(kToggle, M_VERT, 33, 0, 0x7F, 0x78, 0x7E, 0x20) == 0)
    choice = wmenuget();
  int werrno = winfo.werrno;
  whelpop();
  wclose();
  if (choice < 0) {
    winfo.werrno = werrno;
    if (werrno != W_ESCPRESS) ReportCXLError();
    return;
  }
  if (choice == kToggle) {
    fTaggingForCompress = fTaggingForCompress ? 0 : 1;
    ShowCompressTagging(fTaggingForCompress != 0);
    return;
  }
  if (!AnyInCompressList()) {
    AttentionBeep();
    VerifyCR("No tagged files in compression list");
    return;
  }
  CompressionMenu();
}
