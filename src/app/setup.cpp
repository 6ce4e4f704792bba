// The Setup dialog (F10 in the main menu): edits the settings in one form and may write
// them to kestrane.cfg. Nothing changes unless the form is accepted.
#include <cstdio>
#include <cstring>

#include "shell/config.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "app/operations.h"
#include "shell/prompts.h"
#include "shell/strtrunc.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/winput.h"

namespace {

constexpr const char* kSetupText[] = {
    " Compression commands:  1.                               Ext:",
    " * = position of        2.                               Ext:",
    "     archive name       3.                               Ext:",
    " ~ = position of        4.                               Ext:",
    "     listfile           5.                               Ext:",
    "",
    " Default compression command       :",
    " Disk read-after-write verification:",
    " Prompt before overwrite           :",
    " Tag new archive file              :",
    "  (0=never|1=always|2=prompt)",
    "",
    " Pre-Migration",
    "      Enter description:",
    "      Delete files     :",
};

// Closes the dialog's window and puts back the main menu's keys and help category.
void leave_dialog() {
  wclose();
  chgonkey(MainKeys);
  whelpop();
}

}  // namespace

int ValidateParams(char* pParams) {
  int stars = 0, tildes = 0;
  bool blank = true;
  for (const char* p = pParams; *p; ++p) {
    if (*p == '*') ++stars;
    if (*p == '~') ++tildes;
    if (*p != ' ') blank = false;
  }
  if (stars == 1 && tildes == 1) return 0;
  if (blank) return 0;
  BeepNoGo();
  VerifyCR("One '~' symbol and one '*' symbol must be present in the string.");
  return 1;
}

void KestraneConfig() {
  if (wopen(5, 5, 22, 75, BT_DOUBLE, 0x6E, 0x63) == 0) {
    ReportCXLError();
    return;
  }
  AddShadow();
  wtitle("Kestrane Setup", TT_CENTER, 0x6E);
  int row = 0;
  for (const char* line : kSetupText) wprints(row++, 0, 0x63, line);
  whelpush();
  // Only F1 works while the dialog runs; the previous table is MainKeys, which goes back
  // on every way out.
  chgonkey(HelpKey);

  char acCmd[2] = {static_cast<char>(bCmd + '1'), '\0'};
  char acRaw[2] = {fReadAfterWrite ? 'Y' : 'N', '\0'};
  char acPrompt[2] = {fPromptB4OverWrite ? 'Y' : 'N', '\0'};
  char acArchive[2] = {static_cast<char>(iNewArchiveFile + '0'), '\0'};
  char acName[kNumCompressCmds][31];
  char acExt[kNumCompressCmds][4];
  for (int i = 0; i < kNumCompressCmds; ++i) {
    std::memcpy(acName[i], arCompressCmds[i].asCompressName, sizeof acName[i]);
    std::memcpy(acExt[i], arCompressCmds[i].asCompressExt, sizeof acExt[i]);
  }

  // The form edits these two in place; a blank answer gets the old one back.
  char acOldDesc[2], acOldDelete[2];
  std::memcpy(acOldDesc, sGDesc, sizeof acOldDesc);
  std::memcpy(acOldDelete, sGDelete, sizeof acOldDelete);

  winpbeg(0x6F, 0x0F);
  for (int i = 0; i < kNumCompressCmds; ++i) {
    winpdef(i, 26, acName[i], "******************************", 0, 1, ValidateParams,
            help::SetupArchiverCommands);
    winpdef(i, 61, acExt[i], "FFF", 0, 1, nullptr, help::SetupArchiveExtension);
  }
  winpdef(6, 36, acCmd, "<12345>", '9', 1, nullptr, help::SetupDefaultCommand);
  winpdef(7, 36, acRaw, "Y", 'U', 1, nullptr, help::SetupReadAfterWrite);
  winpdef(8, 36, acPrompt, "Y", 'U', 1, nullptr, help::SetupPromptOverwrite);
  winpdef(9, 36, acArchive, "<012>", '9', 1, nullptr, help::SetupTagNewArchive);
  winpdef(13, 24, sGDesc, "Y", 'U', 1, nullptr, help::SetupEnterDescription);
  winpdef(14, 24, sGDelete, "<YNP>", 'U', 1, nullptr, help::SetupDeleteFiles);
  int result = winpread();
  hidecur();

  if (result != 0) {
    wclose();
    chgonkey(MainKeys);
    OpenNotice("Changes aborted ...");
    waitkeyt(36);
    CloseNotice();
    fVerifyESC = 1;
    whelpop();
    return;
  }

  // A field left blank keeps the setting it had: the form accepts blanks, and the
  // indexes must stay in range.
  if (acCmd[0] >= '1' && acCmd[0] <= '5') bCmd = static_cast<unsigned char>(acCmd[0] - '1');
  if (acArchive[0] >= '0' && acArchive[0] <= '2') iNewArchiveFile = acArchive[0] - '0';
  if (acRaw[0] != ' ') fReadAfterWrite = acRaw[0] == 'Y';
  if (acPrompt[0] != ' ') fPromptB4OverWrite = acPrompt[0] == 'Y';
  if (sGDesc[0] == ' ') std::memcpy(sGDesc, acOldDesc, sizeof sGDesc);
  if (sGDelete[0] == ' ') std::memcpy(sGDelete, acOldDelete, sizeof sGDelete);
  for (int i = 0; i < kNumCompressCmds; ++i) {
    strtrunc(acName[i]);
    strtrunc(acExt[i]);
    static_assert(sizeof acName[i] == sizeof arCompressCmds[i].asCompressName);
    static_assert(sizeof acExt[i] == sizeof arCompressCmds[i].asCompressExt);
    std::memcpy(arCompressCmds[i].asCompressName, acName[i], sizeof acName[i]);
    std::memcpy(arCompressCmds[i].asCompressExt, acExt[i], sizeof acExt[i]);
  }

  if (VerifyYN(1, "Write KESTRANE configuration to disk?")) {
    int err = WriteKestraneConfigFile();
    if (err != 0) {
      DOS_errno = err;
      ReportDOSError();
      VerifyCR("Error opening Kestrane configuration file.\nThe configuration has not been stored to disk.");
    }
  }
  leave_dialog();
}
