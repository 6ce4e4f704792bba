// Globals of the program shell that live for the whole run.
#pragma once

// The program's own directory (host path, ending with '/'): dictionary, database files,
// kestrane.cfg, KESTRANE.HLP and kestrane.drv are looked up here.
extern char acKestranePath[4096];
// Last database result to report, and last run-time errno to report.
extern int KDB_errno;
extern int DOS_errno;

// Puts every module-level state of the shell base back to its start-up value: the notice
// stack (its windows belong to the text-window library, which tests reset on their own),
// the prompt flags, the hot-key tables, the last results. For tests between runs.
void shell_reset();
