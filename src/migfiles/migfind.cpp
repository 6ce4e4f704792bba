#include "migfiles/migfind.h"

#include <strings.h>

#include <cstring>

#include "catalog/catalog.h"
#include "engine/dbtalk.h"
#include "migration/catfiledel.h"

int FindFileOfCatalog(const char* acFileName) {
  char key[sizeof rCatFile.acFileName] = {};
  std::memcpy(key, acFileName, strnlen(acFileName, sizeof key - 1));
  int r = DbRecordFindByKey("rCatFile", "acFileName", key);
  if (r == kdb::kNeighbour) return kdb::kNotFound;
  // Names may repeat across catalogs: walk the equal keys to one of this catalog.
  while (r == kdb::kOk) {
    rCatFileType file{};
    if ((r = DbRecordGetCurrent("rCatFile", &file)) != kdb::kOk) return r;
    file.acFileName[sizeof file.acFileName - 1] = '\0';
    if (strncasecmp(file.acFileName, key, sizeof key - 1) != 0) return kdb::kNotFound;
    bool owned = false;
    if ((r = FileOwnedByCurrentCatalog(owned)) != kdb::kOk) return r;
    if (owned) return kdb::kOk;
    r = DbRecordFindNext("rCatFile", "acFileName");
  }
  return r == kdb::kEnd ? kdb::kNotFound : r;
}
