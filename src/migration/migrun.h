// The migration run: every file of the DOS tag list into the current catalog, F3 of the
// DOS files screen. An original is deleted only after its copy on the diskettes and its
// catalog records are durable, and only while it is still the file that was copied.
#pragma once

#include <cstddef>

// Runs the whole migration: the Migration window, the pre-migration options, the loop
// over the tag list, the deletions the options ask for and the catalog's statistics.
// Called from the DOS files screen; the hot-key table in force is back when it returns.
void StartMigration();

// When the originals waiting for deletion are made durable and deleted: after this many
// files, bytes or seconds since the last such point, and always at the end of the run.
// A group of files closes only once min_seconds have passed as well: on a fast medium 32
// small files are copied in a few milliseconds, and a point (the syncs of the diskette
// file and the catalog's files) costs about as much again.
struct MigrationGrouping {
  int files = 32;
  unsigned long long bytes = 64ull << 20;
  double seconds = 2.0;
  double min_seconds = 0.05;
};
extern MigrationGrouping gMigrationGrouping;
