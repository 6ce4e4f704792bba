// The two read-only views of the current catalog: its figures, and the map of what lies
// where on each of its diskettes. Nothing is written; currencies moved are put back,
// except the diskette lookup's, which stays on the diskette (its record in rCatDisk).
#pragma once

#include <cstdint>

// Catalogs > View catalog status.
void ViewCatalogStatus();
// Catalogs > View catalog Map.
void ViewCatalogMap();

// The object of diskette iCurDisk of the current catalog that starts at *lCurOffset: a
// file extent (its file's name), free space or dead space (up to the next object or the
// diskette's end). 1 with its last byte in *lEndOffset and its name in pObject (50
// bytes); 0 at the diskette's end, or when the diskette has no record.
char FindNextMapObject(int iCurDisk, int32_t* lCurOffset, int32_t* lEndOffset, char* pObject);
// Where the map goes on after an object from lCurOffset to lEndOffset: the byte after its
// end, or after its start when a damaged map gives an end below it; -1 past the largest
// offset.
int64_t NextMapOffset(int32_t lCurOffset, int32_t lEndOffset);
