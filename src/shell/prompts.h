// Notices, yes/no prompts, confirmation notices, the three error reports, the two beeps,
// the shadow and the centred window: the program's uniform ways of talking to the user
// outside its screens. Texts may hold several lines separated by '\n'.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/hotkeys.h"
#include "shell/textwin/wkeys.h"

// One open notice; notices form a stack, newest on top.
struct rNoticeWindows {
  int winNotice;              // window handle, 0 when its window could not be opened
  rNoticeWindows* pPrevRec;   // the notice opened before it
  rNoticeWindows* pNxtRec;    // the notice opened after it, null for the newest
};

extern rNoticeWindows* pNotice;  // newest open notice, null when none
extern char fVerifyESC;          // the last prompt or confirmation was left with Esc
extern int iVerifyLine;          // height figure of the current yes/no prompt


// Shows a notice and returns at once; it stays until CloseNotice.
void OpenNotice(const char* pDispStr);
// Closes the newest notice; nothing when none is open.
void CloseNotice();
// Yes/no prompt: 1 for Yes; 0 for No, for Esc (fVerifyESC set) and when it cannot be
// shown. iDefault is the answer highlighted first (1 Yes, 0 No).
char VerifyYN(int iDefault, const char* pDispStr);
// Message with an OK button; waits for Enter or Esc (Esc sets fVerifyESC).
void VerifyCR(const char* pDispStr);

void ReportCXLError();
void ReportKDBError();
// The DOS error in DOS_errno; a file of the home that the host layer refused (a link, or
// no regular file: hostio::refused_home_file) is named instead. With pFileName the report
// names the file the error befell.
void ReportDOSError(const char* pFileName = nullptr);
// A host path cut to at most width characters for a window line, its end kept ("..."
// standing for what is left off the front).
std::string FitHostPath(std::string_view path, size_t width);
// Normalises KDB_errno (-2 -> 15, -1 -> 16 with DOS_errno = errno, unknown -> 17) and
// returns its message.
const char* kdberrmsg();

// A window of width x height centred on the screen; its handle, 0 on failure.
int wCopen(int width, int height, int btype, int battr, int wattr);
// The shadow of the active window (attribute 0x07); also the open function of menus,
// pick lists and the help window.
void AddShadow();
// The shadow under the highlighted button of the yes/no prompt.
void ShadowYes();
void ShadowNo();

void BeepNoGo();
void AttentionBeep();
