// Storage of the program's record buffers (see schema.h).
#include "catalog/schema.h"

rCatalogType rCatalog{};
rCatDiskType rCatDisk{};
rSpaceMapType rSpaceMap{};
rCatFileType rCatFile{};
rDiskMapType rDiskMap{};
