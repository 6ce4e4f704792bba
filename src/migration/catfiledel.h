// Deleting a file from the current catalog: its records, its extents and the space they
// give back to their diskettes. Screen-free, beside the space map it feeds, so the
// migration run can replace a file and the migrated files screen delete its tagged files.
#pragma once

#include "engine/dblayout.h"

// Deletes the file of rCurrency, which must still be named acFileName (letter case
// ignored) and belong to the current catalog (its record current and in rCatalog): its
// extents' space goes back to their own diskettes, its records go, and rCatalog's counters
// are stored. 0, or the engine's failing result (kNotFound when the currency leads to
// another file, kNoOwner when the file is another catalog's); nothing is flushed.
int DeleteCatalogFile(const kdb::currency_index& rCurrency, const char* acFileName);

// Whether the current rCatFile belongs to the current catalog, asked of the engine
// without moving the rCatalog currency or touching the global rCatalog: 0 with owned set,
// or the engine's failing result.
int FileOwnedByCurrentCatalog(bool& owned);
