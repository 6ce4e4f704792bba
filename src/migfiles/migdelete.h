// Deleting the files of the migrated-file tag list from the current catalog, under the
// notice, with a failure reported (the deletion itself: migration/catfiledel.h).
#pragma once

// Every file of the tag list (migfiles/migtags.h) is deleted from the current catalog (its
// record current and in rCatalog), each extent's space given back to its own diskette:
// 1 when all went (or the list is empty), 0 after a reported database error. The list
// itself is left for the caller to empty; nothing is flushed.
char DeleteMigTaggedItems();
