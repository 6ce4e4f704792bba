// Helpers shared by the catalog operations' own files.
#pragma once

#include <string_view>

#include "catalog/schema.h"

// A key value of acCatName: the name (cut at 20 characters) padded with NULs to the
// field's full length, which is what the engine reads.
void CatNameKey(std::string_view name, char (&key)[sizeof rCatalogType::acCatName]);
// DbFlush, reporting a failure; true when the changes are on disk.
bool FlushCatalog();
// Opens a catalog window: centred, double border in 0x30, inside 0x31, shadowed, the title
// at the left of the top border and text printed from its top. False (the failure shown)
// when it cannot be opened.
bool OpenCatWindow(int width, int height, const char* title, const char* text);
