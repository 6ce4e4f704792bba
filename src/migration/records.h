// The program's one global buffer of each catalog record type. Steps hand records to each
// other through these and through the engine's currencies; each is read and written whole.
#pragma once

#include "catalog/schema.h"

extern rCatalogType rCatalog;    // the current catalog
extern rCatDiskType rCatDisk;
extern rSpaceMapType rSpaceMap;
extern rCatFileType rCatFile;
extern rDiskMapType rDiskMap;
