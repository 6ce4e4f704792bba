// Mapped files: pread and pwrite of a mapped file give exactly the results and the file
// bytes of the system calls, step by step; writes that need new space on the disk still go
// to the kernel; a file cut short behind the mapping gives EIO, not a signal; planted
// faults and the crash point reach mapped calls as any other.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hostio.h"
#include "platform/hostio_fixture.h"
#include "platform/hostmap.h"

namespace {

using MappedFileTest = HostIoTest;

// Write system calls this process has made (-1 when the system does not say).
long write_syscalls() {
  std::ifstream in("/proc/self/io");
  std::string key;
  long value;
  while (in >> key >> value)
    if (key == "syscw:") return value;
  return -1;
}

struct Step {
  const char* what;
  bool write;
  off_t offset;
  size_t length;
  bool kernel;  // a write that must reach the kernel: it grows the file or fills a hole
};

TEST_F(MappedFileTest, ReadsAndWritesGiveWhatTheSystemCallsGive) {
  const Step steps[] = {
      {"first bytes of an empty file", true, 0, 100, true},
      {"rewrite inside", true, 10, 50, false},
      {"read inside", false, 0, 100, false},
      {"read across the end", false, 60, 100, false},
      {"read past the end", false, 500, 10, false},
      {"write leaving a gap", true, 9000, 512, true},
      {"read the gap", false, 4000, 600, false},
      {"write into the gap", true, 5000, 512, true},
      {"rewrite the same bytes of the gap", true, 5000, 512, false},
      {"write over the gap's edge", true, 4900, 200, true},
      {"write straddling the end", true, 9400, 300, true},
      {"rewrite the last bytes", true, 9600, 100, false},
      {"read all", false, 0, 9700, false},
  };
  const std::string a = path("mapped"), b = path("plain");
  int fa = hostio::open(a.c_str(), O_CREAT | O_RDWR, 0644);
  int fb = ::open(b.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  ASSERT_EQ(hostio::map_file(fa), 0);
  const bool counted = write_syscalls() >= 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      // Again on the file as found on the disk: its holes come from the file system.
      hostio::close(fa);
      fa = hostio::open(a.c_str(), O_RDWR);
      ASSERT_GE(fa, 0);
      ASSERT_EQ(hostio::map_file(fa), 0);
    }
    uint8_t fill = static_cast<uint8_t>(pass * 50);
    for (const Step& s : steps) {
      SCOPED_TRACE(std::string(s.what) + (pass ? " (reopened)" : ""));
      ++fill;
      std::vector<uint8_t> buf(s.length, fill), got_a(s.length, 0xEE), got_b(s.length, 0xEE);
      if (s.write) {
        const long before = write_syscalls();
        const ssize_t ra = hostio::pwrite(fa, buf.data(), s.length, s.offset);
        const long after = write_syscalls();
        EXPECT_EQ(ra, ::pwrite(fb, buf.data(), s.length, s.offset));
        if (counted && pass == 0) {
          EXPECT_EQ(after - before, s.kernel ? 1 : 0);
        }
      } else {
        EXPECT_EQ(hostio::pread(fa, got_a.data(), s.length, s.offset), ::pread(fb, got_b.data(), s.length, s.offset));
        EXPECT_EQ(got_a, got_b);
      }
      EXPECT_TRUE(hostio::mapped::is_mapped(fa));
      ASSERT_EQ(contents(a), contents(b));
    }
  }
  hostio::close(fa);
  ::close(fb);
}

// True when the file system has a hole somewhere in [from, to) of fd.
bool has_hole(int fd, off_t from, off_t to) {
  const off_t h = ::lseek(fd, from, SEEK_HOLE);
  return h >= 0 && h < to;
}

TEST_F(MappedFileTest, RandomReadsAndWritesMatchTheSystemCallsAndNeverFillAHoleThroughTheMapping) {
  const std::string a = path("mapped"), b = path("plain");
  int fa = hostio::open(a.c_str(), O_CREAT | O_RDWR, 0644);
  int fb = ::open(b.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  ASSERT_EQ(hostio::map_file(fa), 0);
  const bool counted = write_syscalls() >= 0;
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int op = pick(0, 99);
    // Offsets over 256 KiB, so whole blocks are often left unwritten for a while.
    const off_t offset = static_cast<off_t>(pick(0, 511)) * 512 + (pick(0, 3) == 0 ? pick(0, 511) : 0);
    const size_t length = static_cast<size_t>(pick(0, 3) == 0 ? pick(1, 4096) : 512);
    std::vector<uint8_t> buf(length, static_cast<uint8_t>(step)), got_a(length), got_b(length);
    if (op < 50) {
      const bool hole = has_hole(fa, offset, offset + static_cast<off_t>(length));
      const off_t size = ::lseek(fa, 0, SEEK_END);
      const long before = write_syscalls();
      const ssize_t ra = hostio::pwrite(fa, buf.data(), length, offset);
      const bool mapped = write_syscalls() == before;
      ASSERT_EQ(ra, ::pwrite(fb, buf.data(), length, offset));
      if (counted && mapped) {
        ASSERT_FALSE(hole) << "a write into a hole went through the mapping";
        ASSERT_LE(offset + static_cast<off_t>(length), size) << "a growing write went through the mapping";
      }
    } else if (op < 98) {
      ASSERT_EQ(hostio::pread(fa, got_a.data(), length, offset), ::pread(fb, got_b.data(), length, offset));
      ASSERT_EQ(got_a, got_b);
    } else {
      hostio::close(fa);
      fa = hostio::open(a.c_str(), O_RDWR);
      ASSERT_GE(fa, 0);
      ASSERT_EQ(hostio::map_file(fa), 0);
    }
    if (step % 100 == 99) {
      ASSERT_EQ(contents(a), contents(b));
    }
  }
  ASSERT_EQ(contents(a), contents(b));
  hostio::close(fa);
  ::close(fb);
}

