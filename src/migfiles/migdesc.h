// Adding and changing the descriptions of migrated files after migration: F5 on the
// migrated files screen and the main menu's "Update description". Every description
// stored sets the record's fUpdate, so the header refresh brings its diskette up to date.
#pragma once

// F5 on the screen: the Description Menu (highlighted file, tagged files, files without).
void AddMigDescMenu();
// Describes the tagged files one after another, bringing each onto the page: 0 when a
// record could not be written (reported), else 1.
char AddMigTaggedDesc();
// Main menu: one file of a catalog, asked for by name.
void UpdateAFileDescription();
