// Files with DOS semantics: where they differ from POSIX (0-byte write, rename, read-only
// files, text mode), handles and errno values, packed times, and host faults reaching the
// caller as errno.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <cstring>

#include "direct_probe.h"
#include "platform/dos/dos_fixture.h"

namespace {

using FilesTest = DosTest;

// A write of zero bytes sets the file's length to the handle's current position, in both
// directions. Ten bytes are written, then the position moves to 4 and the length becomes 4; at
// position 100000 the same call grows the file to 100000 bytes.
TEST_F(FilesTest, ZeroLengthWriteSetsLengthAtPosition) {
  int h = dos::creat("C:\\DATA.BIN");
  // Opened files get handles from 5 up, since DOS keeps 0 to 4 for its standard devices.
  ASSERT_GE(h, 5);
  ASSERT_EQ(dos::write(h, "0123456789", 10), 10);
  ASSERT_EQ(dos::lseek(h, 4, SEEK_SET), 4);
  EXPECT_EQ(dos::write(h, "", 0), 0);
  EXPECT_EQ(dos::filelength(h), 4);
  ASSERT_EQ(dos::lseek(h, 100000, SEEK_SET), 100000);  // past the end grows the file
  EXPECT_EQ(dos::write(h, "", 0), 0);
  EXPECT_EQ(dos::filelength(h), 100000);
  EXPECT_EQ(dos::close(h), 0);
  // The four bytes before the cut survive and the grown part reads as zeros. The explicit length
  // of 5 keeps the NUL in the expected string, which would otherwise end before it.
  EXPECT_EQ(read_host("C/data.bin").substr(0, 5), std::string("0123\0", 5));
}

TEST_F(FilesTest, RenameNeverReplaces) {
  write_host("C/a.txt", "A");
  write_host("C/b.txt", "B");
  std::filesystem::create_directories(home + "C/d1");
  std::filesystem::create_directories(home + "C/d2");
  // POSIX rename would silently replace the target. Here the call fails and both files must keep
  // their contents.
  EXPECT_EQ(dos::rename("C:\\A.TXT", "C:\\B.TXT"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(read_host("C/b.txt"), "B");
  EXPECT_EQ(read_host("C/a.txt"), "A");
  EXPECT_EQ(dos::rename("C:\\A.TXT", "C:\\D1\\C.TXT"), 0) << "files move between folders";
  EXPECT_EQ(read_host("C/d1/c.txt"), "A");
  // The drive letters decide this: both drives lie below the same host home, yet a rename from C:
  // to A: is refused as crossing devices.
  EXPECT_EQ(dos::rename("C:\\D1\\C.TXT", "A:\\C.TXT"), -1);
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(dos::rename("C:\\NONE.TXT", "C:\\X.TXT"), -1);
  EXPECT_EQ(errno, ENOENT);
  // A directory may get a new name under the same parent, as D1 to D3 below, but not a new parent.
  // The in-place rename carries c.txt along.
  EXPECT_EQ(dos::rename("C:\\D1", "C:\\D2\\D1"), -1) << "directories are never moved";
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(dos::rename("C:\\D1", "C:\\D3"), 0);
  EXPECT_TRUE(host_exists("C/d3/c.txt"));
  // Names are compared without case, so the existing target is the source itself and the rule
  // against replacing does not apply.
  EXPECT_EQ(dos::rename("C:\\b.txt", "C:\\B.TXT"), 0) << "the same name is no change";
}

TEST_F(FilesTest, ReadOnlyFilesResistChange) {
  int h = dos::creat("C:\\RO.TXT", dos::FA_RDONLY);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos::write(h, "abc", 3), 3) << "the creating handle still writes";
  dos::close(h);
  // The archive attribute is reported as well, although only read-only was asked for at creation.
  EXPECT_EQ(dos::getattr("C:\\RO.TXT"), dos::FA_RDONLY | dos::FA_ARCH);
  // Opening with O_TRUNC is denied even for reading, because it would change the contents. The
  // calls run in list order, so the errno checked after the loop belongs to the last one, creat;
  // the others are checked only for -1.
  const int denied[] = {
      dos::remove("C:\\RO.TXT"),
      dos::open("C:\\RO.TXT", O_WRONLY),
      dos::open("C:\\RO.TXT", O_RDONLY | O_TRUNC),
      dos::creat("C:\\RO.TXT"),
  };
  for (int r : denied) EXPECT_EQ(r, -1);
  EXPECT_EQ(errno, EACCES);
  // Intact contents show that neither the truncating open nor creat emptied the file before being
  // refused.
  EXPECT_EQ(read_host("C/ro.txt"), "abc");
  h = dos::open("C:\\RO.TXT", O_RDONLY);
  EXPECT_GE(h, 0);
  dos::close(h);
  // Clearing the read-only attribute is what lets the remove below succeed; the archive attribute
  // stays.
  ASSERT_EQ(dos::setattr("C:\\RO.TXT", dos::FA_NORMAL), 0);
  EXPECT_EQ(dos::getattr("C:\\RO.TXT"), dos::FA_ARCH);
  EXPECT_EQ(dos::remove("C:\\RO.TXT"), 0);
  EXPECT_EQ(dos::setattr("C:\\NONE", dos::FA_HIDDEN), -1);
}

TEST_F(FilesTest, ErrnoAsTheRunTimeSetsIt) {
  std::filesystem::create_directories(home + "C/dir/sub");
  write_host("C/file.txt", "x");
  struct Case {
    const char* what;
    int result;
    int err;
  };
  // Each call is made in order, so errno is read right after its own call.
  auto call = [](int r) { return std::pair<int, int>{r, errno}; };
  // Every call here is expected to fail, so the set-up survives for later entries: C:\DIR still
  // holds sub when rmdir tries it, and FILE.TXT is still a file.
  std::pair<int, int> results[] = {
      call(dos::open("C:\\NONE.TXT", O_RDONLY)),
      call(dos::open("C:\\NODIR\\X.TXT", O_RDWR | O_CREAT)),
      call(dos::open("C:\\DIR", O_RDONLY)),
      call(dos::open("C:\\FILE.TXT", O_RDWR | O_CREAT | O_EXCL)),
      call(dos::remove("C:\\DIR")),
      call(dos::mkdir("C:\\DIR")),
      call(dos::rmdir("C:\\DIR")),
      call(dos::rmdir("C:\\")),
      call(dos::rmdir("C:\\FILE.TXT")),
      call(dos::read(99, nullptr, 1)),
      call(dos::close(4)),
  };
  // Matched to results by index alone, so a case added or moved in one table needs the same change
  // in the other.
  const Case expected[] = {
      {"open missing", -1, ENOENT}, {"create in missing folder", -1, ENOENT},
      {"open a directory", -1, EACCES}, {"O_EXCL on existing", -1, EEXIST},
      {"remove a directory", -1, EACCES}, {"mkdir existing", -1, EACCES},
      {"rmdir non-empty", -1, EACCES}, {"rmdir root", -1, EACCES},
      {"rmdir a file", -1, ENOENT}, {"read bad handle", -1, EBADF},
      {"close bad handle", -1, EBADF},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(results[i].first, expected[i].result) << expected[i].what;
    EXPECT_EQ(results[i].second, expected[i].err) << expected[i].what << ": " << std::strerror(results[i].second);
  }
  // A directory that is some drive's current directory stays.
  ASSERT_EQ(dos::chdir("C:\\DIR\\SUB"), 0);
  EXPECT_EQ(dos::rmdir("C:\\DIR\\SUB"), -1);
  EXPECT_EQ(errno, EACCES);
  // Leaving the folder is the only change before rmdir is tried again, so its success shows that
  // being current was what held the folder.
  ASSERT_EQ(dos::chdir("C:\\"), 0);
  EXPECT_EQ(dos::rmdir("C:\\DIR\\SUB"), 0);
}

TEST_F(FilesTest, WriteOnlyAndReadOnlyHandles) {
  int w = dos::open("C:\\OUT.TXT", O_WRONLY | O_CREAT | O_TRUNC);
  ASSERT_GE(w, 0);
  char c;
  // The wrong access mode gives EACCES in both directions, where POSIX read and write report
  // EBADF.
  EXPECT_EQ(dos::read(w, &c, 1), -1);
  EXPECT_EQ(errno, EACCES);
  dos::close(w);
  int r = dos::open("C:\\OUT.TXT", O_RDONLY);
  EXPECT_EQ(dos::write(r, "x", 1), -1);
  EXPECT_EQ(errno, EACCES);
  dos::close(r);
}

TEST_F(FilesTest, TextModeWritesCrLfAndReadsLf) {
  int h = dos::open("C:\\LIST.$$$", O_WRONLY | O_CREAT | O_TRUNC | dos::kText);
  ASSERT_GE(h, 0);
  // The result counts the bytes handed in, not those stored: two lines of 9 bytes make 18, while
  // the host file holds 20 after each LF becomes CR LF.
  EXPECT_EQ(dos::write(h, "C:\\A.TXT\nC:\\B.TXT\n", 18), 18);
  dos::close(h);
  EXPECT_EQ(read_host("C/list.$$$"), "C:\\A.TXT\r\nC:\\B.TXT\r\n");
  // The literal is split after \x1A because the a of "after" is a hex digit and would be taken
  // into the escape. Eight bytes precede Ctrl-Z; dropping the CR of two CR LF pairs leaves 6, and
  // the lone CR stays.
  write_host("C/t.txt", std::string("a\r\nb\rc\r\n\x1A" "after", 13));
  h = dos::open("C:\\T.TXT", O_RDONLY | dos::kText);
  char buf[32];
  int n = dos::read(h, buf, sizeof buf);
  ASSERT_EQ(n, 6);
  EXPECT_EQ(std::string(buf, 6), "a\nb\rc\n");
  EXPECT_EQ(dos::read(h, buf, sizeof buf), 0) << "Ctrl-Z ends the file";
  dos::close(h);
}

TEST_F(FilesTest, PackedFileTimesAreClampedTo1980Through2107) {
  write_host("C/old.txt", "x");
  struct Case {
    long long mtime;  // seconds since 1970, local time taken as UTC here
    unsigned date, time;
  };
  // Packed times are local times, so the zone is pinned to make the table hold on any machine.
  // tzset makes the C library take up the change, here and again at the end.
  setenv("TZ", "UTC", 1);
  tzset();
  // A date packs years since 1980, month and day as year<<9, month<<5, day; a time packs hour<<11,
  // minute<<5 and seconds halved. The last case thus ends in 29, meaning 58 seconds.
  const Case cases[] = {
      {0, (0u << 9) | (1 << 5) | 1, 0},                                      // 1970 -> 1980-01-01
      {789314820, (15u << 9) | (1 << 5) | 5, (14u << 11) | (7 << 5) | 0},    // 1995-01-05 14:07:00
      {4354819200LL, (127u << 9) | (12 << 5) | 31, (23u << 11) | (59 << 5) | 29},  // 2108 -> end of 2107
  };
  for (const auto& c : cases) {
    // Only the modification time is set, from the host side; UTIME_OMIT leaves the access time
    // alone.
    struct timespec ts[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(c.mtime), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (home + "C/old.txt").c_str(), ts, 0), 0);
    dos::FileStat st;
    ASSERT_EQ(dos::stat("C:\\OLD.TXT", &st), 0);
    EXPECT_EQ(st.date, c.date) << c.mtime;
    EXPECT_EQ(st.time, c.time) << c.mtime;
  }
  int h = dos::open("C:\\OLD.TXT", O_RDWR);
  // This is 1996-07-04 09:30:10: year 16 counts from 1980 and 5 stands for 10 seconds. An even
  // number of seconds survives the round trip exactly.
  const unsigned date = (16u << 9) | (7 << 5) | 4, time = (9u << 11) | (30 << 5) | 5;
  ASSERT_EQ(dos::setftime(h, date, time), 0);
  unsigned d2, t2;
  ASSERT_EQ(dos::getftime(h, &d2, &t2), 0);
  EXPECT_EQ(d2, date);
  EXPECT_EQ(t2, time);
  EXPECT_EQ(dos::setftime(h, 0, 0), -1) << "month 0 is no date";
  EXPECT_EQ(errno, EINVAL);
  dos::close(h);
  unsetenv("TZ");
  tzset();
}

TEST_F(FilesTest, PlantedHostFaultSurfacesAsErrno) {
  int h = dos::creat("C:\\F.TXT");
  ASSERT_GE(h, 0);
  // The fault hits the next host write once. The DOS call must return -1 with the planted errno
  // unchanged, and the same handle must still work afterwards.
  hostio::fail_call(hostio::kWrite, 1, ENOSPC);
  EXPECT_EQ(dos::write(h, "abc", 3), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(dos::write(h, "abc", 3), 3) << "only the planted call fails";
  hostio::fail_call(hostio::kFsync, 1, EIO);
  EXPECT_EQ(dos::commit(h), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(dos::commit(h), 0);
  dos::close(h);
  hostio::fail_call(hostio::kUnlink, 1, EPERM);
  EXPECT_EQ(dos::remove("C:\\F.TXT"), -1);
  EXPECT_EQ(errno, EPERM);
}

// Descriptors this process holds.
size_t open_descriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator{}));
}

