// The disk space map: every diskette's free extents as rSpaceMap members of its rCatDisk,
// sorted on lOffset. Kept true here: free extents never overlap each other or a file's
// extent, and no byte is ever offered twice; after a merge no two free extents touch.
// A database failure may lose free space (it then stays out of the map), never double it.
#pragma once

#include <cstdint>

#include "catalog/schema.h"
#include "migration/placement.h"

// The answer of the search for space: diskette, free length and offset; the null disk key
// with 0 and 0 when nothing usable was found.
struct rNextDiskInfoType {
  char acDiskKey[8];
  int32_t lSpaceAvail;
  int32_t lOffset;
};

extern uint32_t lFindNxtObjEndPos;  // end offset of what the last FindNxt* call found
extern char sFindNxtObjName[25];    // file whose extent FindNxtCatFilePos found

// First fit over the current catalog's diskettes in key order: the first free extent of at
// least 1000 bytes (place::FirstUsable). Leaves rCatDisk and rSpaceMap, globals and
// currencies, on it. 0 (found or not), or the engine result that stopped the walk.
int FindAvailDiskSpace(rNextDiskInfoType* prNextDiskInfo);
// The current catalog's diskettes and their free extents, in the order first fit walks
// them, for a plan. Moves no currency and no global record. 0, or the failing result.
int LoadSpaceMap(place::SpaceMap* out);
// Cuts the extent (which starts at the current free extent, held in rSpaceMap) from that
// free extent. 0 when the map no longer offers those bytes; otherwise the failing engine
// result, with the map as it was (or, if even that could not be kept, without the bytes).
int UpdateSpaceMap(const rDiskMapType* prDiskMap);
// Gives back every extent of the table up to the entry whose disk number is 0, merging
// touching free extents. Stops at the first failing engine call: 0, or that result.
int ReclaimSpaceMap(const rDiskMapType* prDiskMap);
// Removes every free extent of the diskette: its space is no longer offered.
int DeleteSpaceMap(const char* acDiskKey);
// Merges touching free extents of the current rCatDisk. 0, or the first failing result.
int CheckForFragmentation();
// The lowest free-extent offset >= lDiskPos on the diskette, 0 if none; sets
// lFindNxtObjEndPos. Leaves currencies as they were.
int32_t FindNxtSpaceMap(const char* acDiskKey, int32_t lDiskPos);
// The lowest file-extent start >= lDiskPos on the diskette, 0 if none; sets
// lFindNxtObjEndPos and sFindNxtObjName. Leaves currencies as they were.
int32_t FindNxtCatFilePos(const char* acDiskKey, int32_t lDiskPos);
