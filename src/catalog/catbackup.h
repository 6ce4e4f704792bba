// Catalog backups: copies of the database files in backups/ in the home, one folder per
// copy named by its date and time (YYYYMMDD-HHMMSS), the newest 7 kept. A copy is taken
// at a commit point, after a run that changed the catalog and at shutdown, and is whole
// or absent: it is written into a scratch folder, synced, and only then renamed to its
// name. Going back to one is the damage notice's offer at start-up.
#pragma once

#include <string>
#include <vector>

inline constexpr int kBackupsKept = 7;

// The folder of the backups (home ends with '/').
std::string BackupsFolder(const std::string& home);
// The names of the complete backups, oldest first.
std::vector<std::string> ListBackups(const std::string& home);
// Commits the open catalog and copies its files into a new backup folder, then lets the
// oldest go beyond the newest 7. 1, or 0 with errno (nothing half-made is left).
int BackupCatalog(const std::string& home);
// As BackupCatalog, but only when a commit changed the catalog since the last backup of
// this run (or since start-up). 1 when none was due or it was taken, 0 on failure.
int BackupCatalogIfChanged(const std::string& home);
// With no database open: the newest backup's files copied over the database files in the
// home (each replaced whole; database files the backup has none of removed, with the
// journal). 1, or 0 with why set.
int RestoreNewestBackup(const std::string& home, std::string& why);
