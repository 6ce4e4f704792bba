// Placeholders that let callers link against the library's API until it lands.
#include <cstdarg>

#include "shell/textwin/textwin.h"

// Defines the text-window library's globals and functions without any screen, keyboard or mouse
// behind them: calls return at once with a fixed value, and only revsattr computes its result. No
// state passes between calls, and nothing here changes the globals after their initialisation. A
// zero result does not mean the same everywhere: from wopen it tells callers that no window was
// opened, from wactiv and setonkey that the call succeeded. Prompts, notices and the help window
// therefore leave by their could-not-open paths.
VIDEO vinfo{};
KBINFO kbinfo{};
MOUSE mouse{};
// The values are matched to members by position, so their order must follow the declaration of
// WINFO.
WINFO winfo{nullptr, 0, 1, ' ', 500, 0};

int videoinit() { return 0; }
int vidmode() { return 3; }
void mode(int) {}
void hidecur() {}
void showcur() {}
void gotoxy_(int, int) {}
void readcur(int*, int*) {}
void prints(int, int, int, const char*) {}
void printc(int, int, int, int) {}
int readchat(int, int) { return 0; }
// Swaps the two four-bit halves of an attribute; the masks drop what the shifts push outside the
// byte. 0x13 becomes 0x30 | 0x01 = 0x31.
int revsattr(int a) { return ((a << 4) & 0xF0) | ((a >> 4) & 0x0F); }
void revattr(int, int, int) {}
void setattr(int, int, int, int) {}
void sound_(unsigned) {}
void nosound_() {}
const char* systime(int) { return ""; }
const char* sysdate(int) { return ""; }

int setonkey(unsigned, KeyFunc, unsigned) { return 0; }
_onkey_t* chgonkey(_onkey_t*) { return nullptr; }
void freonkey(_onkey_t*) {}
KeyFunc kbsethook(KeyFunc) { return nullptr; }
// The same key comes back on every call without waiting, so a loop that waits for a different one
// would not end.
unsigned getxch() { return 0x011B; }
unsigned waitkey() { return 0x011B; }
int waitkeyt(int) { return -1; }
int kbmhit() { return 0; }
void kbclear() {}
int kbput(unsigned) { return 0; }
void delay_(unsigned) {}
int kbrawgetc() { return 0; }

int msinit() { return 0; }
void mssupport(int) {}
void msstatus(int*, int*, int*) {}
int msbreles(int, int*, int*) { return 0; }
int msbpress(int, int*, int*) { return 0; }
void msbclear() {}
void mscursor(int, unsigned, unsigned) {}
void msshowcur() {}
void mshidecur() {}

int strocc(const char*, int) { return 0; }
int striocc(const char*, int) { return 0; }
char* strins(char*, size_t, const char*, size_t) { return nullptr; }
const char* striinc(const char*, const char*) { return nullptr; }
char* strisrep(char*, size_t, const char*, const char*) { return nullptr; }
int strblank(const char*) { return 0; }

int wopen(int, int, int, int, int, int, int) { return 0; }
int wclose() { return 0; }
int wcloseall() { return 0; }
int wactiv(int) { return 0; }
int whandle() { return 0; }
WREC* wfindrec(int) { return nullptr; }
int wunlink() { return 0; }
int wslide(int, int) { return 0; }
int wtitle(const char*, int, int) { return 0; }
int wmessage(const char*, int, int, int) { return 0; }
int wshadow(int) { return 0; }
int wbprintc(int, int, int, int) { return 0; }
int wbox(int, int, int, int, int, int) { return 0; }
int wfill(int, int, int, int, int, int) { return 0; }
int wcclear(int) { return 0; }
int wclreol() { return 0; }
int wgotoxy(int, int) { return 0; }
int wtextattr(int) { return 0; }
int wprintf(const char*, ...) { return 0; }
int wputs(const char*) { return 0; }
int wputc(int) { return 0; }
int wputns(const char*, int) { return 0; }
int wprints(int, int, int, const char*) { return 0; }
int wprintc(int, int, int, int) { return 0; }
int wprintsf(int, int, int, const char*, const char*) { return 0; }
int wcenters(int, int, const char*) { return 0; }
int whline(int, int, int, int, int) { return 0; }
int wvline(int, int, int, int, int) { return 0; }
int wscroll(int, int) { return 0; }
int wperror(const char*) { return 0; }
// Must not be null: ReportCXLError takes the length of this text.
const char* werrmsg() { return ""; }
void wsetesc(int) {}
void textwin_reset() {}
