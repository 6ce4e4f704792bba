// Schemas shared by the engine's tests.
#include "engine/fixtures.h"

namespace kdb {

Schema catalog_schema() {
  Schema s;
  s.fileprefix = "KSTR";
  s.records = {
      {"rCatalog",
       {{"acCatName", kTypeChar, 21, true}, {"acCatNum", kTypeChar, 4}, {"uNumOfFiles", kTypeUInt, 2},
        {"uNumOfDisks", kTypeUInt, 2}, {"lTotalCatBytes", kTypeULong, 4},
        {"acCatDescription", kTypeChar, 41}, {"iCreationDate", kTypeInt, 2},
        {"iLastUpDate", kTypeInt, 2}, {"uNumTimesUpdated", kTypeUInt, 2},
        {"iMigFloppyId", kTypeInt, 2}, {"cMigFloppyId", kTypeChar, 1}}},
      {"rCatDisk", {{"acDiskKey", kTypeChar, 8, true}, {"lDiskSize", kTypeLong, 4}}},
      {"rSpaceMap", {{"lOffset", kTypeLong, 4}, {"lLength", kTypeLong, 4}}},
      {"rCatFile",
       {{"acFileName", kTypeChar, 13, true}, {"acOrgPath", kTypeChar, 80}, {"lFileSize", kTypeLong, 4},
        {"iFileTime", kTypeInt, 2}, {"iFileDate", kTypeInt, 2}, {"iFileArchTime", kTypeInt, 2},
        {"iFileArchDate", kTypeInt, 2}, {"iNumTimesRetrieved", kTypeInt, 2},
        {"iNumOfDisks", kTypeInt, 2}, {"iStartingDisk", kTypeInt, 2}, {"fUpdate", kTypeInt, 2},
        {"CRC32", kTypeULong, 4}, {"acFileDescription", kTypeChar, 41}}},
      {"rDiskMap", {{"acDiskKey", kTypeChar, 8, true}, {"lStartPos", kTypeLong, 4}, {"lEndPos", kTypeLong, 4}}},
  };
  s.sets = {{"rCatalog", "rCatFile", true, "acFileName"},
            {"rCatFile", "rDiskMap", false, ""},
            {"rCatDisk", "rSpaceMap", true, "lOffset"}};
  return s;
}

}  // namespace kdb
