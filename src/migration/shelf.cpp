// Migration disk files on the host (see shelf.h). Every entry is looked at and opened
// relative to its folder's handle without following links, so what is read is what was
// listed, whatever appears in its place meanwhile.
#include "migration/shelf.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/hostio.h"

namespace {

bool disk_file_name(const char* n, const char* acCatNum, unsigned* disk) {
  if (std::strlen(n) != 7 || std::strncmp(n, acCatNum, 3) != 0 || n[3] != '.') return false;
  unsigned d = 0;
  for (int i = 4; i < 7; ++i) {
    if (n[i] < '0' || n[i] > '9') return false;
    d = d * 10 + static_cast<unsigned>(n[i] - '0');
  }
  *disk = d;
  return d != 0;
}

// The names in the folder handle dirfd, sorted; -1 with errno when it cannot be listed.
int list_names(int dirfd, std::vector<std::string>* names) {
  DIR* dir = hostio::opendirat(dirfd, ".");
  if (dir == nullptr) return -1;
  errno = 0;
  while (struct dirent* e = hostio::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
    errno = 0;
  }
  int e = errno;
  hostio::closedir(dir);
  std::sort(names->begin(), names->end());
  errno = e;
  return e == 0 ? 0 : -1;
}

}  // namespace

int ShelfDisketteFolders(const std::string& home, std::vector<std::string>* out) {
  std::string shelf = home + "diskettes";
  int fd = hostio::open(shelf.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  std::vector<std::string> names;
  int rc = list_names(fd, &names);
  int e = errno;
  for (const std::string& n : names) {
    struct stat st{};
    if (hostio::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      out->push_back(shelf + "/" + n + "/");
  }
  hostio::close(fd);
  errno = e;
  return rc;
}

int FindMigDiskFiles(const std::string& folder, bool follow_folder, const char* acCatNum,
                     std::vector<MigDiskFile>* out) {
  int dirfd = hostio::open(folder.c_str(), O_RDONLY | O_DIRECTORY | (follow_folder ? 0 : O_NOFOLLOW));
  if (dirfd < 0) return -1;
  std::vector<std::string> names;
  int rc = list_names(dirfd, &names);
  int e = errno;
  std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string& n : names) {
    unsigned disk = 0;
    if (!disk_file_name(n.c_str(), acCatNum, &disk)) continue;
    // O_NONBLOCK: a FIFO planted under the name is opened without waiting, then refused.
    int fd = hostio::openat(dirfd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    struct stat st{};
    int why = fd < 0 ? errno : hostio::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (why != 0) {
      if (fd >= 0) hostio::close(fd);
      out->push_back({disk, -1, -1, base + n, why});
      continue;
    }
    out->push_back({disk, fd, static_cast<int64_t>(st.st_size), base + n, 0});
  }
  hostio::close(dirfd);
  errno = e;
  return rc;
}

void CloseMigDiskFiles(std::vector<MigDiskFile>* files) {
  for (const MigDiskFile& f : *files)
    if (f.fd >= 0) hostio::close(f.fd);
  files->clear();
}
