// Catalog backups (see catbackup.h). What it keeps true:
//  1. A backup folder under its dated name is complete: its files are written into a
//     scratch folder (.new-<pid>), each synced, the scratch folder synced, and only then
//     renamed to its name and backups/ synced. A crash leaves at most a scratch folder,
//     which the next backup removes.
//  2. A copy is taken only at a commit point: the catalog is committed first, so the
//     files hold exactly the last commit and no journal guards anything.
//  3. Only complete folders count: the names of the form YYYYMMDD-HHMMSS[-N]; the
//     newest 7 of them are kept.
#include "catalog/catbackup.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/dbtalk.h"
#include "platform/clock.h"
#include "platform/hostio.h"

namespace {

unsigned long g_backed_up_at = 0;  // commit_count() when the last backup was taken

int sync_dir(const std::string& dir) {
  int fd = hostio::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -1;
  int r = hostio::fsync(fd);
  const int e = errno;
  hostio::close(fd);
  errno = e;
  return r;
}

bool is_backup_name(const std::string& n) {
  if (n.size() < 15 || n[8] != '-') return false;
  for (size_t i = 0; i < n.size(); ++i) {
    if (i == 8 || (i == 15 && n[i] == '-')) continue;
    if (n[i] < '0' || n[i] > '9') return false;
  }
  return n.size() == 15 || (n.size() > 16 && n[15] == '-');
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = hostio::opendir(dir.c_str());
  if (!d) return out;
  while (struct dirent* e = hostio::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  hostio::closedir(d);
  return out;
}

// A folder of plain files (a backup or a scratch folder) and the files in it.
int remove_folder(const std::string& dir) {
  for (const std::string& n : entries(dir)) hostio::unlink((dir + "/" + n).c_str());
  return hostio::rmdir(dir.c_str());
}

// Copies the regular file from into folder dirfd under name, synced: 0 or -1 with errno.
int copy_file(const std::string& from, int dirfd, const std::string& name) {
  int in = hostio::open_home_file(from.c_str(), O_RDONLY);
  if (in < 0) return -1;
  int out = hostio::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (out < 0) {
    const int e = errno;
    hostio::close(in);
    errno = e;
    return -1;
  }
  std::vector<char> buf(size_t{1} << 20);
  int err = 0;
  for (;;) {
    ssize_t n = hostio::read_full(in, buf.data(), buf.size());
    if (n < 0 || (n > 0 && hostio::write_all(out, buf.data(), static_cast<size_t>(n)) < 0)) {
      err = errno;
      break;
    }
    if (static_cast<size_t>(n) < buf.size()) break;
  }
  if (err == 0 && hostio::fsync(out) != 0) err = errno;
  if (hostio::close(out) != 0 && err == 0) err = errno;
  hostio::close(in);
  errno = err;
  return err == 0 ? 0 : -1;
}

std::string stamp() {
  const kclock::DateTime t = kclock::now();
  char b[32];
  std::snprintf(b, sizeof b, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return b;
}

}  // namespace

std::string BackupsFolder(const std::string& home) { return home + "backups"; }

std::vector<std::string> ListBackups(const std::string& home) {
  std::vector<std::string> out;
  for (const std::string& n : entries(BackupsFolder(home)))
    if (is_backup_name(n)) out.push_back(n);
  // Same length sorts by time; a -N suffix follows its second.
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, 15) != b.substr(0, 15) ? a < b : a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return out;
}

int BackupCatalog(const std::string& home) {
  if (DbFlush() != 0) return 0;
  const std::string folder = BackupsFolder(home);
  struct ::stat st;
  if (hostio::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT || hostio::mkdir(folder.c_str(), 0755) != 0 || sync_dir(home) != 0) return 0;
  } else if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return 0;
  }
  for (const std::string& n : entries(folder))
    if (n.rfind(".new-", 0) == 0) remove_folder(folder + "/" + n);  // left by a crash

  const std::string scratch = folder + "/.new-" + std::to_string(::getpid());
  if (hostio::mkdir(scratch.c_str(), 0755) != 0) return 0;
  int dirfd = hostio::open(scratch.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  int err = dirfd < 0 ? errno : 0;
  std::vector<std::string> names = DbFileNames((home + "kestrane.dbd").c_str());
  if (!names.empty()) names.pop_back();  // the journal: empty at a commit point
  for (const std::string& n : names) {
    if (err != 0) break;
    if (hostio::lstat((home + n).c_str(), &st) != 0) continue;
    if (copy_file(home + n, dirfd, n) != 0) err = errno;
  }
  if (err == 0 && hostio::fsync(dirfd) != 0) err = errno;
  if (dirfd >= 0) hostio::close(dirfd);
  std::string name = stamp();
  for (int k = 2; err == 0; ++k) {
    if (hostio::rename(scratch.c_str(), (folder + "/" + name).c_str(), true) == 0) break;
    if (errno != EEXIST && errno != ENOTEMPTY) err = errno;
    name = stamp() + "-" + std::to_string(k);
  }
  if (err == 0 && sync_dir(folder) != 0) err = errno;
  if (err != 0) {
    remove_folder(scratch);
    errno = err;
    return 0;
  }
  g_backed_up_at = kdb::commit_count();
  std::vector<std::string> all = ListBackups(home);
  for (size_t i = 0; i + kBackupsKept < all.size(); ++i) remove_folder(folder + "/" + all[i]);
  if (all.size() > kBackupsKept) sync_dir(folder);
  return 1;
}

int BackupCatalogIfChanged(const std::string& home) {
  if (kdb::commit_count() == g_backed_up_at && DbFlush() == 0 && kdb::commit_count() == g_backed_up_at) return 1;
  return BackupCatalog(home);
}

int RestoreNewestBackup(const std::string& home, std::string& why) {
  std::vector<std::string> all = ListBackups(home);
  if (all.empty()) {
    why = "there is no backup in " + BackupsFolder(home);
    return 0;
  }
  const std::string from = BackupsFolder(home) + "/" + all.back() + "/";
  std::vector<std::string> names = DbFileNames((home + "kestrane.dbd").c_str());
  if (names.empty()) {
    why = "the dictionary kestrane.dbd cannot be read";
    return 0;
  }
  auto fail = [&](const std::string& what) {
    why = what + ": " + std::strerror(errno);
    return 0;
  };
  struct ::stat st;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    const std::string& n = names[i];
    if (hostio::lstat((from + n).c_str(), &st) != 0) {
      if (hostio::unlink((home + n).c_str()) != 0 && errno != ENOENT) return fail(n);
      continue;
    }
    std::string bytes;
    if (hostio::read_file((from + n).c_str(), size_t{1} << 31, &bytes, false) != 0) return fail(from + n);
    if (hostio::replace_file((home + n).c_str(), bytes) != 0) return fail(home + n);
  }
  // A journal beside the files would belong to the catalog just replaced.
  if (hostio::unlink((home + names.back()).c_str()) != 0 && errno != ENOENT) return fail(names.back());
  if (sync_dir(home) != 0) return fail(home);
  return 1;
}
