// The help categories: each names one topic of KESTRANE.HLP. A screen, menu item, prompt
// or form field makes its category current with whelpcat; the help file has a topic for
// every value listed in kHelpCategories (a test checks the built file against this list).
#pragma once

#include <array>

namespace help {

// The numbers are lookup keys: whelpshow hands the current one to the help window, which searches
// the loaded help file for it. A value without a topic, say 12, shows "No help is available for
// this subject (help category 12)." So renumber only together with the help file. The enum is
// unscoped so that values pass straight to int parameters such as whelpcat's.
enum Cat : int {
  // Zero is also the help module's initial category, so help opened before any whelpcat call lands
  // here.
  Index = 0,
  MainMenu = 1,
  AddCatalog = 2,
  SelectCatalog = 3,
  UpdateCatalogDesc = 4,
  DeleteCatalog = 5,
  CatalogStatus = 6,
  CatalogMap = 7,
  ViewSearchRestore = 8,
  DeleteAFile = 9,
  UpdateFileDesc = 10,
  SelectFiles = 11,
  // 12 is skipped, so values cannot serve as positions in kHelpCategories.
  CatalogName = 13,
  CatalogDescription = 14,
  UpdateDiskHeaders = 15,
  YesOrNo = 16,
  // VerifyCR sets this after HelpKeyScope has pushed the caller's category, which therefore comes
  // back when the notice closes.
  Message = 17,
  CatalogStatistics = 18,
  CatalogDiskMap = 19,
  MigratedFiles = 20,
  RestoreTarget = 21,
  FileSearch = 22,
  SearchFilename = 23,
  SearchDescription = 24,
  SearchPath = 25,
  FileDate = 26,
  ArchiveDate = 27,
  SearchFromBeginning = 28,
  FloppyDrive = 29,
  FileName = 30,
  DirectoryTree = 31,
  FileList = 32,
  Compression = 33,
  ProceedToCompression = 34,
  EditArchiveCommand = 35,
  ChooseArchiveCommand = 36,
  ArchiveFileName = 37,
  FileCompressionMenu = 38,
  Migration = 39,
  CompressionTagList = 40,
  MigrationTagList = 41,
  SearchMatch = 42,
  HardDiskDrive = 43,
  DisketteHasData = 44,
  DescriptionMenu = 45,
  // 46 is skipped as well.
  SetupArchiverCommands = 47,
  SetupArchiveExtension = 48,
  SetupDefaultCommand = 49,
  SetupReadAfterWrite = 50,
  SetupPromptOverwrite = 51,
  SetupTagNewArchive = 52,
  SetupEnterDescription = 53,
  SetupDeleteFiles = 54,
  DescriptionPrompt = 55,
  DiskPrompt = 56,
  VerifyDiskettes = 57,
};

// Kept by hand: a new enumerator must be added here too, since the compiler does not notice an
// omission. The array's size follows from the list.
inline constexpr std::array kHelpCategories = {
    Index, MainMenu, AddCatalog, SelectCatalog, UpdateCatalogDesc, DeleteCatalog,
    CatalogStatus, CatalogMap, ViewSearchRestore, DeleteAFile, UpdateFileDesc, SelectFiles,
    CatalogName, CatalogDescription, UpdateDiskHeaders, YesOrNo, Message, CatalogStatistics,
    CatalogDiskMap, MigratedFiles, RestoreTarget, FileSearch, SearchFilename,
    SearchDescription, SearchPath, FileDate, ArchiveDate, SearchFromBeginning, FloppyDrive,
    FileName, DirectoryTree, FileList, Compression, ProceedToCompression, EditArchiveCommand,
    ChooseArchiveCommand, ArchiveFileName, FileCompressionMenu, Migration,
    CompressionTagList, MigrationTagList, SearchMatch, HardDiskDrive, DisketteHasData,
    DescriptionMenu, SetupArchiverCommands, SetupArchiveExtension, SetupDefaultCommand,
    SetupReadAfterWrite, SetupPromptOverwrite, SetupTagNewArchive, SetupEnterDescription,
    SetupDeleteFiles, DescriptionPrompt, DiskPrompt, VerifyDiskettes,
};

}  // namespace help
