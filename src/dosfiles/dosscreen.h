// The DOS files screen: pick a hard-disk drive, a directory in its tree and files in its
// file list, tagging them for migration or compression; the statistics window shows what
// the drive would have free afterwards. Also the drive and directory prompts of the
// restore run. The current catalog's migration floppy is never a drive to work on.
#pragma once

#include "dosfiles/dirtree.h"

// "DOS Files > Select files" (main-menu operation).
void TagDosFiles();
// F2: clears the tags after a confirmation.
void PromptAndClearDOSTags();
// F5 and F6: the migration and the compression tag list (at most 499 entries shown), and
// the open functions of their pick lists.
void ShowTagList();
void ShowCompressTagList();
void PreTagList();
void PreCompressList();

// Asks for a hard-disk drive letter. *iDrvId in (0: the current DOS drive) is the drive
// offered; Enter takes the drive shown. Returns 1 with *iDrvId set, or 0 when the user
// left with Esc (*iDrvId unchanged). The current catalog's migration floppy is never
// offered nor taken.
char PromptForDrive(int* iDrvId);
// Lets the user pick a directory in a drive's tree: acPath receives "X:\DIR\" (the root
// "X:\"), or "" when the user left or an error was shown.
void PromptForPath(char (&acPath)[kDirPathLen]);

// 1 when drive (1 = A:) is the current catalog's migration floppy drive.
char IsMigFloppyDrive(int drive);