TEST_F(MappedFileTest, AFileOpenedAgainKnowsItsHolesFromTheFileSystem) {
  const std::string f = path("holes");
  int raw = ::open(f.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(raw, 0);
  std::vector<uint8_t> buf(512, 3);
  ASSERT_EQ(::pwrite(raw, buf.data(), buf.size(), 0), 512);
  ASSERT_EQ(::pwrite(raw, buf.data(), buf.size(), 65536), 512);
  ASSERT_EQ(::fsync(raw), 0);
  const off_t hole = ::lseek(raw, 0, SEEK_HOLE);
  ::close(raw);
  if (write_syscalls() < 0 || hole >= 65536 + 512) GTEST_SKIP() << "no write counts or no holes here";

  int fd = hostio::open(f.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(hostio::map_file(fd), 0);
  long before = write_syscalls();
  ASSERT_EQ(hostio::pwrite(fd, buf.data(), 100, 10), 100);  // bytes with blocks: mapped
  EXPECT_EQ(write_syscalls() - before, 0);
  before = write_syscalls();
  ASSERT_EQ(hostio::pwrite(fd, buf.data(), 512, 32768), 512);  // inside the hole: the kernel
  EXPECT_EQ(write_syscalls() - before, 1);
  before = write_syscalls();
  ASSERT_EQ(hostio::pwrite(fd, buf.data(), 512, 32768), 512);  // written once: mapped now
  EXPECT_EQ(write_syscalls() - before, 0);
  hostio::close(fd);
}

TEST_F(MappedFileTest, AFileCutShortBehindItsBackGivesEioNotASignal) {
  const std::string f = path("cut");
  int fd = hostio::open(f.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(hostio::map_file(fd), 0);
  std::vector<uint8_t> buf(16384, 7);
  ASSERT_EQ(hostio::pwrite(fd, buf.data(), buf.size(), 0), 16384);
  ASSERT_EQ(::truncate(f.c_str(), 0), 0);  // another program cuts the file

  errno = 0;
  EXPECT_EQ(hostio::pread(fd, buf.data(), 512, 8192), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_FALSE(hostio::mapped::is_mapped(fd));
  // From then on the system calls answer, as they would have all along.
  EXPECT_EQ(hostio::pread(fd, buf.data(), 512, 8192), 0);
  EXPECT_EQ(hostio::pwrite(fd, buf.data(), 10, 0), 10);
  EXPECT_EQ(std::filesystem::file_size(f), 10u);

  // A write through a mapping that lost its bytes fails the same way.
  ASSERT_EQ(hostio::pwrite(fd, buf.data(), 16384, 0), 16384);
  ASSERT_EQ(hostio::map_file(fd), 0);
  ASSERT_EQ(::truncate(f.c_str(), 0), 0);
  errno = 0;
  EXPECT_EQ(hostio::pwrite(fd, buf.data(), 100, 12000), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_FALSE(hostio::mapped::is_mapped(fd));
  hostio::close(fd);
}

TEST_F(MappedFileTest, FaultsAndTheCrashPointReachMappedCalls) {
  const std::string f = path("faults");
  int fd = hostio::open(f.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(hostio::pwrite(fd, "abcdefgh", 8, 0), 8);
  ASSERT_EQ(hostio::map_file(fd), 0);
  hostio::fail_call(hostio::kPwrite, 1, ENOSPC);
  errno = 0;
  EXPECT_EQ(hostio::pwrite(fd, "XY", 2, 2), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(contents(f), "abcdefgh");
  hostio::fail_call(hostio::kPread, 1, EIO);
  char got[8];
  EXPECT_EQ(hostio::pread(fd, got, 8, 0), -1);
  EXPECT_EQ(hostio::pread(fd, got, 8, 0), 8);
  hostio::fail_call(hostio::kMap, 1, ENOMEM);
  EXPECT_EQ(hostio::map_file(fd), -1);
  EXPECT_FALSE(hostio::mapped::is_mapped(fd));
  ASSERT_EQ(hostio::map_file(fd), 0);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    hostio::crash_at_write(2, 77);
    hostio::pwrite(fd, "12", 2, 0);  // through the mapping: in the file at once
    hostio::pwrite(fd, "34", 2, 2);  // the crash comes first
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 77);
  EXPECT_EQ(contents(f), "12cdefgh");
  hostio::close(fd);

  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  EXPECT_EQ(hostio::map_file(pipefd[0]), -1);  // only regular files are mapped
  ::close(pipefd[0]);
  ::close(pipefd[1]);
}

}  // namespace

namespace {

TEST_F(MappedFileTest, AFileThatOutgrowsItsMappingGoesBackToSystemCalls) {
  const std::string f = path("big");
  int fd = hostio::open(f.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(hostio::map_file(fd), 0);
  ASSERT_EQ(hostio::pwrite(fd, "head", 4, 0), 4);
  const off_t far = off_t{3} << 29;  // 1.5 GiB, sparse: no space is taken
  ASSERT_EQ(hostio::pwrite(fd, "tail", 4, far), 4);
  EXPECT_FALSE(hostio::mapped::is_mapped(fd));
  char got[4];
  ASSERT_EQ(hostio::pread(fd, got, 4, far), 4);
  EXPECT_EQ(std::string(got, 4), "tail");
  ASSERT_EQ(hostio::pread(fd, got, 4, 0), 4);
  EXPECT_EQ(std::string(got, 4), "head");
  EXPECT_EQ(hostio::map_file(fd), -1);  // too large to map again
  hostio::close(fd);
}

}  // namespace
