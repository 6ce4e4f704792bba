// Deleting the files of the migrated-file tag list from the current catalog. Screen-free
// (a notice and the reports only), so the migration run can replace a file through a
// one-node list without the migrated files screen.
#pragma once

// Every file of the tag list (migfiles/migtags.h) is deleted from the current catalog (its
// record current and in rCatalog), each extent's space given back to its own diskette:
// 1 when all went (or the list is empty), 0 after a reported database error. The list
// itself is left for the caller to empty; nothing is flushed.
char DeleteMigTaggedItems();

// Whether the current rCatFile belongs to the current catalog, asked of the engine
// without moving the rCatalog currency or touching the global rCatalog: 0 with owned set,
// or the engine's failing result.
int FileOwnedByCurrentCatalog(bool& owned);
