// The current catalog and the catalog operations: creating, picking (from the list or
// typed), describing and deleting catalogs, and saving the current catalog around other
// work. The current catalog is the engine's current rCatalog record together with its copy
// in the global rCatalog; every function here keeps the two in step, and fCatalogPicked
// says whether they mean anything.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "catalog/schema.h"
#include "engine/dbtalk.h"

// Catalog numbers have three digits.
inline constexpr int kMaxCatalogs = 999;
// The pick list holds this many names at most, and a null pointer after them.
inline constexpr int kMaxCatList = 99;

extern char fCatalogPicked;  // 1 while a catalog is current
extern char fCatListMade;    // 1 while apCatList holds the names of every catalog (up to 99)
// The catalogs' names in name order, ended by a null pointer. Owned by this module: only
// MakeCatList builds it, and it frees the old names first.
extern char* apCatList[kMaxCatList + 1];
// A saved currency shared by several operations: the catalog's (SaveCatCurrency) or the
// file found by CatFileExists.
extern kdb::currency_index HoldCurrency;

// The text of a fixed-size character field, up to its first NUL or its end: the bytes
// come from the database, which need not have terminated them.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

// Copies the rCatalog currency into HoldCurrency; the engine's result.
int SaveCatCurrency();
// Puts the rCatalog currency back from HoldCurrency, rereads it into rCatalog and shows it.
void RestoreCatCurrency();
// 1 when a catalog of that name exists (letter case does not count); the current catalog
// is left as it was.
char CatalogExists(const char* name);
// 1 when the current catalog holds a file whose original directory followed by its name
// equals pathname (letter case does not count); its currency is then in HoldCurrency.
// The rCatFile and rCatalog currencies and the global records are left as they were.
char CatFileExists(const char* pathname);
// Asks for a catalog and a file name and makes the catalog current. catname gets the
// catalog's name (at least 21 bytes), filename the file name (at least 13 bytes; empty
// when the prompt was left).
void PromptForCatalogAndFilename(char* catname, char* filename);
// The "Create Catalog" form: 1 when rCatalog holds a new catalog ready to be added.
char PromptAndCreateCatalog();
// Builds apCatList; 1 when made. The current catalog is left as it was.
char MakeCatList();
// Writes the current catalog's name (or " ***") into the screen header.
void DispCurrCatalog();
// The pick list of catalogs; the chosen name is copied into name (at least 21 bytes),
// which is left alone when none is chosen.
void PickCatalog(char* name);
// Validation of a catalog input field: a blank field opens the pick list. Always 0.
int ChkAndPickCat(char* field);

// The Catalogs menu.
void CreateNewCatalog();
void DoPickCatalog();
void ChangeCatNameDesc();
void DeleteCatalog();

// Empties apCatList (the end of a run, and tests).
void FreeCatList();
