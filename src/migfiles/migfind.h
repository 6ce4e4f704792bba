// A file of the current catalog by its name, as the main menu's commands that ask for one
// (delete a file, describe a file) look it up.
#pragma once

#include <string>

// Makes current the first file, in name-key order, called acFileName (letter case not
// counted) that belongs to the current catalog: 0, kNotFound when there is none, else
// the failing engine result.
int FindFileOfCatalog(const char* acFileName);

// Returned by ChooseFileOfCatalog when the user left the pick list without a choice.
inline constexpr int kFileNotChosen = -100;

// As FindFileOfCatalog, but when several files of the current catalog have that name
// (migrated from different folders), a pick list of their full paths asks which one is
// meant: 0 with it current and its full path in *path ("C:\D4\F1.DAT"; empty when only
// one file had the name), kNotFound, kFileNotChosen after Esc, else the failing engine
// result. A pick list that cannot open is reported and counts as no choice.
int ChooseFileOfCatalog(const char* acFileName, std::string* path);
