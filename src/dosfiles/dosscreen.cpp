// The DOS files screen and the drive and directory prompts. Every way out of the screen
// clears the tag list, closes its windows and puts back the hot keys in force before; the
// tree stays held for the next visit unless it is the migration floppy's.
#include "dosfiles/dosscreen.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/schema.h"
#include "dosfiles/dosfilelist.h"
#include "dosfiles/dosstats.h"
#include "dosfiles/dostags.h"
#include "picklist/wpickstr.h"
#include "platform/dos/dos.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/hotkeys.h"
#include "shell/prompts.h"
#include "shell/scope.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"

namespace {

// The tree window's cursor on the DOS files screen, kept while the user goes from the tree
// to a file list and back.
int iDirLvl = 0, iDirRow = 0, iDirStart = 0;

constexpr const char* kAbortTagged = "You have files tagged.\nDo you wish to abort this migration?";
constexpr const char* kLegend =
    " F1=Help\xB3" "F2=Clear\xB3" "F3=Migrate\xB3" "F4=Compress\xB3" "F5=Tag List\xB3"
    "F6=Compress List\xB3" "F7=Delete ";
// Entries shown by a tag list view; the pick list holds one more for its end marker.
constexpr size_t kTagListShown = 499;

// A tree held from an earlier visit may be of a drive that is now the catalog's floppy.
void forget_floppy_tree() {
  if (fDirsRead && IsMigFloppyDrive(iCurDrive)) {
    fDirsRead = 0;
    FreeDirDisplay();
  }
}

// Asks for the drive and reads and draws its tree. 1 done; 0 the user left at the drive
// prompt; -1 the tree could not be read or drawn (already shown).
int read_drive_tree() {
  if (!PromptForDrive(&iCurDrive)) return 0;
  OpenNotice("Reading directory structure.\nPlease wait ...");
  errno = 0;
  int r = GetDirNames(iCurDrive);
  if (r != 0) {
    DOS_errno = errno;
    CloseNotice();
    wperror("Unable to read directory.");
    // A drive that could not be selected has had its report already.
    if (r == 1) ReportDOSError();
    return -1;
  }
  CloseNotice();
  if (!CreateDirDisplay()) {
    wperror("Unable to create directory display.");
    return -1;
  }
  return 1;
}

void show_tag_list(char fCompress) {
  HelpKeyScope keys;
  std::vector<char*> shown;
  size_t count = 0;
  for (rDosFilesList* e = pBeginDosFiles; e != nullptr; e = e->pNxtFilename) {
    if (e->fInCompressList != fCompress) continue;
    ++count;
    if (shown.size() < kTagListShown) shown.push_back(e->acPathFilename);
  }
  if (count == 0) {
    AttentionBeep();
    VerifyCR(fCompress ? "No tagged files in compress list ..." : "No tagged files ...");
    return;
  }
  if (count > kTagListShown) {
    AttentionBeep();
    VerifyCR("This list limited to 500 files");
  }
  shown.push_back(nullptr);
  whelpcat(fCompress ? help::CompressionTagList : help::MigrationTagList);
  int r = wpickstr(6, 10, 19, 60, BT_DOUBLE, 0x1E, 0x1F, 0x3E, shown.data(), 0,
                   fCompress ? PreCompressList : PreTagList);
  if (r < 0 && winfo.werrno != W_ESCPRESS) ReportCXLError();
}

void tag_list_title(const char* title) {
  wtitle(title, TT_LEFT, 0x1E);
  AddShadow();
}

// The background of the screen: light shade over rows 5-24 and the key legend.
int open_background() {
  int saved = winfo.fillch;
  winfo.fillch = 0xB0;
  int win = wopen(5, 0, 24, 79, BT_NONE, 0x73, 0x73);
  winfo.fillch = saved;
  if (win != 0) wprints(19, 0, 0x63, kLegend);
  return win;
}

}  // namespace

char IsMigFloppyDrive(int drive) {
  if (!fCatalogPicked) return 0;
  int letter = std::toupper(static_cast<unsigned char>(rCatalog.cMigFloppyId));
  int floppy = letter >= 'A' && letter <= 'Z' ? letter - '@' : rCatalog.iMigFloppyId + 1;
  return drive == floppy ? 1 : 0;
}

char PromptForDrive(int* iDrvId) {
  int drive = *iDrvId != 0 ? *iDrvId : dos::getdisk() + 1;
  // The drive offered must be one to work on, like a typed one.
  if (drive < 1 || drive > 26 || IsMigFloppyDrive(drive)) drive = 0;
  whelpush();
  whelpcat(help::HardDiskDrive);
  ScopeExit pop_help([] { whelpop(); });
  OpenNotice(" Please enter valid harddrive id:      ");
  ScopeExit close_notice([] { CloseNotice(); });
  for (;;) {
    // Only into the notice: one that could not open leaves another window active.
    if (pNotice != nullptr && pNotice->winNotice != 0 && whandle() == pNotice->winNotice)
      wprintc(0, 35, 0x6F, drive != 0 ? '@' + drive : ' ');
    unsigned k = getxch();
    if (k == key::Enter) {
      if (drive != 0) break;
      BeepNoGo();
      continue;
    }
    if (k == key::Esc) return 0;
    int ch = static_cast<int>(k & 0xFF);
    if (ch <= 0x20 || ch >= 0x7F) continue;  // keys without a character name no drive
    int typed = std::isalpha(ch) ? std::toupper(ch) - '@' : 0;
    dos::dfree df;
    if (typed != 0 && IsMigFloppyDrive(typed))
      VerifyCR("That drive is your migration floppy drive\nfor this catalog.\n"
               "You cannot use that drive to migrate from.");
    else if (typed == 0 || dos::getdfree(typed, &df) != 0)
      wperror("Unreadable drive ...!");
    else
      drive = typed;
  }
  *iDrvId = drive;
  return 1;
}

