// Helpers of the deletion of migrated files that other modules share.
#pragma once

// Whether the current rCatFile belongs to the current catalog, asked of the engine
// without moving the rCatalog currency or touching the global rCatalog: 0 with owned set,
// or the engine's failing result.
int FileOwnedByCurrentCatalog(bool& owned);
