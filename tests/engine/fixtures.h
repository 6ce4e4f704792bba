// Schemas shared by the engine's tests: the catalog schema of the program, and a small
// two-type schema whose sizes make page splits and slot growth easy to reach.
#pragma once

#include "engine/dbdict.h"

namespace kdb {

// The program's catalog schema; the set rCatalog -> rCatFile sorted on acFileName.
Schema catalog_schema();

}  // namespace kdb
