// The catalog's five record types as the engine stores them (packed, little-endian; an
// int is 16 bits) and the names the program passes to the engine. The engine locates a
// field by the lengths of the fields before it, so these layouts must match kestrane.dbd.
#pragma once

#include <cstdint>

#pragma pack(push, 1)

struct rCatalogType {
  char acCatName[21];         // key; unique, compared without regard to case
  char acCatNum[4];           // "001": first part of every disk key of the catalog
  uint16_t uNumOfFiles;
  uint16_t uNumOfDisks;       // diskettes are numbered 1 .. uNumOfDisks
  uint32_t lTotalCatBytes;
  char acCatDescription[41];
  uint16_t iCreationDate;     // packed date
  uint16_t iLastUpDate;       // packed date of the last run that migrated a file
  uint16_t uNumTimesUpdated;
  int16_t iMigFloppyId;       // 0 = A:, 1 = B:
  char cMigFloppyId;          // 'A' or 'B'
};

struct rCatDiskType {
  char acDiskKey[8];          // key; "001-012"
  int32_t lDiskSize;          // length of the migration disk file
};

struct rSpaceMapType {
  int32_t lOffset;            // sort field of rCatDisk -> rSpaceMap
  int32_t lLength;
};

struct rCatFileType {
  char acFileName[13];        // key; duplicates allowed
  char acOrgPath[80];
  int32_t lFileSize;
  uint16_t iFileTime;
  uint16_t iFileDate;
  uint16_t iFileArchTime;
  uint16_t iFileArchDate;
  int16_t iNumTimesRetrieved;
  int16_t iNumOfDisks;
  int16_t iStartingDisk;
  int16_t fUpdate;            // description changed, diskette headers not yet refreshed
  uint32_t CRC32;
  char acFileDescription[41];
};

struct rDiskMapType {
  char acDiskKey[8];          // key; duplicates, one per extent on that diskette
  int32_t lStartPos;
  int32_t lEndPos;            // inclusive
};

#pragma pack(pop)

static_assert(sizeof(rCatalogType) == 83);
static_assert(sizeof(rCatDiskType) == 12);
static_assert(sizeof(rSpaceMapType) == 8);
static_assert(sizeof(rCatFileType) == 158);
static_assert(sizeof(rDiskMapType) == 16);

// The program's one buffer of each record type, read and written by whole records. The
// global rCatalog holds the current catalog (catalog/catalog.h says when it means one).
extern rCatalogType rCatalog;
extern rCatDiskType rCatDisk;
extern rSpaceMapType rSpaceMap;
extern rCatFileType rCatFile;
extern rDiskMapType rDiskMap;

// Builds the disk key "NNN-DDD" of disk uDiskNum of catalog acCatNum into acCatKey[8].
// Disk numbers above 999 do not fit a key; the caller must not ask for one.
void MakeCatKey(const char* acCatNum, unsigned uDiskNum, char* acCatKey);
// The disk number of a key, or 0 (no diskette) for the null key. A key that is not seven
// characters shows "Invalid disk key!" and gives 0.
unsigned ExtractDiskNum(const char* acDiskKey);
// The checking half of ExtractDiskNum, silent: -1 when the key is malformed.
int ParseDiskNum(const char* acDiskKey);