// Whether the host reads a file in dir directly, past the page cache.
bool reads_directly(const std::string& dir) { return direct_probe(dir).mem != 0; }

// With a span only its pages are written and waited for (no sync of the file), then read
// from the medium with later reads inside the span until the handle writes: directly,
// through one descriptor kept with the handle and closed with it, where the host can;
// else by dropping the span's pages first. A failed writeback of them is the read's failure.
TEST_F(FilesTest, ReadBackOfASpanWaitsForItsPagesOnly) {
  struct Mode {
    const char* what;
    hostio::Call fault;  // kCallCount: none, the direct path
  } modes[] = {{"direct", hostio::kCallCount}, {"statx fails", hostio::kStatx}, {"no direct descriptor", hostio::kOpenDirect}};
  for (const Mode& m : modes) {
    const bool direct = m.fault == hostio::kCallCount;
    if (direct && !reads_directly(home)) {
      ADD_FAILURE() << "the host reads no file here directly: the direct path is not tried";
      continue;
    }
    ASSERT_EQ(dos::close(dos::creat("C:\\W.BIN")), 0);  // what the walk keeps open stays so
    const size_t descriptors = open_descriptors();
    int h = dos::creat("C:\\W.BIN");
    std::string data(40000, 'w');
    data[5000] = 'x';
    data[20000] = 'y';
    ASSERT_EQ(dos::write(h, data.data(), 40000), 40000);
    ASSERT_EQ(dos::lseek(h, 5000, SEEK_SET), 5000);
    char buf[64];
    hostio::reset();
    if (!direct) hostio::fail_call(m.fault, 1, ENOSYS, true);
    ASSERT_EQ(dos::readback(h, buf, sizeof buf, 20000), 64) << m.what;
    EXPECT_EQ(std::string(buf, 64), data.substr(5000, 64)) << m.what;
    EXPECT_EQ(dos::tell(h), 5064);
    EXPECT_EQ(hostio::count(hostio::kFdatasync), 0u);
    EXPECT_EQ(hostio::count(hostio::kFsync), 0u);
    EXPECT_EQ(hostio::count(hostio::kSyncWait), 1u);
    EXPECT_EQ(hostio::count(hostio::kFadvise), direct ? 0u : 1u) << m.what;
    EXPECT_EQ(hostio::count(hostio::kPread), direct ? 1u : 0u) << m.what;
    // Inside the span a read is the medium's too; once the handle writes it is the cache's.
    ASSERT_EQ(dos::lseek(h, 20000, SEEK_SET), 20000);
    ASSERT_EQ(dos::read(h, buf, sizeof buf), 64);
    EXPECT_EQ(std::string(buf, 64), data.substr(20000, 64)) << m.what;
    EXPECT_EQ(hostio::count(hostio::kPread), direct ? 2u : 0u) << m.what;
    EXPECT_EQ(hostio::count(hostio::kRead), direct ? 0u : 2u) << m.what;
    ASSERT_EQ(dos::lseek(h, 30000, SEEK_SET), 30000);
    ASSERT_EQ(dos::write(h, "zz", 2), 2);
    ASSERT_EQ(dos::lseek(h, 29999, SEEK_SET), 29999);
    ASSERT_EQ(dos::read(h, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "wzzw");
    EXPECT_EQ(hostio::count(hostio::kPread), direct ? 2u : 0u) << m.what << ": read from the cache";
    ASSERT_EQ(dos::lseek(h, 29999, SEEK_SET), 29999);
    ASSERT_EQ(dos::readback(h, buf, 4, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "wzzw");
    EXPECT_EQ(hostio::count(hostio::kOpenDirect), m.fault == hostio::kStatx ? 0u : 1u)
        << m.what << ": kept with the handle, or known to be lacking";
    ASSERT_EQ(dos::lseek(h, 0, SEEK_SET), 0);
    hostio::fail_call(hostio::kSyncWait, 1, EIO);
    errno = 0;
    EXPECT_EQ(dos::readback(h, buf, sizeof buf, 100), -1);
    EXPECT_EQ(errno, EIO);
    hostio::reset();
    EXPECT_EQ(dos::close(h), 0);
    EXPECT_EQ(open_descriptors(), descriptors) << m.what << ": the direct descriptor goes with the handle";
    ASSERT_EQ(dos::remove("C:\\W.BIN"), 0);
  }
}

// A direct read fetches whole aligned blocks, a buffer's worth at a time, and hands on only
// the bytes asked for: at any offset, across blocks and buffers, short at the end of the
// file. A failed read of the medium is the read's failure, the position left alone.
TEST_F(FilesTest, ReadBackDirectlyHandsOnExactlyTheBytesAsked) {
  if (!reads_directly(home)) GTEST_SKIP() << "the host reads no file here directly";
  std::string data((2 << 20) + 1234, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 4093) % 251);
  int h = dos::creat("C:\\BIG.BIN");
  ASSERT_EQ(dos::write(h, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
  const long size = static_cast<long>(data.size());
  struct Case {
    long pos;
    unsigned n;
  } cases[] = {{0, 64}, {4095, 2}, {100, (3u << 19) + 3}, {4096, 2u << 20}, {size - 10, 64}, {size, 64}, {size + 5000, 64}};
  std::vector<char> buf(3 << 20);
  hostio::reset();
  for (const Case& c : cases) {
    const long want = std::max(0L, std::min<long>(c.n, size - c.pos));
    ASSERT_EQ(dos::lseek(h, c.pos, SEEK_SET), c.pos);
    ASSERT_EQ(dos::readback(h, buf.data(), c.n, static_cast<unsigned long>(size)), want) << c.pos;
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + want, data.begin() + std::min(c.pos, size))) << c.pos;
    EXPECT_EQ(dos::tell(h), c.pos + want) << c.pos;
  }
  EXPECT_EQ(hostio::count(hostio::kFadvise), 0u);
  EXPECT_GT(hostio::count(hostio::kPread), 0u);
  ASSERT_EQ(dos::lseek(h, 3000, SEEK_SET), 3000);
  hostio::fail_call(hostio::kPread, 1, EIO);
  errno = 0;
  EXPECT_EQ(dos::readback(h, buf.data(), 64, 64), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(dos::tell(h), 3000);
  hostio::reset();
  EXPECT_EQ(dos::close(h), 0);
}

TEST_F(FilesTest, ReadBackSeesWhatWasWritten) {
  int h = dos::creat("C:\\V.BIN");
  std::string data(40000, 'v');
  ASSERT_EQ(dos::write(h, data.data(), 40000), 40000);
  ASSERT_EQ(dos::lseek(h, 100, SEEK_SET), 100);
  char buf[64];
  // The counter is compared as a difference, so earlier calls do not matter. Every byte of the
  // file is the same, so the position is proved by tell: 100 + 64 = 164.
  unsigned before = hostio::count(hostio::kFadvise);
  ASSERT_EQ(dos::readback(h, buf, sizeof buf), 64);
  EXPECT_EQ(std::string(buf, 64), std::string(64, 'v'));
  EXPECT_EQ(hostio::count(hostio::kFadvise), before + 1) << "the cached pages were dropped";
  EXPECT_EQ(dos::tell(h), 164);
  dos::close(h);
}

TEST_F(FilesTest, TemporaryNamesCountUpAndSkipExistingOnes) {
  // Twelve characters of an 8.3 name plus the NUL.
  char a[13], b[13];
  ASSERT_NE(dos::tmpnam(a), nullptr);
  std::string first = a;
  ASSERT_EQ(first.substr(0, 3), "TMP");
  // stoul stops at the dot. If the first name is TMP7.$$$, n is 7, tmp8.$$$ and TMP9.$$$ are put
  // in the way, and the next name must be TMP10.$$$. One blocker is in lower case to show that
  // case does not matter.
  unsigned n = static_cast<unsigned>(std::stoul(first.substr(3)));
  // The next two names exist in the current directory: they are passed over.
  write_host("C/tmp" + std::to_string(n + 1) + ".$$$", "");
  write_host("C/TMP" + std::to_string(n + 2) + ".$$$", "");
  ASSERT_NE(dos::tmpnam(b), nullptr);
  EXPECT_EQ(std::string(b), "TMP" + std::to_string(n + 3) + ".$$$");
}

// The same file is opened again and again, each open taking a handle of its own. The bound of 100
// stops the loop if no limit exists; h would then be a valid handle and the first check would
// fail.
TEST_F(FilesTest, HandlesRunOut) {
  std::vector<int> open;
  int h;
  while ((h = dos::open("C:\\MANY.TXT", O_RDWR | O_CREAT)) >= 0 && open.size() < 100) open.push_back(h);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(errno, EMFILE);
  EXPECT_GE(open.size(), 15u);
  for (int x : open) EXPECT_EQ(dos::close(x), 0);
  EXPECT_EQ(dos::close(open[0]), -1) << "a closed handle is gone";
}

}  // namespace

// A deferred file that was there before and kept its length, as a migration disk file
// written in place: its data alone is synced and its folder not at all, and writeback of
// a long write is started while it is written. Grown, it is synced whole.
TEST_F(FilesTest, DeferredCommitOfAFileWrittenInPlaceSyncsItsDataOnly) {
  write_host("C/d/disk.001", std::string(3 << 20, '.'));
  struct Case {
    const char* how;
    long at;        // where the write goes
    unsigned size;  // how much
    unsigned fsyncs, fdatasyncs;
  } cases[] = {
      {"in place", 1000, 2u << 20, 0, 1},
      {"past its end", 3 << 20, 10, 1, 0},  // its entry was already there: the file alone
  };
  for (const Case& c : cases) {
    ASSERT_EQ(dos::defer_commits(true), 0) << c.how;
    hostio::reset();
    int h = dos::open("C:\\D\\DISK.001", O_RDWR);
    ASSERT_GE(h, 5) << c.how;
    ASSERT_EQ(dos::lseek(h, c.at, SEEK_SET), c.at) << c.how;
    std::string data(c.size, 'w');
    ASSERT_EQ(dos::write(h, data.data(), c.size), static_cast<int>(c.size)) << c.how;
    ASSERT_EQ(dos::close(h), 0) << c.how;
    if (c.size >= 1u << 20) {
      EXPECT_GE(hostio::count(hostio::kSyncRange), 1u) << c.how << ": writeback started";
    }
    EXPECT_EQ(hostio::count(hostio::kFsync) + hostio::count(hostio::kFdatasync), 0u) << c.how;
    ASSERT_EQ(dos::commit_deferred(), 0) << c.how;
    EXPECT_EQ(hostio::count(hostio::kFsync), c.fsyncs) << c.how;
    EXPECT_EQ(hostio::count(hostio::kFdatasync), c.fdatasyncs) << c.how;
    ASSERT_EQ(dos::defer_commits(false), 0) << c.how;
    hostio::reset();
  }
  EXPECT_EQ(read_host("C/d/disk.001").substr(1000, 4), "wwww");
}

// A grouped run's writeback, started as a file is written in chunks that end inside pages:
// no start while the file is still written takes in the page the next write fills (the
// writeback would hold it locked and the write wait for it); close starts the rest, so
// the starts cover the file once, end to end.
TEST_F(FilesTest, WritebackStartedWhileWritingLeavesTheLastPageBeingFilled) {
  const off_t page = sysconf(_SC_PAGESIZE);
  ASSERT_EQ(dos::defer_commits(true), 0);
  hostio::reset();
  std::vector<hostio::Range> starts;
  hostio::record_writebacks(&starts);
  int h = dos::open("C:\\CHUNKS.DAT", O_RDWR | O_CREAT | O_EXCL);
  ASSERT_GE(h, 5);
  const std::string chunk((1u << 20) + 100, 'c');
  for (int i = 0; i < 5; ++i) ASSERT_EQ(dos::write_whole(h, chunk.data(), static_cast<unsigned>(chunk.size())), 0);
  ASSERT_GE(starts.size(), 2u) << "writeback started while writing";
  const size_t while_writing = starts.size();
  ASSERT_EQ(dos::close(h), 0);
  hostio::record_writebacks(nullptr);
  off_t next = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(starts[i].offset, next) << "start " << i;
    next = starts[i].offset + starts[i].length;
    if (i < while_writing) {
      EXPECT_EQ(next % page, 0) << "start " << i << " ends inside a page";
    }
  }
  EXPECT_EQ(next, static_cast<off_t>(5 * chunk.size())) << "the starts cover the file";
  ASSERT_EQ(dos::defer_commits(false), 0);
}

