// Writing one hard-disk file into the current catalog: first-fit space on its diskettes,
// new blank diskettes when it has none, extents in the layout of layout.h, the CRC-32, the
// read-back from the medium when configured, and the catalog records at the very end. Any
// failure leaves the catalog as it was before the file, with the space given back.
#pragma once

#include "catalog/schema.h"

extern long lMigratedBytes;    // bytes copied so far in this migration run
extern long lHoldTaggedBytes;  // the run's total of tagged bytes, fixed at its start
extern char fAskForDesc;       // ask for each file's description before it is written
// Set by the migration run while it holds the durability points: a written file's records
// are added but not flushed, and the diskette's file is closed with its commit deferred
// (dos::defer_commits), until the run commits and flushes the whole group at once. Leaving
// a diskette for another still commits it. Off, every file is durable when recorded.
extern char fGroupedDurability;
// In a grouped run the diskette's file is kept open from one file to the next while the
// diskette stays in the drive (a change of diskette or a failure closes it). The run
// releases it before each durability point and at its end, so that its commit is among
// the deferred ones: true, or false with errno when its close failed.
bool ReleaseMigDisk();

// Copies the file (a DOS path) onto the catalog's diskettes and records it (durably unless
// fGroupedDurability is set): 1, with its size added to rCatalog.lTotalCatBytes in memory;
// 0 after the failure was shown. The Migration window is the active window;
// acDiskKeyLoaded names the diskette in the drive.
char AddFileToMIGDisks(const char* pPathFilename);
// Writes the tracking header of an extent at the file's position: its size H, or 0 after
// the failure was reported. A first header written whole clears the record's fUpdate.
int WriteTrackingInfo(int iFHOut, char fFirstTime, rCatFileType* rNewCatRec);
// The writer's meters, 40 cells of 0xDC at column 17 of the active window in 0x7E, also
// used by the check of a diskette: the cells part of whole fills, and their drawing.
inline constexpr int kMeterWidth = 40;
int MeterCells(long part, long whole);
void ShowMeter(int row, int cells);
// An empty record: empty strings, every number 0, all description bytes 0.
void InitCatFileRec(rCatFileType* pCatFile);
