// The rebuild's scan over a 64 MB migration disk file, twice: filled with files of 1 to
// 100 KB laid end to end as the writer lays them, and filled with noise. Beside each, the
// least any scan must spend: one read of the file with a CRC over it. Prints both times and
// the ratio peer / scan (1.0: as fast as reading the file once).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "migration/layout.h"
#include "migration/rebuild.h"
#include "migration/shelf.h"
#include "platform/bytes.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kSize = 64u << 20;

std::vector<uint8_t> files_image(unsigned* count) {
  std::vector<uint8_t> img = migdisk::EncodeFileStart("001-001");
  std::mt19937 rng(7);
  *count = 0;
  for (;;) {
    size_t n = 1024 + rng() % (100 * 1024);
    rCatFileType r{};
    std::snprintf(r.acFileName, sizeof r.acFileName, "F%07u.DAT", *count % 10000000u);
    std::strcpy(r.acOrgPath, "C:\\BENCH\\");
    r.lFileSize = static_cast<int32_t>(n);
    r.iStartingDisk = 1;
    std::vector<uint8_t> data(n);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> x = migdisk::EncodeTrackingHeader(r, true);
    size_t end = img.size() + x.size() + 4 + n + 6 - 1;
    if (end >= kSize) break;
    bytes::put32(x, static_cast<uint32_t>(end));
    x.insert(x.end(), data.begin(), data.end());
    std::vector<uint8_t> t = migdisk::EncodeTrailer(crc::crc32_value(crc::crc32(crc::kInit, data)), 0);
    x.insert(x.end(), t.begin(), t.end());
    img.insert(img.end(), x.begin(), x.end());
    ++*count;
  }
  img.resize(kSize, 0);
  return img;
}

std::vector<uint8_t> noise_image() {
  std::vector<uint8_t> img = migdisk::EncodeFileStart("001-001");
  std::mt19937 rng(9);
  img.resize(kSize);
  for (size_t i = 30; i < kSize; ++i) img[i] = static_cast<uint8_t>(rng());
  return img;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void run(const char* what, const std::vector<uint8_t>& img, const std::string& dir, unsigned expect) {
  std::ofstream(dir + "001.001", std::ios::binary)
      .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
  auto t = std::chrono::steady_clock::now();
  int fd = ::open((dir + "001.001").c_str(), O_RDONLY);
  std::vector<uint8_t> buf(1 << 20);
  uint32_t reg = crc::kInit;
  for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;)
    reg = crc::crc32(reg, {buf.data(), static_cast<size_t>(n)});
  ::close(fd);
  double peer = seconds_since(t);

  t = std::chrono::steady_clock::now();
  std::vector<MigDiskFile> files;
  FindMigDiskFiles(dir, true, "001", &files);
  RebuildScan s;
  ScanMigDisks("001", files, &s);
  CloseMigDiskFiles(&files);
  double scan = seconds_since(t);
  std::printf("%-22s scan %7.3f s (%u of %u files)   read + CRC %7.3f s   ratio %.3f  [crc %08X]\n", what, scan,
              static_cast<unsigned>(s.files.size()), expect, peer, peer / scan, crc::crc32_value(reg));
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/kbenchrebuildXXXXXX";
  std::string dir = std::string(mkdtemp(tmpl)) + "/";
  unsigned count = 0;
  std::vector<uint8_t> files = files_image(&count);
  run("64 MB of small files", files, dir, count);
  run("64 MB of noise", noise_image(), dir, 0);
  fs::remove_all(dir);
  return 0;
}
