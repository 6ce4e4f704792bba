// The fault seam: planted failures fire at exactly the call asked for, and the crash
// point ends the process before the write reaches the file.
#include "platform/hostio.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

struct HostIoTest : ::testing::Test {
  std::string dir;
  void SetUp() override {
    hostio::reset();
    char tmpl[] = "/tmp/khostioXXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override {
    hostio::reset();
    std::filesystem::remove_all(dir);
  }
  std::string path(const char* name) const { return dir + "/" + name; }
};

TEST_F(HostIoTest, NthWriteFailsWithGivenErrnoAndOthersSucceed) {
  int fd = hostio::open(path("f").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  hostio::fail_call(hostio::kWrite, 3, ENOSPC);
  for (int i = 1; i <= 5; ++i) {
    errno = 0;
    ssize_t w = hostio::write(fd, "x", 1);
    if (i == 3) {
      EXPECT_EQ(w, -1) << "call " << i;
      EXPECT_EQ(errno, ENOSPC);
    } else {
      EXPECT_EQ(w, 1) << "call " << i;
    }
  }
  EXPECT_EQ(hostio::count(hostio::kWrite), 5u);
  struct stat st{};
  ASSERT_EQ(hostio::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 4);
  hostio::close(fd);
}

TEST_F(HostIoTest, StickyFaultKeepsFailing) {
  hostio::fail_call(hostio::kMkdir, 2, EIO, true);
  EXPECT_EQ(hostio::mkdir(path("a").c_str(), 0755), 0);
  EXPECT_EQ(hostio::mkdir(path("b").c_str(), 0755), -1);
  EXPECT_EQ(hostio::mkdir(path("c").c_str(), 0755), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_FALSE(std::filesystem::exists(path("b")));
}

TEST_F(HostIoTest, RenameNoReplaceRefusesExistingTarget) {
  for (const char* n : {"a", "b"}) {
    int fd = hostio::open(path(n).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    hostio::write_all(fd, n, 1);
    hostio::close(fd);
  }
  EXPECT_EQ(hostio::rename(path("a").c_str(), path("b").c_str(), true), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(std::filesystem::exists(path("a")));
  EXPECT_EQ(hostio::rename(path("a").c_str(), path("c").c_str(), true), 0);
  EXPECT_FALSE(std::filesystem::exists(path("a")));
  EXPECT_TRUE(std::filesystem::exists(path("c")));
}

TEST_F(HostIoTest, CrashPointEndsProcessBeforeTheWrite) {
  std::string file = path("crash");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = hostio::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    hostio::crash_at_write(2, 77);
    hostio::write_all(fd, "first", 5);
    hostio::pwrite_all(fd, "second", 6, 5);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 77);
  EXPECT_EQ(std::filesystem::file_size(file), 5u);
}

}  // namespace