// Deferred commits: closing a written file syncs nothing; commit_deferred syncs each file
// once, however many handles wrote it, then its folder; a failed commit fails every later
// one until deferral begins afresh. remove_unsynced leaves the folder unsynced.
TEST_F(FilesTest, DeferredCommitsAndRemovalWithoutFolderSync) {
  std::filesystem::create_directories(home + "C/d");
  // Device and inode identify a file whatever its name. The file must still exist when this is
  // called, which is why want is filled before anything is removed.
  auto id = [&](const std::string& rel) {
    struct stat st{};
    EXPECT_EQ(::stat((home + rel).c_str(), &st), 0) << rel;
    return hostio::FileId{st.st_dev, st.st_ino};
  };
  // Writes at the end of the file, so a reopened file grows by 4 bytes instead of being
  // overwritten.
  auto write_and_close = [](const char* path, bool create) {
    int h = create ? dos::creat(path) : dos::open(path, O_RDWR);
    ASSERT_GE(h, 5) << path;
    ASSERT_GE(dos::lseek(h, 0, SEEK_END), 0);
    ASSERT_EQ(dos::write(h, "data", 4), 4);
    EXPECT_EQ(dos::close(h), 0);
  };
  std::vector<hostio::FileId> synced;
  ASSERT_EQ(dos::defer_commits(true), 0);
  hostio::record_syncs(&synced);
  write_and_close("C:\\D\\A.BIN", true);
  write_and_close("C:\\D\\A.BIN", false);
  write_and_close("C:\\D\\B.BIN", true);
  EXPECT_TRUE(synced.empty()) << "closing defers the commit";
  ASSERT_EQ(dos::commit_deferred(), 0);
  // The order counts: files as first written, their folder last. A.BIN was written through two
  // handles but appears once.
  std::vector<hostio::FileId> want = {id("C/d/a.bin"), id("C/d/b.bin"), id("C/d")};
  EXPECT_EQ(synced, want) << "each file once, then the folder once";
  EXPECT_EQ(read_host("C/d/a.bin"), "datadata");
  synced.clear();
  ASSERT_EQ(dos::commit_deferred(), 0);
  EXPECT_TRUE(synced.empty()) << "nothing left to commit";

  // A failed commit is not repeated into a good one.
  write_and_close("C:\\D\\A.BIN", false);
  // The fault is used up by the first commit. The second fails with no fault planted, so the
  // failure is remembered, and ending the deferral reports it too.
  hostio::fail_call(hostio::kFsync, 1, EIO);
  errno = 0;
  EXPECT_EQ(dos::commit_deferred(), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(dos::commit_deferred(), -1) << "the failure stays";
  EXPECT_EQ(dos::defer_commits(false), -1);
  ASSERT_EQ(dos::defer_commits(true), 0);
  EXPECT_EQ(dos::commit_deferred(), 0) << "a new deferral starts clean";
  ASSERT_EQ(dos::defer_commits(false), 0);

  // Outside a deferral close commits at once again; removal syncs the folder or not.
  hostio::reset();
  hostio::record_syncs(&synced);
  synced.clear();
  write_and_close("C:\\D\\B.BIN", false);
  EXPECT_EQ(synced, (std::vector<hostio::FileId>{id("C/d/b.bin"), id("C/d")}));
  synced.clear();
  EXPECT_EQ(dos::remove_unsynced("C:\\D\\A.BIN"), 0);
  EXPECT_TRUE(synced.empty());
  EXPECT_FALSE(std::filesystem::exists(home + "C/d/a.bin"));
  EXPECT_EQ(dos::remove("C:\\D\\B.BIN"), 0);
  // The third entry of want is the folder C:\D; its identity was saved earlier and does not change
  // as files leave it.
  EXPECT_EQ(synced, std::vector<hostio::FileId>{want[2]});
  hostio::reset();
}

// A deferred group of several files and folders of one drive on one file system is made
// durable by one syncfs, files and folders alike; a smaller one by a sync of each file
// once, however many handles wrote it, then of its folder. A failed syncfs fails the
// commit (and every later one), unless the critical-error handler has it retried; every
// remembered descriptor is closed either way.
TEST_F(FilesTest, ADeferredGroupOfSeveralFilesIsMadeDurableByOneSyncOfItsFileSystem) {
  static int asked = 0, answer = dos::kIgnore;
  dos::set_critical_handler([](int, int) {
    ++asked;
    return answer;
  });
  struct Case {
    const char* how;
    const char* drive;  // the files go into its root
    int files;          // each created, then written again by a second handle
    int fault;          // planted on the first syncfs (0 none)
    int answer;
    int result;
    unsigned syncfs, fsyncs, asked;
  } cases[] = {
      {"one file and its folder", "C", 1, 0, dos::kIgnore, 0, 0, 2, 0},
      {"six files and their folder", "C", 6, 0, dos::kIgnore, 0, 0, 7, 0},
      {"seven files and their folder", "C", 7, 0, dos::kIgnore, 0, 1, 0, 0},
      {"twelve files and their folder", "C", 12, 0, dos::kIgnore, 0, 1, 0, 0},
      {"a failed syncfs on a fixed drive", "C", 8, EIO, dos::kRetry, -1, 1, 0, 0},
      {"a write fault on a diskette, ignored", "A", 8, EIO, dos::kIgnore, -1, 1, 0, 1},
      // A retry cannot bring back pages the host gave up on: the commit still fails.
      {"a write fault on a diskette, retried", "A", 8, EIO, dos::kRetry, -1, 1, 0, 1},
  };
  auto open_fds = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  auto id = [&](const std::string& rel) {
    struct stat st{};
    EXPECT_EQ(::stat((home + rel).c_str(), &st), 0) << rel;
    return hostio::FileId{st.st_dev, st.st_ino};
  };
  // The folders the layer keeps open once used are open before any count.
  ASSERT_EQ(dos_write_file("C:\\W.BIN", "w"), 1);
  ASSERT_EQ(dos_write_file("A:\\W.BIN", "w"), 1);
  for (const Case& c : cases) {
    const std::string root = std::string(c.drive) == "A" ? "disk1/" : "C/";
    for (int i = 0; i < 12; ++i) std::filesystem::remove(home + root + "f" + std::to_string(i) + ".bin");
    asked = 0;
    answer = c.answer;
    const auto fds = open_fds();
    ASSERT_EQ(dos::defer_commits(true), 0) << c.how;
    hostio::reset();
    std::vector<hostio::FileId> synced;
    hostio::record_syncs(&synced);
    for (int i = 0; i < c.files; ++i) {
      const std::string name = std::string(c.drive) + ":\\F" + std::to_string(i) + ".BIN";
      for (bool create : {true, false}) {
        int h = create ? dos::creat(name.c_str()) : dos::open(name.c_str(), O_RDWR);
        ASSERT_GE(h, 5) << c.how;
        ASSERT_GE(dos::lseek(h, 0, SEEK_END), 0) << c.how;
        ASSERT_EQ(dos::write(h, "data", 4), 4) << c.how;
        ASSERT_EQ(dos::close(h), 0) << c.how;
      }
    }
    EXPECT_TRUE(synced.empty()) << c.how;
    if (c.fault != 0) hostio::fail_call(hostio::kSyncfs, 1, c.fault);
    errno = 0;
    EXPECT_EQ(dos::commit_deferred(), c.result) << c.how;
    EXPECT_EQ(hostio::count(hostio::kSyncfs), c.syncfs) << c.how;
    EXPECT_EQ(hostio::count(hostio::kFsync) + hostio::count(hostio::kFdatasync), c.fsyncs) << c.how;
    EXPECT_EQ(asked, static_cast<int>(c.asked)) << c.how;
    // None left open (a fault may also have the layer let go of the folders it holds).
    EXPECT_LE(open_fds(), fds) << c.how << ": every remembered descriptor closed";
    if (c.result != 0) {
      EXPECT_EQ(errno, c.fault) << c.how;
      EXPECT_EQ(dos::commit_deferred(), -1) << c.how << ": the failure stays";
      EXPECT_EQ(dos::defer_commits(false), -1) << c.how;
      hostio::reset();
      continue;
    }
    std::vector<hostio::FileId> files;
    for (int i = 0; i < c.files; ++i) files.push_back(id(root + "f" + std::to_string(i) + ".bin"));
    const hostio::FileId folder = id(root.substr(0, root.size() - 1));
    if (c.syncfs == 0) {
      files.push_back(folder);
      EXPECT_EQ(synced, files) << c.how << ": each file once, then the folder once";
    } else {
      EXPECT_EQ(synced, (std::vector<hostio::FileId>{hostio::FileId{folder.dev, 0}})) << c.how << ": a failed one is not recorded";
      for (const auto& f : files) EXPECT_TRUE(!synced.empty() && synced.back().covers(f)) << c.how;
    }
    for (int i = 0; i < c.files; ++i) EXPECT_EQ(read_host(root + "f" + std::to_string(i) + ".bin"), "datadata") << c.how;
    ASSERT_EQ(dos::defer_commits(false), 0) << c.how;
    hostio::reset();
  }
}

// Of two handles that wrote one deferred file, the descriptor kept for the commit is the
// one opened first, whichever closed first: a syncfs through it reports every writeback
// failure since it was opened, so the earlier one's writes too. Told apart here by their
// positions (the first wrote 4 bytes, the second 4 more after them).
TEST_F(FilesTest, ADeferredFileKeepsTheDescriptorOpenedFirst) {
  ASSERT_EQ(dos::defer_commits(true), 0);
  int first = dos::creat("C:\\TWO.BIN");
  ASSERT_GE(first, 5);
  ASSERT_EQ(dos::write(first, "data", 4), 4);
  int second = dos::open("C:\\TWO.BIN", O_RDWR);
  ASSERT_GE(second, 5);
  ASSERT_EQ(dos::lseek(second, 0, SEEK_END), 4);
  ASSERT_EQ(dos::write(second, "more", 4), 4);
  ASSERT_EQ(dos::close(second), 0);
  ASSERT_EQ(dos::close(first), 0);
  // The positions of the descriptors still open on the file (once the writeback started
  // behind the handles has let go of its copies).
  hostio::writeback_drain();
  const std::string file = std::filesystem::canonical(home + "C/two.bin");
  std::vector<std::string> positions;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec) != file) continue;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    std::string key, value;
    while (info >> key >> value)
      if (key == "pos:") positions.push_back(value);
  }
  EXPECT_EQ(positions, std::vector<std::string>{"4"});
  ASSERT_EQ(dos::defer_commits(false), 0);
  EXPECT_EQ(read_host("C/two.bin"), "datamore");
}

