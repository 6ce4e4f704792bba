// A file of the current catalog by its name, as the main menu's commands that ask for one
// (delete a file, describe a file) look it up.
#pragma once

// Makes current the first file, in name-key order, called acFileName (letter case not
// counted) that belongs to the current catalog: 0, kNotFound when there is none, else
// the failing engine result.
int FindFileOfCatalog(const char* acFileName);
