// The operations the main menu and the hot-key tables lead to. Each takes no argument,
// runs as a modal loop of its own and puts the screen back before it returns.
#pragma once

#include "catalog/catalog.h"  // Add, Select, Update description and Delete catalog

// Catalogs.
void ViewCatalogStatus();
void ViewCatalogMap();
// Migrated files.
void MigFilesMainLoop();
void DeleteFileFromCatalog();
void UpdateAFileDescription();
void UpdateDiskHeaders();
// DOS files and the DOS files screen's hot keys.
void TagDosFiles();
void PromptAndClearDOSTags();
void StartMigration();
void PerformCompress();
void ShowTagList();
void ShowCompressTagList();
void DeleteDosTaggedFiles();
// The shell's own.
void DosShell();
void KestraneConfig();
