// What the runs of the DOS files screen's hot keys do to the DOS tag list once they have
// handled a file, and F7: deleting every tagged file after one confirmation.
#pragma once

// Takes the file of the DOS path ("X:\DIR\NAME.EXT", as the tag list holds it) off the
// tag list; nothing when it is not tagged (a toggle would tag it).
void UntagDosFile(const char* pPathFilename);
// Tags the file of the DOS path, unless it is tagged already (a toggle would untag it).
// Returns AddDosFileToList's result, kTagDone when it was there already.
int TagDosFile(const char* pPathFilename);
// Makes the file list of the DOS files screen close and be rebuilt with the tag marks and
// files as they are now: the refresh key is queued unless the directory tree is the
// active window (no file list is open then).
void QueueFileListRefresh();

// F7 of the DOS files screen: after "Please verify", deletes every tagged file (migration
// and compression list alike) through the DOS layer, each leaving the list when its
// deletion is tried; a file that cannot be deleted is reported and the user decides
// whether to go on.
void DeleteDosTaggedFiles();
