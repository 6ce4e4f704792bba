// Storage of the global record buffers (see records.h).
#include "migration/records.h"

rCatalogType rCatalog{};
rCatDiskType rCatDisk{};
rSpaceMapType rSpaceMap{};
rCatFileType rCatFile{};
rDiskMapType rDiskMap{};
