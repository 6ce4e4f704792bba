// The restore run (F3 on the migrated files screen): the tagged files, or the highlighted
// one, back to the hard disk in the order of their diskettes, each into its original
// directory, the current one, one chosen once or one chosen file by file.
#pragma once

#include "migfiles/migtags.h"

// The run, with its status window and target choice. The tags are cleared when it reaches
// its end; an early way out (Esc at the choice, no path, a database error) keeps them.
void RestoreTaggedFiles();
// Re-orders the tag list for restoring: by the diskette each file starts on, the files
// wholly on it before those that continue on later ones, name order kept within each; a
// file with no extent counts as starting on diskette 0 with one. Without memory for the
// new list the old one stays, in name order.
void SortTagListByDiskId();
// The disk number the node's file starts on (0 when it has no extent), with *fMultiId 1
// when it has more than one extent. Moves the rCatFile and rDiskMap currencies.
int CurrDiskID(rCurrencyList* pCurr, char* fMultiId);
// Appends a copy of the node to the list being built (fFirstTime: it starts the list at
// pBeginCurrencyList): 1; 0 when memory ran out, the new list then freed.
char AddToSortedList(rCurrencyList* pCurr, char fFirstTime);
