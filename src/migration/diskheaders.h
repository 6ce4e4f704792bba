// The disk header refresh: a description changed after migration lies on its diskette
// in the file's first tracking header; this rewrites those headers from the catalog.
#pragma once

// Main menu "Update disk Headers": every file of the current catalog whose description
// changed (fUpdate 1) and that has an extent gets its first header rewritten; diskettes
// are asked for in ascending number, each once, and only when one of its files changed.
void UpdateDiskHeaders();