namespace {

// replace: the file takes the other one's place in one step under that entry's host name,
// the earlier file kept under a second name when asked; a failure changes nothing.
TEST_F(FilesTest, ReplacePutsAFileInAnotherOnesPlaceUnderItsHostName) {
  struct Case {
    const char* what;
    bool to_exists, keep;
    hostio::Call fault;  // kCallCount for none
    unsigned nth;
    int result;
  } cases[] = {
      {"over a file, kept by a link", true, true, hostio::kCallCount, 0, 1},
      {"over a file, no link: moved to keep first", true, true, hostio::kLink, 1, 1},
      {"over a file, not kept", true, false, hostio::kCallCount, 0, 1},
      {"onto a new name: nothing to keep", false, true, hostio::kCallCount, 0, 0},
      {"the rename fails after the link", true, true, hostio::kRename, 1, -1},
      {"the rename fails after the move", true, true, hostio::kRename, 2, -1},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(home + "C");
    std::filesystem::create_directories(home + "C/d");
    write_host("C/d/kr000001.$$$", "new");
    if (c.to_exists) write_host("C/d/Note.TXT", "old");
    hostio::reset();
    if (c.fault == hostio::kRename && c.nth == 2) hostio::fail_call(hostio::kLink, 1, EPERM);
    if (c.fault != hostio::kCallCount) hostio::fail_call(c.fault, c.nth, c.fault == hostio::kLink ? EPERM : EIO);
    int r = dos::replace("C:\\D\\KR000001.$$$", "C:\\D\\NOTE.TXT", c.keep ? "C:\\TMP1.$$$" : nullptr);
    hostio::reset();
    EXPECT_EQ(r, c.result) << c.what;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(home + "C/d")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    std::string to = c.to_exists ? "Note.TXT" : "note.txt";
    if (r < 0) {
      EXPECT_EQ(names, (std::vector<std::string>{"Note.TXT", "kr000001.$$$"})) << c.what;
      EXPECT_EQ(read_host("C/d/Note.TXT"), "old") << c.what;
      EXPECT_FALSE(host_exists("C/tmp1.$$$")) << c.what;
      continue;
    }
    EXPECT_EQ(names, std::vector<std::string>{to}) << c.what;
    EXPECT_EQ(read_host("C/d/" + to), "new") << c.what;
    EXPECT_EQ(host_exists("C/tmp1.$$$"), c.to_exists && c.keep) << c.what;
    if (c.to_exists && c.keep) {
      EXPECT_EQ(read_host("C/tmp1.$$$"), "old") << c.what;
    }
  }
  write_host("C/a.txt", "A");
  write_host("C/tmp2.$$$", "older");
  EXPECT_EQ(dos::replace("C:\\A.TXT", "C:\\D\\NOTE.TXT", "C:\\TMP2.$$$"), -1) << "never over a backup";
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(read_host("C/tmp2.$$$"), "older");
  EXPECT_EQ(dos::replace("C:\\A.TXT", "A:\\A.TXT"), -1);
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(dos::replace("C:\\NONE.TXT", "C:\\A.TXT"), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FilesTest, ReplaceLeavesItsFolderSyncsToADeferredCommit) {
  std::filesystem::create_directories(home + "C/d");
  write_host("C/d/a.bin", "A");
  write_host("C/d/b.bin", "B");
  struct stat st{};
  ASSERT_EQ(::stat((home + "C/d").c_str(), &st), 0);
  std::vector<hostio::FileId> synced;
  ASSERT_EQ(dos::defer_commits(true), 0);
  hostio::record_syncs(&synced);
  EXPECT_EQ(dos::replace("C:\\D\\A.BIN", "C:\\D\\B.BIN"), 1);
  EXPECT_TRUE(synced.empty());
  ASSERT_EQ(dos::commit_deferred(), 0);
  EXPECT_EQ(synced, (std::vector<hostio::FileId>{{st.st_dev, st.st_ino}}));
  ASSERT_EQ(dos::defer_commits(false), 0);
  hostio::reset();
  EXPECT_EQ(read_host("C/d/b.bin"), "A");
}

// An open file on a fixed drive reads and writes without looking its drive's folder up:
// the folder is looked up when a call fails, so one gone under the program fails it as the
// drive not ready, and a commit still looks first.
TEST_F(FilesTest, AnOpenFileOnAFixedDriveLooksItsFolderUpOnlyWhenACallFails) {
  int h = dos::open("C:\\DATA.BIN", O_RDWR | O_CREAT);
  ASSERT_GE(h, 0);
  hostio::reset();
  const unsigned calls = 20;
  char buf[4];
  for (unsigned i = 0; i < calls; ++i) ASSERT_EQ(dos::write(h, "abcd", 4), 4);
  ASSERT_EQ(dos::lseek(h, 0, SEEK_SET), 0);
  for (unsigned i = 0; i < calls; ++i) ASSERT_EQ(dos::read(h, buf, 4), 4);
  EXPECT_EQ(hostio::count(hostio::kStat) + hostio::count(hostio::kLstat) + hostio::count(hostio::kFstat), 0u);
  struct Case {
    const char* what;
    bool folder_gone;
    hostio::Call fault;  // kCallCount: none
    int (*call)(int handle);
    int result, error;
  } cases[] = {
      {"a failed write, the folder there", false, hostio::kWrite, [](int f) { return dos::write(f, "x", 1); }, -1, EIO},
      {"a failed write, the folder gone", true, hostio::kWrite, [](int f) { return dos::write(f, "x", 1); }, -1, ENODEV},
      {"a failed read, the folder gone", true, hostio::kRead,
       [](int f) { char c; return dos::read(f, &c, 1); }, -1, ENODEV},
      {"a commit, the folder gone", true, hostio::kCallCount, [](int f) { return dos::commit(f); }, -1, ENODEV},
      {"a commit, the folder back", false, hostio::kCallCount, [](int f) { return dos::commit(f); }, 0, 0},
  };
  for (const Case& c : cases) {
    if (c.folder_gone) std::filesystem::rename(home + "C", home + "C.away");
    if (c.fault != hostio::kCallCount) hostio::fail_call(c.fault, 1, EIO);
    errno = 0;
    EXPECT_EQ(c.call(h), c.result) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
    hostio::reset();
    if (c.folder_gone) std::filesystem::rename(home + "C.away", home + "C");
  }
  ASSERT_EQ(dos::close(h), 0);
  std::string written;
  for (unsigned i = 0; i < calls; ++i) written += "abcd";
  EXPECT_EQ(read_host("C/data.bin"), written);
}

// A file removed only while it is the one identified earlier, as the removal's own look
// at the folder finds it: anything else about it keeps it.
TEST_F(FilesTest, RemovalOfAnIdentifiedFileKeepsItOnceItHasChanged) {
  struct Case {
    const char* what;
    std::function<void(const std::string& host)> meanwhile;
    int result, error;
    bool stays;
  } cases[] = {
      {"unchanged", [](const std::string&) {}, 1, 0, false},
      {"rewritten, same length and a new time", [](const std::string& host) {
         std::ofstream(host, std::ios::binary) << "DATA";
         struct timespec ts[2] = {{0, UTIME_NOW}, {12345, 0}};
         ::utimensat(AT_FDCWD, host.c_str(), ts, 0);
       }, 0, 0, true},
      {"grown", [](const std::string& host) { std::ofstream(host, std::ios::app) << "+"; }, 0, 0, true},
      {"replaced by another file", [](const std::string& host) {
         std::ofstream(host + ".new") << "data";
         std::filesystem::rename(host + ".new", host);
       }, 0, 0, true},
      {"gone", [](const std::string& host) { std::filesystem::remove(host); }, -1, ENOENT, false},
      {"a folder now", [](const std::string& host) {
         std::filesystem::remove(host);
         std::filesystem::create_directory(host);
       }, -1, ENOENT, true},
      {"read-only", [](const std::string& host) { ::chmod(host.c_str(), 0444); }, -1, EACCES, true},
  };
  const std::string host = home + "C/d/orig.txt";
  for (const Case& c : cases) {
    std::filesystem::remove_all(home + "C/d");
    write_host("C/d/orig.txt", "data");
    dos::FileIdentity id;
    ASSERT_EQ(dos::identify("C:\\D\\ORIG.TXT", &id), 0) << c.what;
    ASSERT_TRUE(id.known) << c.what;
    EXPECT_EQ(id.size, 4) << c.what;
    c.meanwhile(host);
    hostio::reset();
    errno = 0;
    EXPECT_EQ(dos::remove_unsynced_if_same("C:\\D\\ORIG.TXT", id), c.result) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
    EXPECT_EQ(host_exists("C/d/orig.txt"), c.stays) << c.what;
    // One look at the drive's folder and one at the entry: nothing by a full host path.
    EXPECT_EQ(hostio::count(hostio::kStat), 1u) << c.what;
    EXPECT_EQ(hostio::count(hostio::kFsync), 0u) << c.what;
    ::chmod(host.c_str(), 0644);
  }
  dos::FileIdentity id;
  EXPECT_EQ(dos::identify("C:\\D", &id), 0);
  EXPECT_FALSE(id.known) << "a folder is no file";
  EXPECT_EQ(dos::identify("C:\\D\\NONE.TXT", &id), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(id.known);
}

}  // namespace
