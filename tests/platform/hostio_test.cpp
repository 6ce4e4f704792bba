// The fault seam: planted failures fire at exactly the call asked for, and the crash
// point ends the process before the write reaches the file.
#include "platform/hostio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hostio_fixture.h"

namespace {


// Calls are counted from 1, and a fault that is not sticky fires once: write 3 fails and writes 4
// and 5 go through again.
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
  // The failed call is counted too, though it adds no byte: five calls leave a file of four bytes.
  EXPECT_EQ(hostio::count(hostio::kWrite), 5u);
  struct stat st{};
  ASSERT_EQ(hostio::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 4);
  hostio::close(fd);
}

size_t open_descriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// Writeback handed to the other thread: counted and faulted on the caller's thread, the
// caller's descriptor free to close at once, the file's bytes untouched, and every second
// descriptor given back once the writeback has been started.
TEST_F(HostIoTest, WritebackBehindIsCountedFaultedAndGivesItsDescriptorsBack) {
  hostio::writeback_drain();
  const size_t before = open_descriptors();
  std::string bytes(1 << 20, 'k');
  for (int i = 0; i < 200; ++i) {  // more than the other thread takes at once
    int fd = hostio::open(path("f").c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(hostio::pwrite_all(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(hostio::sync_range_behind(fd, 0, static_cast<off_t>(bytes.size())), 0);
    hostio::close(fd);
  }
  EXPECT_EQ(hostio::count(hostio::kSyncRange), 200u);
  hostio::fail_call(hostio::kSyncRange, 1, EIO);
  int fd = hostio::open(path("f").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  errno = 0;
  EXPECT_EQ(hostio::sync_range_behind(fd, 0, 0), -1);
  EXPECT_EQ(errno, EIO);
  hostio::close(fd);
  hostio::writeback_drain();
  EXPECT_EQ(open_descriptors(), before);
  std::string back;
  ASSERT_EQ(hostio::read_file(path("f").c_str(), 2 << 20, &back), 0);
  EXPECT_EQ(back, bytes);
}

// A child made by fork while writeback waits for the thread has no such thread: it lets
// the parent's jobs go and starts its own, and waiting for them ends.
TEST_F(HostIoTest, WritebackBehindWorksInAForkedChild) {
  int fd = hostio::open(path("f").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(hostio::write_all(fd, "abc", 3), 3);
  // The thread started and back waiting, so that the fork finds it idle (a fork while a
  // thread is still being set up can leave the child a lock of the sanitizer's held).
  ASSERT_EQ(hostio::sync_range_behind(fd, 0, 3), 0);
  hostio::writeback_drain();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(hostio::sync_range_behind(fd, 0, 3), 0);  // too few to wake it
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a wait that never ends shows as a signal, not a hung test
    hostio::writeback_drain();
    bool ok = hostio::sync_range_behind(fd, 0, 3) == 0;
    hostio::writeback_drain();
    // The child's own thread started with the descriptor table grown first (growing it
    // later, shared with the thread, waits for the kernel): the room is there.
    std::ifstream status("/proc/self/status");
    std::string line;
    long room = -1;
    while (std::getline(status, line))
      if (line.rfind("FDSize:", 0) == 0) room = std::stol(line.substr(7));
    _exit(!ok ? 1 : room < 512 ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << " (exit 2: no room made)";
  hostio::writeback_drain();
  hostio::close(fd);
}

// With the last argument true the fault holds from the given call onward, so mkdir 1 succeeds
// while 2 and 3 both fail.
TEST_F(HostIoTest, StickyFaultKeepsFailing) {
  hostio::fail_call(hostio::kMkdir, 2, EIO, true);
  EXPECT_EQ(hostio::mkdir(path("a").c_str(), 0755), 0);
  EXPECT_EQ(hostio::mkdir(path("b").c_str(), 0755), -1);
  EXPECT_EQ(hostio::mkdir(path("c").c_str(), 0755), -1);
  EXPECT_EQ(errno, EIO);
  // The planted failure takes the place of the system call, so no folder was made.
  EXPECT_FALSE(std::filesystem::exists(path("b")));
}

TEST_F(HostIoTest, RenameNoReplaceRefusesExistingTarget) {
  for (const char* n : {"a", "b"}) {
    int fd = hostio::open(path(n).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    hostio::write_all(fd, n, 1);
    hostio::close(fd);
  }
  // The last argument asks for no replacement: an existing target gives EEXIST and the source
  // keeps its name.
  EXPECT_EQ(hostio::rename(path("a").c_str(), path("b").c_str(), true), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(std::filesystem::exists(path("a")));
  EXPECT_EQ(hostio::rename(path("a").c_str(), path("c").c_str(), true), 0);
  EXPECT_FALSE(std::filesystem::exists(path("a")));
  EXPECT_TRUE(std::filesystem::exists(path("c")));
}

// The crash point is armed in a forked child, so the test process survives to look at the exit
// status and the file.
TEST_F(HostIoTest, CrashPointEndsProcessBeforeTheWrite) {
  std::string file = path("crash");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = hostio::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    // The count runs across both kinds of write: write_all is the first and pwrite_all the second,
    // so the process ends with "first" in the file and nothing of "second".
    hostio::crash_at_write(2, 77);
    hostio::write_all(fd, "first", 5);
    hostio::pwrite_all(fd, "second", 6, 5);
    // Reached only if the crash point did not fire; status 0 then differs from 77. _exit also
    // keeps the child from going on into the fixture's teardown, which deletes the folder the
    // parent still needs.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 77);
  EXPECT_EQ(std::filesystem::file_size(file), 5u);
}

// Every call that changes a file counts towards the crash point, and the process ends
// before the call reaches the host; calls that change nothing do not count.
TEST_F(HostIoTest, CrashPointStopsEveryCallThatChangesAFile) {
  struct Case {
    const char* what;
    void (*call)(const std::string& dir);
    bool runs;  // the call changes nothing, so the process goes on
  };
  const Case cases[] = {
      {"ftruncate", [](const std::string& d) { int fd = hostio::open((d + "f").c_str(), O_RDWR); hostio::ftruncate(fd, 1); }, false},
      {"fsync", [](const std::string& d) { int fd = hostio::open((d + "f").c_str(), O_RDWR); hostio::fsync(fd); }, false},
      {"fdatasync", [](const std::string& d) { int fd = hostio::open((d + "f").c_str(), O_RDWR); hostio::fdatasync(fd); }, false},
      {"syncfs", [](const std::string& d) { int fd = hostio::open((d + "f").c_str(), O_RDONLY); hostio::syncfs(fd); }, false},
      {"rename", [](const std::string& d) { hostio::rename((d + "f").c_str(), (d + "g").c_str()); }, false},
      {"unlink", [](const std::string& d) { hostio::unlink((d + "f").c_str()); }, false},
      {"mkdir", [](const std::string& d) { hostio::mkdir((d + "dir").c_str(), 0755); }, false},
      {"close after a write", [](const std::string& d) {
         int fd = hostio::open((d + "f").c_str(), O_RDWR);
         hostio::crash_at_change(2, 77);  // the write is the first change, the close the second
         hostio::write(fd, "x", 1);
         hostio::close(fd);
         _exit(0);
       }, false},
      {"close without a write", [](const std::string& d) {
         int fd = hostio::open((d + "f").c_str(), O_RDWR);
         hostio::close(fd);
         _exit(0);
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path("sweep"));
    std::filesystem::create_directory(path("sweep"));
    const std::string d = path("sweep") + "/";
    std::ofstream(d + "f") << "content";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      hostio::reset();
      hostio::crash_at_change(1, 77);
      c.call(d);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.runs ? 0 : 77);
    // Stopped before the host saw it: the file and folder as they were.
    EXPECT_EQ(std::filesystem::file_size(d + "f"), 7u);
    EXPECT_FALSE(std::filesystem::exists(d + "g"));
    EXPECT_FALSE(std::filesystem::exists(d + "dir"));
  }
}

// syncfs counts, fails as planted without reaching the host, and is recorded as a sync of
// its whole file system, which covers every file on it and none elsewhere. The order of
// opening is that of each open file description: a dup shares its original's.
TEST_F(HostIoTest, SyncfsIsRecordedAsTheWholeFileSystemAndOpensAreOrdered) {
  int a = hostio::open(path("a").c_str(), O_CREAT | O_RDWR, 0644);
  int b = hostio::open(path("b").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  int c = hostio::dup(a);
  ASSERT_GE(c, 0);
  EXPECT_GT(hostio::opened_order(a), 0u);
  EXPECT_LT(hostio::opened_order(a), hostio::opened_order(b));
  EXPECT_EQ(hostio::opened_order(c), hostio::opened_order(a));
  hostio::reset();
  EXPECT_EQ(hostio::opened_order(a), hostio::opened_order(c)) << "kept across a reset";
  std::vector<hostio::FileId> synced;
  hostio::record_syncs(&synced);
  hostio::fail_call(hostio::kSyncfs, 2, EIO);
  EXPECT_EQ(hostio::syncfs(b), 0);
  EXPECT_EQ(hostio::syncfs(c), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(hostio::count(hostio::kSyncfs), 2u);
  EXPECT_EQ(hostio::count(hostio::kFsync), 0u);
  struct stat st{};
  ASSERT_EQ(::fstat(a, &st), 0);
  ASSERT_EQ(synced.size(), 1u);
  EXPECT_EQ(synced[0], (hostio::FileId{st.st_dev, 0}));
  EXPECT_TRUE(synced[0].covers(hostio::FileId{st.st_dev, st.st_ino}));
  EXPECT_FALSE(synced[0].covers(hostio::FileId{st.st_dev + 1, st.st_ino}));
  EXPECT_FALSE((hostio::FileId{st.st_dev, st.st_ino}).covers(hostio::FileId{st.st_dev, st.st_ino + 1}));
  hostio::record_syncs(nullptr);
  for (int fd : {a, b, c}) hostio::close(fd);
  EXPECT_EQ(hostio::opened_order(a), 0u) << "closed";
  EXPECT_STREQ(hostio::call_name(hostio::kSyncfs), "syncfs");
}

TEST_F(HostIoTest, ReadFileTakesOnlyWholeRegularFiles) {
  std::ofstream(path("small")) << "twelve bytes";
  std::ofstream(path("secret")) << "outside";
  std::filesystem::create_symlink(path("secret"), path("link"));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    size_t max;
    bool follow;
    int result, err;
    const char* text;
  };
  // The limit is inclusive: "small" holds 12 bytes, so a limit of 12 reads it and 11 gives EFBIG,
  // not a shortened text. The same link is read or refused with ELOOP depending only on follow.
  const Case cases[] = {
      {"small", 12, true, 0, 0, "twelve bytes"},
      {"small", 11, true, -1, EFBIG, ""},
      {"fifo", 100, true, -1, EINVAL, ""},  // never waited on
      {"link", 100, true, 0, 0, "outside"},
      {"link", 100, false, -1, ELOOP, ""},
      {"missing", 100, true, -1, ENOENT, ""},
  };
  for (const auto& c : cases) {
    // Starts out filled, so a successful read must replace the old text and not append to it.
    std::string text = "old";
    errno = 0;
    EXPECT_EQ(hostio::read_file(path(c.name).c_str(), c.max, &text, c.follow), c.result) << c.name << c.max;
    if (c.result != 0) {
      EXPECT_EQ(errno, c.err) << c.name << c.max;
    }
    if (c.result == 0) {
      EXPECT_EQ(text, c.text) << c.name;
    }
  }
  EXPECT_GT(hostio::mem_available_kb(), 0u);
}

TEST_F(HostIoTest, HomeFilesOpenOnlyAsRegularFilesNeverThroughALink) {
  std::ofstream(path("db")) << "data";
  std::ofstream(path("secret")) << "outside";
  std::filesystem::create_symlink(path("secret"), path("link"));
  std::filesystem::create_symlink(path("nowhere"), path("dangling"));
  std::filesystem::create_directory(path("folder"));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    int flags;
    int err;           // 0: opened
    bool refused;      // recorded, to be named by the report
    bool link;
  };
  const Case cases[] = {
      {"db", O_RDWR, 0, false, false},
      {"link", O_RDONLY, ELOOP, true, true},
      {"link", O_RDWR, ELOOP, true, true},
      {"dangling", O_RDWR | O_CREAT | O_EXCL, ELOOP, true, true},  // nothing made at its target
      {"fifo", O_RDONLY, EINVAL, true, false},                   // never waited on
      {"fifo", O_WRONLY, EINVAL, true, false},                   // no reader: ENXIO from the host
      {"folder", O_RDWR, EINVAL, true, false},
      {"folder", O_RDONLY, EINVAL, true, false},
      {"missing", O_RDWR, ENOENT, false, false},
  };
  for (const auto& c : cases) {
    hostio::forget_refused_home_file();
    errno = 0;
    int fd = hostio::open_home_file(path(c.name).c_str(), c.flags, 0644);
    if (c.err == 0) {
      ASSERT_GE(fd, 0) << c.name;
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads and writes block as usual";
      EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      hostio::close(fd);
    } else {
      EXPECT_EQ(fd, -1) << c.name << c.flags;
      EXPECT_EQ(errno, c.err) << c.name << c.flags;
    }
    const hostio::HomeFileRefusal& r = hostio::refused_home_file();
    EXPECT_EQ(r.path, c.refused ? path(c.name) : "") << c.name << c.flags;
    EXPECT_EQ(r.link, c.link) << c.name << c.flags;
  }
  EXPECT_EQ(contents(path("secret")), "outside");
  EXPECT_FALSE(std::filesystem::exists(path("nowhere")));
  // A successful open forgets the last refusal.
  ASSERT_EQ(hostio::open_home_file(path("link").c_str(), O_RDONLY), -1);
  int fd = hostio::open_home_file(path("db").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  hostio::close(fd);
  EXPECT_EQ(hostio::refused_home_file().path, "");
}

TEST_F(HostIoTest, ReplaceFileIsWholeOrNothingAndDurable) {
  std::ofstream(path("cfg")) << "old";
  // A planted link where a fixed scratch name would be is never written through.
  std::ofstream(path("secret")) << "outside";
  std::filesystem::create_symlink(path("secret"), path("cfg.new"));
  std::vector<hostio::FileId> synced;
  hostio::record_syncs(&synced);
  ASSERT_EQ(hostio::replace_file(path("cfg").c_str(), "new"), 0);
  hostio::record_syncs(nullptr);
  EXPECT_EQ(contents(path("cfg")), "new");
  struct stat dir_st{}, file_st{};
  ASSERT_EQ(::stat(dir.c_str(), &dir_st), 0);
  ASSERT_EQ(::stat(path("cfg").c_str(), &file_st), 0);
  auto was_synced = [&](const hostio::FileId& f) {
    return std::any_of(synced.begin(), synced.end(), [&](const hostio::FileId& s) { return s.covers(f); });
  };
  EXPECT_TRUE(was_synced(hostio::FileId{dir_st.st_dev, dir_st.st_ino})) << "the folder synced";
  EXPECT_TRUE(was_synced(hostio::FileId{file_st.st_dev, file_st.st_ino})) << "the file synced";
  // Each failing step leaves the old file and no scratch.
  for (hostio::Call c : {hostio::kOpen, hostio::kWrite, hostio::kFsync, hostio::kClose, hostio::kRename}) {
    hostio::fail_call(c, 1, EIO);
    EXPECT_EQ(hostio::replace_file(path("cfg").c_str(), "lost"), -1) << hostio::call_name(c);
    EXPECT_EQ(errno, EIO) << hostio::call_name(c);
    hostio::reset();
    EXPECT_EQ(contents(path("cfg")), "new")
        << hostio::call_name(c);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 3u) << hostio::call_name(c) << ": cfg, secret and the planted link only";
  }
  EXPECT_EQ(contents(path("secret")), "outside");
}

}  // namespace