void PromptForPath(char (&acPath)[kDirPathLen]) {
  acPath[0] = '\0';
  int r;
  do {
    int lvl = 0, row = 0, start = 0;
    forget_floppy_tree();
    if (!fDirsRead && read_drive_tree() != 1) return;
    r = DisplayDirs(5, 0, 19, 0, 0, 0x0F, 0x0E, apDirDisplay, acPath, &lvl, &row, &start, 0);
  } while (r == 3);
  if (r == 0 && winfo.werrno == W_NOERROR) {
    size_t n = std::strlen(acPath);
    if (n >= 3) acPath[n - 3] = '\0';  // "X:\DIR\*.*" -> "X:\DIR\"
    return;
  }
  if (winfo.werrno != W_ESCPRESS) ReportCXLError();
  acPath[0] = '\0';
}

void PromptAndClearDOSTags() {
  if (!fFilesTagged) {
    AttentionBeep();
    VerifyCR("You do not have any files tagged");
    return;
  }
  HelpKeyScope keys;
  if (VerifyYN(0, "Please confirm. You wish to clear current tags?")) {
    ClearDOSTags();
    DisplayDOSTagged();
  }
}

void ShowTagList() { show_tag_list(0); }
void ShowCompressTagList() { show_tag_list(1); }
void PreTagList() { tag_list_title("Migration Tag List"); }
void PreCompressList() { tag_list_title("Compression Tag List"); }

void TagDosFiles() {
  if (!fCatalogPicked) {
    VerifyCR("You need to select a catalog before you\n can migrate any files");
    return;
  }
  ClearDOSTags();
  iDirLvl = iDirRow = iDirStart = 0;

  // The statistics show the drive the prompt will offer, not an unset one.
  int current = dos::getdisk() + 1;
  if (iCurDrive == 0 && !IsMigFloppyDrive(current)) iCurDrive = current;

  int winBack = open_background();
  if (winBack == 0) {
    ReportCXLError();
    return;
  }
  if (OpenDOSStatsWindow() == 0) {
    int err = winfo.werrno;
    wactiv(winBack);
    wclose();
    winfo.werrno = err;
    ReportCXLError();
    return;
  }
  // Opening it gives the activity back to the background, which would cover it.
  wactiv(winFilesStats);
  _onkey_t* previous_keys = chgonkey(DosFileKeys);
  ScopeExit leave([winBack, previous_keys] {
    ClearDOSTags();
    CloseDOSStatsWindow();
    if (wactiv(winBack) == 0) wclose();
    DosFileKeys = chgonkey(previous_keys);
  });

  forget_floppy_tree();
  for (;;) {
    if (!fDirsRead) {
      iDirLvl = iDirRow = iDirStart = 0;
      int r = read_drive_tree();
      if (r < 0) break;
      if (r == 0) {
        // Left at the drive prompt: as Esc in the tree.
        if (fFilesTagged && !VerifyYN(1, kAbortTagged)) continue;
        break;
      }
      DisplayDOSStats();
      lDriveTaggedBytes = SumDriveTaggedFiles('@' + iCurDrive);
      DisplayDOSTagged();
    }
    char path[kDirPathLen];
    int r = DisplayDirs(5, 0, 19, 0, 0, 0x0F, 0x0E, apDirDisplay, path, &iDirLvl, &iDirRow,
                        &iDirStart, 1);
    if (r == 3) {
      // The tree's drawing goes; the drive prompt follows.
      wactiv(winBack);
      wfill(0, 0, 15, 79, 0xB0, 0x73);
      wactiv(winFilesStats);
      continue;
    }
    if (r < 0 || (winfo.werrno != W_NOERROR && winfo.werrno != W_ESCPRESS)) {
      ReportCXLError();
      break;
    }
    if (winfo.werrno == W_ESCPRESS) {
      if (fFilesTagged && !VerifyYN(1, kAbortTagged)) continue;
      break;
    }
    whelpush();
    whelpcat(help::FileList);
    ShowFilesForTagging(4, 35, 19, 76, BT_DOUBLE, 0x6E, 0x63, 0x36, 0, path, AddShadow);
    int err = winfo.werrno;
    whelpop();
    // The file list's own failures: an empty root, a directory gone since the tree was read.
    if (err == 24 || err == 23) {
      VerifyCR((std::string(err == 24 ? "There is nothing to list in\n" : "Unable to read directory\n") +
                path).c_str());
    } else if (err != W_ESCPRESS && err != W_NOERROR) {
      winfo.werrno = err;
      ReportCXLError();
    }
    if (apDirDisplay == nullptr) {
      // No subdirectory: the root's list was the tree; the drive prompt comes next.
      fDirsRead = 0;
      if (fFilesTagged && VerifyYN(1, kAbortTagged)) break;
    }
    DisplayDOSStats();
    DisplayDirSize(0);
  }
}
