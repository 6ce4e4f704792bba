// Storage of the shell's globals (see globals.h).
#include "shell/globals.h"

char acKestranePath[4096] = "";
int KDB_errno = 0;
int DOS_errno = 0;
