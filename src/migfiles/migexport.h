// The migrated files of every catalog as the command line lists them: the walk over the
// catalogs and their files, and the line forms of `kestrane where` (one line a match) and
// `kestrane export` (CSV after RFC 4180, or JSON lines). Text from the catalog is DOS text
// (code page 437) and comes out as UTF-8.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "catalog/schema.h"

// One migrated file with its catalog and its extents in the order of its data.
struct ListedFile {
  rCatalogType cat;
  rCatFileType file;
  std::vector<rDiskMapType> extents;
};

// Finds a catalog by its name (letter case does not count) or, when the text is 1 to 3
// digits, its number: 1 with the catalog in *out; 0 when there is none; -1 after an
// engine failure (KDB_errno).
int FindCatalogByNameOrNumber(const std::string& text, rCatalogType* out);

// Calls fn for every file of every catalog (catalogs in name order, files in set order),
// or of the catalog named by only when it is not null; fn returns false to stop. The
// catalog currency is left where it was. 0, or the engine result that ended the walk.
int ForEachMigratedFile(const rCatalogType* only, const std::function<bool(const ListedFile&)>& fn);

// `where`: true when the text (any case) is in the file's name or original path, as the
// name search of the migrated files screen finds it.
bool WhereMatches(const rCatFileType& file, const std::string& text);
// "WORK  C:\DOCS\REPORT.TXT  100000  05-14-26  001-001,001-002" ("-" for no extent).
std::string WhereLine(const ListedFile& f);

// The CSV header row and a file's row, each ending with CR LF.
std::string ExportCsvHeader();
std::string ExportCsvRow(const ListedFile& f);
// A file as one JSON object on one line, ending with LF.
std::string ExportJsonLine(const ListedFile& f);
// A packed date and time as ISO 8601 ("2026-05-14T10:22:04"); "" when the date is 0.
std::string IsoDateTime(unsigned date, unsigned time);
