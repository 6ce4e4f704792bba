// Removable media and free space: simulated diskettes of each format, a full diskette,
// critical errors reaching the handler with the right drive and code, and the answers
// retry, ignore and abort; also the drive table and its error messages.
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "platform/dos/dos_fixture.h"
#include "platform/dos/dosint.h"
#include "platform/dos/diskette.h"
#include "platform/hostio.h"

namespace {

// What the handler was asked, and how it answers.
std::vector<std::pair<int, int>> g_asked;
int g_answer = dos::kIgnore;
std::function<void()> g_on_retry;

int recording_handler(int deverr, int errval) {
  g_asked.emplace_back(deverr, errval);
  if (g_answer == dos::kRetry && g_on_retry) {
    g_on_retry();
    g_on_retry = nullptr;
  }
  return g_answer;
}

struct MediaTest : DosTest {
  void SetUp() override {
    DosTest::SetUp();
    g_asked.clear();
    g_answer = dos::kIgnore;
    g_on_retry = nullptr;
  }
  void TearDown() override {
    dos::detail::set_mount_check(nullptr);
    DosTest::TearDown();
  }
  // A plain folder standing for a real medium's mount point with a medium in it.
  void mount_stick() {
    std::filesystem::create_directories(home + "stick");
    dos::detail::set_mount_check([](const std::string&) { return true; });
    ASSERT_EQ(dos::define_drive('B', home + "stick", true), 0);
  }
  unsigned long free_bytes(int drive) {
    dos::dfree df{};
    EXPECT_EQ(dos::getdfree(drive, &df), 0);
    return static_cast<unsigned long>(df.df_avail) * df.df_bsec * df.df_sclus;
  }
};

TEST_F(MediaTest, BlankDisketteOfEachFormat) {
  struct Case {
    const char* format;
    uint32_t clusters;
  };
  const Case cases[] = {{"1.44M", 2847}, {"1.2M", 2371}, {"720K", 1423}, {"360K", 708}};
  for (const auto& c : cases) {
    std::string folder = home + "fmt" + c.format;
    std::filesystem::create_directories(folder);
    dos::Diskette d;
    ASSERT_TRUE(dos::diskette_format(c.format, &d));
    ASSERT_EQ(dos::write_diskette(folder, d), 0);
    ASSERT_EQ(dos::define_drive('B', folder, true), 0);
    dos::dfree df{};
    ASSERT_EQ(dos::getdfree(2, &df), 0) << c.format;
    EXPECT_EQ(df.df_avail, c.clusters) << c.format;
    EXPECT_EQ(df.df_total, c.clusters) << c.format;
    EXPECT_EQ(df.df_bsec, 512) << c.format;
    EXPECT_EQ(df.df_sclus, 1) << c.format;
  }
  EXPECT_EQ(free_bytes(1), 1457664ul);
}

TEST_F(MediaTest, FilesTakeWholeClustersAndDirectoriesOne) {
  struct Step {
    const char* path;  // a file of size bytes, or a directory when size < 0
    int size;
    unsigned long free_after;
  };
  const Step steps[] = {
      {"A:\\EMPTY.TXT", 0, 1457664},
      {"A:\\ONE.TXT", 1, 1457664 - 512},
      {"A:\\EXACT.BIN", 512, 1457664 - 1024},
      {"A:\\OVER.BIN", 513, 1457664 - 2048},
      {"A:\\DIR", -1, 1457664 - 2560},
      {"A:\\DIR\\IN.TXT", 10, 1457664 - 3072},
  };
  for (const auto& s : steps) {
    if (s.size < 0) ASSERT_EQ(dos::mkdir(s.path), 0);
    else ASSERT_EQ(dos_write_file(s.path, std::string(static_cast<size_t>(s.size), 'x')), s.size) << s.path;
    EXPECT_EQ(free_bytes(1), s.free_after) << "after " << s.path;
  }
}

TEST_F(MediaTest, FullDisketteRefusesMore) {
  // A file as large as the free space, made as a migration disk file is made.
  int h = dos::creat("A:\\001.001");
  ASSERT_GE(h, 0);
  ASSERT_EQ(dos::lseek(h, 1457664 - 512, SEEK_SET), 1457664 - 512);
  ASSERT_EQ(dos::write(h, "", 0), 0);
  EXPECT_EQ(free_bytes(1), 512ul);
  // Growing by more than the last cluster writes what fits.
  ASSERT_EQ(dos::lseek(h, 0, SEEK_END), 1457664 - 512);
  std::string block(600, 'b');
  EXPECT_EQ(dos::write(h, block.data(), 600), 512);
  EXPECT_EQ(free_bytes(1), 0ul);
  EXPECT_EQ(dos::write(h, "b", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(dos::lseek(h, 10, SEEK_SET), 10);
  EXPECT_EQ(dos::write(h, "inside", 6), 6) << "overwriting needs no new cluster";
  EXPECT_EQ(dos::lseek(h, 2000000, SEEK_SET), 2000000);
  EXPECT_EQ(dos::write(h, "", 0), -1);
  EXPECT_EQ(errno, ENOSPC);
  dos::close(h);
  EXPECT_EQ(dos::mkdir("A:\\NOROOM"), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(dos_write_file("A:\\MORE.TXT", "x"), -1);
}

// Growing a file with a write of nothing takes its clusters as DOS does, so the writes
// made inside it later cannot run out of room; on a real medium that means real blocks,
// and a medium without them says so at once.
TEST_F(MediaTest, GrowingByAnEmptyWriteTakesTheSpaceAtOnce) {
  mount_stick();
  int h = dos::creat("B:\\001.001");
  ASSERT_GE(h, 0);
  ASSERT_EQ(dos::lseek(h, 1 << 20, SEEK_SET), 1 << 20);
  ASSERT_EQ(dos::write(h, "", 0), 0);
  struct ::stat st{};
  ASSERT_EQ(::stat((home + "stick/001.001").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1 << 20);
  EXPECT_GE(static_cast<long long>(st.st_blocks) * 512, 1 << 20) << "no hole left to fill later";
  hostio::fail_call(hostio::kFallocate, 1, ENOSPC);
  ASSERT_EQ(dos::lseek(h, 2 << 20, SEEK_SET), 2 << 20);
  EXPECT_EQ(dos::write(h, "", 0), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(dos::filelength(h), 1 << 20) << "a failed growth leaves the length";
  dos::close(h);
}

TEST_F(MediaTest, HostFolderFiguresAreCappedNeverWrapped) {
  dos::dfree df{};
  ASSERT_EQ(dos::getdfree(3, &df), 0);
  unsigned long long unit = static_cast<unsigned long long>(df.df_bsec) * df.df_sclus;
  EXPECT_GE(unit, 512u);
  EXPECT_LE(unit, 32768u);
  EXPECT_LE(df.df_avail * unit, 0xFFFFFFFFull);
  EXPECT_LE(df.df_total * unit, 0xFFFFFFFFull);
  EXPECT_LE(df.df_avail, df.df_total);
  struct statvfs vs{};
  ASSERT_EQ(statvfs((home + "C").c_str(), &vs), 0);
  unsigned long long host_free = static_cast<unsigned long long>(vs.f_bavail) * vs.f_frsize;
  if (host_free < 0xF0000000ull) {
    // Small enough to report: the same bytes, within a cluster and what changed since.
    long long diff = static_cast<long long>(df.df_avail * unit) - static_cast<long long>(host_free);
    EXPECT_LT(std::llabs(diff), 64 * 1024 * 1024);
  } else {
    EXPECT_GE(df.df_avail * unit, 0xFFFFFFFFull - unit + 1) << "capped at the largest figure";
  }
}

// A floppy drive mapped to a large real medium: the one migration disk file made from its
// free bytes has its length and every offset in it recorded as signed 32-bit values.
TEST_F(MediaTest, LargeRemovableMediumReportsWhatASignedLengthHolds) {
  mount_stick();
  struct statvfs vs{};
  ASSERT_EQ(statvfs((home + "stick").c_str(), &vs), 0);
  if (static_cast<unsigned long long>(vs.f_bavail) * vs.f_frsize < 0x90000000ull)
    GTEST_SKIP() << "the host file system has too little free space to show the cap";
  dos::dfree df{};
  ASSERT_EQ(dos::getdfree(2, &df), 0);
  unsigned long long unit = static_cast<unsigned long long>(df.df_bsec) * df.df_sclus;
  EXPECT_LE(df.df_avail * unit, 0x7FFFFFFFull);
  EXPECT_GT(df.df_avail * unit, 0x7FFFFFFFull - unit) << "capped, not shrunk further";
  EXPECT_LE(df.df_total * unit, 0x7FFFFFFFull);
}

TEST_F(MediaTest, AnEmptyMountPointIsNotReadyAndAMountedOneIs) {
  // A floppy drive on a folder with nothing mounted there: nothing may land on the disk
  // underneath, so the drive is not ready.
  std::filesystem::create_directories(home + "mnt");
  ASSERT_EQ(dos::define_drive('B', home + "mnt", true), 0);
  dos::set_critical_handler(recording_handler);
  EXPECT_EQ(dos::creat("B:\\X.DAT"), -1);
  EXPECT_EQ(errno, ENOMEDIUM);
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].second, dos::kErrNotReady);
  EXPECT_FALSE(std::filesystem::exists(home + "mnt/x.dat"));

  // A real mount point (the process file system lies on its own device) is ready.
  struct ::stat proc{}, root{};
  if (::stat("/proc", &proc) != 0 || ::stat("/", &root) != 0 || proc.st_dev == root.st_dev)
    GTEST_SKIP() << "no mount point to try";
  ASSERT_EQ(dos::define_drive('B', "/proc", true), 0);
  g_asked.clear();
  dos::ffblk ff;
  EXPECT_EQ(dos::findfirst("B:\\*.*", &ff, 0x10), 0);
  EXPECT_TRUE(g_asked.empty());
}

TEST_F(MediaTest, EmptySlotIsNotReady) {
  dos::set_critical_handler(recording_handler);
  dos::ffblk ff;
  EXPECT_EQ(dos::findfirst("B:*.*", &ff, 0), -1);
  EXPECT_EQ(errno, ENOMEDIUM);
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].first & 0x80FF, 1) << "drive B:, a disk device";
  EXPECT_EQ(g_asked[0].second, dos::kErrNotReady);
  // Retry after the diskette went in: the call goes on and succeeds.
  g_asked.clear();
  g_answer = dos::kRetry;
  g_on_retry = [&] { std::filesystem::create_directory_symlink(home + "disk1", home + "B"); };
  EXPECT_EQ(dos::mkdir("B:\\NEW"), 0);
  EXPECT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].first & 0x01FF, 0x0101) << "drive B:, a write";
  EXPECT_TRUE(host_exists("disk1/new"));
}

// A slot that is a link holds a diskette only when it leads into the shelf: a link to a
// diskette-like folder elsewhere is an empty drive, and nothing is written there.
TEST_F(MediaTest, ASlotLinkedOutsideTheShelfIsNotReady) {
  dos::set_critical_handler(recording_handler);
  write_host("elsewhere/disk/keep", "");
  dos::Diskette d;
  dos::diskette_format("1.44M", &d);
  ASSERT_EQ(dos::write_diskette(home + "elsewhere/disk", d), 0);
  struct Case {
    const char* target;
    bool ready;
  };
  const Case cases[] = {
      {"elsewhere/disk", false},
      {"elsewhere/../disk1", true},  // spelled another way, still a folder of the shelf
      {"disk1", true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(home + "B");
    std::filesystem::create_directory_symlink(home + c.target, home + "B");
    g_asked.clear();
    EXPECT_EQ(dos::mkdir("B:\\NEW") == 0, c.ready) << c.target;
    EXPECT_EQ(g_asked.size(), c.ready ? 0u : 1u) << c.target;
    if (!c.ready && !g_asked.empty()) {
      EXPECT_EQ(g_asked[0].second, dos::kErrNotReady) << c.target;
    }
    dos::rmdir("B:\\NEW");
  }
  EXPECT_FALSE(host_exists("elsewhere/disk/new"));
}

TEST_F(MediaTest, EveryServiceMeetsTheEmptySlot) {
  dos::set_critical_handler(recording_handler);
  std::string host;
  dos::FileStat st;
  dos::dfree df;
  const int results[] = {
      dos::open("B:\\X.TXT", O_RDONLY), dos::creat("B:\\X.TXT"), dos::stat("B:\\X.TXT", &st),
      dos::chdir("B:\\"),               dos::mkdir("B:\\D"),     dos::rmdir("B:\\D"),
      dos::remove("B:\\X"),             dos::rename("B:\\X", "B:\\Y"), dos::getdfree(2, &df),
      dos::host_path("B:\\X", &host),
  };
  for (int r : results) EXPECT_EQ(r, -1);
  EXPECT_EQ(g_asked.size(), std::size(results)) << "each asked the handler once";
  for (const auto& [deverr, errval] : g_asked) EXPECT_EQ(errval, dos::kErrNotReady);
}

TEST_F(MediaTest, WriteProtectedDiskette) {
  write_host("disk1/keep.txt", "k");
  set_protected(true);
  dos::set_critical_handler(recording_handler);
  EXPECT_EQ(dos_write_file("A:\\NEW.TXT", "x"), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(dos::remove("A:\\KEEP.TXT"), -1);
  EXPECT_EQ(errno, EROFS);
  ASSERT_EQ(g_asked.size(), 2u);
  EXPECT_EQ(g_asked[0].first & 0x01FF, 0x0100) << "drive A:, a write";
  EXPECT_EQ(g_asked[0].second, dos::kErrWriteProtect);
  // Reading a protected diskette is fine.
  dos::ffblk ff;
  EXPECT_EQ(dos::findfirst("A:\\*.*", &ff, 0), 0);
  EXPECT_EQ(g_asked.size(), 2u);
  // Retry after the tab was moved.
  g_answer = dos::kRetry;
  g_on_retry = [&] { set_protected(false); };
  EXPECT_EQ(dos_write_file("A:\\NEW.TXT", "x"), 1);
  EXPECT_EQ(g_asked.size(), 3u);
  EXPECT_TRUE(host_exists("disk1/new.txt"));
}

TEST_F(MediaTest, WithoutHandlerErrorsAreIgnored) {
  set_protected(true);
  EXPECT_EQ(dos_write_file("A:\\NEW.TXT", "x"), -1);
  EXPECT_EQ(errno, EROFS);
  dos::FileStat st;
  EXPECT_EQ(dos::stat("B:\\", &st), -1);
  EXPECT_EQ(errno, ENOMEDIUM);
}

TEST_F(MediaTest, HostFaultOnFloppyIsReadOrWriteFault) {
  dos::set_critical_handler(recording_handler);
  int h = dos::creat("A:\\DATA.BIN");
  ASSERT_GE(h, 0);
  hostio::fail_call(hostio::kWrite, 1, EIO);
  g_answer = dos::kRetry;
  EXPECT_EQ(dos::write(h, "abcd", 4), 4) << "the retry succeeds";
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].second, dos::kErrWriteFault);
  EXPECT_EQ(g_asked[0].first & 0xFF, 0);
  dos::close(h);
  g_asked.clear();
  g_answer = dos::kIgnore;
  h = dos::open("A:\\DATA.BIN", O_RDONLY);
  hostio::fail_call(hostio::kRead, 1, EIO, true);
  char buf[4];
  EXPECT_EQ(dos::read(h, buf, 4), -1);
  EXPECT_EQ(errno, EIO);
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].second, dos::kErrReadFault);
  hostio::reset();
  dos::close(h);
  // On a fixed drive the same fault is a plain error, no handler.
  g_asked.clear();
  h = dos::creat("C:\\DATA.BIN");
  hostio::fail_call(hostio::kWrite, 1, EIO);
  EXPECT_EQ(dos::write(h, "abcd", 4), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(g_asked.empty());
  dos::close(h);
}

// DOS writes a file's buffers to the medium when it is closed: a caller that closes the
// copy and then removes the original must find the copy on the medium, or hear why not.
TEST_F(MediaTest, ClosingAWrittenFileReachesTheMedium) {
  dos::set_critical_handler(recording_handler);
  struct Case {
    bool write;        // the handle wrote something
    int fsync_fault;   // planted on the close's fsync (0 none)
    int answer;        // the handler's answer
    int close_result;
    unsigned fsyncs;   // fsync calls the close made
    size_t asked;
  };
  const Case cases[] = {
      {false, 0, dos::kIgnore, 0, 0, 0},
      {true, 0, dos::kIgnore, 0, 2, 0},       // the file and its folder
      {true, EIO, dos::kIgnore, -1, 1, 1},    // a write fault, ignored: close fails
      {true, EIO, dos::kRetry, -1, 1, 1},     // retried: still fails (a second sync would
                                              // return 0 over the bytes the first one lost)
  };
  for (const auto& c : cases) {
    g_asked.clear();
    g_answer = c.answer;
    int h = dos::open("A:\\COPY.BIN", O_RDWR | O_CREAT);
    ASSERT_GE(h, 0);
    if (c.write) {
      ASSERT_EQ(dos::write(h, "data", 4), 4);
    }
    unsigned before = hostio::count(hostio::kFsync);
    if (c.fsync_fault != 0) hostio::fail_call(hostio::kFsync, 1, c.fsync_fault);
    errno = 0;
    EXPECT_EQ(dos::close(h), c.close_result) << c.write << c.fsync_fault << c.answer;
    if (c.close_result != 0) {
      EXPECT_EQ(errno, EIO);
    }
    EXPECT_EQ(hostio::count(hostio::kFsync) - before, c.fsyncs) << c.write << c.fsync_fault << c.answer;
    ASSERT_EQ(g_asked.size(), c.asked);
    if (c.asked > 0) {
      EXPECT_EQ(g_asked[0].second, dos::kErrWriteFault);
      EXPECT_EQ(g_asked[0].first & 0x1FF, 0x100) << "drive A:, a write";
    }
    EXPECT_EQ(dos::close(h), -1) << "the handle is released either way";
    hostio::reset();
  }
  // A handle committed since its last write has nothing left to flush.
  int h = dos::creat("A:\\COPY.BIN");
  ASSERT_EQ(dos::write(h, "data", 4), 4);
  ASSERT_EQ(dos::commit(h), 0);
  unsigned before = hostio::count(hostio::kFsync);
  EXPECT_EQ(dos::close(h), 0);
  EXPECT_EQ(hostio::count(hostio::kFsync), before);
}

TEST_F(MediaTest, AnotherDisketteUnderAnOpenFileIsAnInvalidDiskChange) {
  dos::set_critical_handler(recording_handler);
  int h = dos::creat("A:\\001.001");
  ASSERT_GE(h, 0);
  auto swap_to = [&](const char* disk) {
    std::filesystem::remove(home + "A");
    std::filesystem::create_directory_symlink(home + disk, home + "A");
  };
  std::filesystem::copy(home + "disk1", home + "disk2");
  swap_to("disk2");
  EXPECT_EQ(dos::write(h, "x", 1), -1);
  EXPECT_EQ(errno, EIO);
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].second, dos::kErrDiskChange);
  g_answer = dos::kRetry;
  g_on_retry = [&] { swap_to("disk1"); };
  EXPECT_EQ(dos::write(h, "x", 1), 1) << "the right diskette is back";
  EXPECT_EQ(g_asked.size(), 2u);
  dos::close(h);
  EXPECT_EQ(read_host("disk1/001.001"), "x");
}

// Writing to an unchanged diskette costs a status of its slot and one of its descriptor a
// call (no open, no read); a descriptor replaced (the tab moved by `floppy protect`) or
// edited in place is seen at the very next write.
TEST_F(MediaTest, AnUnchangedDisketteIsTwoStatusesACallAndAChangedOneIsSeenAtTheNextWrite) {
  dos::set_critical_handler(recording_handler);
  const std::string descriptor = home + "disk1/" + dos::kDescriptorName;
  struct Change {
    const char* how;
    std::function<void(bool)> protect;
  } changes[] = {
      {"replaced", [&](bool on) { set_protected(on); }},
      {"edited in place",
       [&](bool on) {
         std::ofstream(descriptor, std::ios::trunc) << "format 1.44M\nprotected " << (on ? "yes" : "no") << "\n";
       }},
  };
  for (const Change& c : changes) {
    g_asked.clear();
    int h = dos::creat("A:\\001.001");
    ASSERT_GE(h, 0) << c.how;
    ASSERT_EQ(dos::write(h, "x", 1), 1) << c.how;
    hostio::reset();
    const int calls = 50;
    for (int i = 0; i < calls; ++i) ASSERT_EQ(dos::write(h, "x", 1), 1) << c.how;
    EXPECT_EQ(hostio::count(hostio::kOpen), 0u) << c.how;
    EXPECT_EQ(hostio::count(hostio::kRead), 0u) << c.how;
    EXPECT_LE(hostio::count(hostio::kStat) + hostio::count(hostio::kLstat), 2u * calls) << c.how;
    c.protect(true);
    EXPECT_EQ(dos::write(h, "x", 1), -1) << c.how;
    ASSERT_EQ(g_asked.size(), 1u) << c.how;
    EXPECT_EQ(g_asked[0].second, dos::kErrWriteProtect) << c.how;
    c.protect(false);
    EXPECT_EQ(dos::write(h, "x", 1), 1) << c.how;
    dos::close(h);
    EXPECT_EQ(read_host("disk1/001.001"), std::string(calls + 2, 'x')) << c.how;
    ASSERT_EQ(dos::remove("A:\\001.001"), 0);
  }
  // The same diskette, descriptor and all, moved out of the shelf and linked to there.
  g_asked.clear();
  ASSERT_EQ(dos_write_file("A:\\KNOWN.TXT", "k"), 1);
  std::filesystem::create_directories(home + "elsewhere");
  std::filesystem::rename(home + "disk1", home + "elsewhere/disk1");
  std::filesystem::remove(home + "A");
  std::filesystem::create_directory_symlink(home + "elsewhere/disk1", home + "A");
  EXPECT_EQ(dos_write_file("A:\\MORE.TXT", "m"), -1);
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].second, dos::kErrNotReady);
  EXPECT_FALSE(host_exists("elsewhere/disk1/more.txt"));
}

// A write to an unchanged diskette looks up no name (four statuses of held handles check
// the medium) and reads the file's length and position once each: a grouped run's write
// once cost two statuses by path, three of the file and two seeks.
TEST_F(MediaTest, AWriteToAnUnchangedDisketteLooksUpNoNameAndAsksTheFileOnce) {
  ASSERT_EQ(dos::defer_commits(true), 0);
  int h = dos::creat("A:\\001.001");
  ASSERT_GE(h, 0);
  ASSERT_EQ(dos::write(h, "x", 1), 1);
  hostio::reset();
  const unsigned calls = 40;
  std::string block(700, 'b');
  for (unsigned i = 0; i < calls; ++i) ASSERT_EQ(dos::write(h, block.data(), 700), 700);
  EXPECT_EQ(hostio::count(hostio::kOpen), 0u);
  EXPECT_EQ(hostio::count(hostio::kStat) + hostio::count(hostio::kLstat), 0u);
  EXPECT_LE(hostio::count(hostio::kLseek), calls);
  EXPECT_LE(hostio::count(hostio::kFstat), 5 * calls);
  EXPECT_LE(hostio::count(hostio::kStat) + hostio::count(hostio::kLstat) + hostio::count(hostio::kFstat) +
                hostio::count(hostio::kLseek),
            6 * calls);
  // Another entry in the slot's folder, or on the diskette, has the path looked up once
  // more instead of a full check; after that the calls look up nothing again.
  for (const char* entry : {"other.txt", "A:\\SUB"}) {
    if (entry[1] == ':') ASSERT_EQ(dos::mkdir(entry), 0);
    else write_host(entry, "o");
    hostio::reset();
    ASSERT_EQ(dos::write(h, block.data(), 700), 700) << entry;
    EXPECT_EQ(hostio::count(hostio::kOpen), 0u) << entry;
    EXPECT_EQ(hostio::count(hostio::kStat) + hostio::count(hostio::kLstat), 2u) << entry;
    hostio::reset();
    ASSERT_EQ(dos::write(h, block.data(), 700), 700) << entry;
    EXPECT_EQ(hostio::count(hostio::kStat) + hostio::count(hostio::kLstat), 0u) << entry;
  }
  // The lengths known without asking keep the diskette's count right.
  dos::dfree df{};
  ASSERT_EQ(dos::getdfree(1, &df), 0);
  unsigned long used = (1 + 700ul * (calls + 4) + 511) / 512 + 1;  // and SUB
  EXPECT_EQ(df.df_avail, df.df_total - used);
  ASSERT_EQ(dos::close(h), 0);
  ASSERT_EQ(dos::defer_commits(false), 0);
  EXPECT_EQ(read_host("disk1/001.001").size(), 1 + 700u * (calls + 4));
}

// The checks between full ones hold the slot's folder, the diskette's folder and its
// descriptor by handle: each of them renamed, moved or removed is still seen at the next
// write, as a path would have shown it. The slot lies in a folder of its own here, so each
// change reaches one of the folders held.
TEST_F(MediaTest, AHeldFolderRenamedOrRemovedIsSeenAtTheNextWrite) {
  dos::set_critical_handler(recording_handler);
  std::filesystem::create_directories(home + "slots");
  std::filesystem::create_directory_symlink(home + "disk1", home + "slots/B");
  ASSERT_EQ(dos::define_drive('B', home + "slots/B", true), 0);
  struct Change {
    const char* how;
    int code;  // the critical error the next write meets
    std::function<void()> change, undo;
  } changes[] = {
      // Another diskette's link renamed over the slot, the slot's folder left as it was.
      {"the slot linked anew", dos::kErrDiskChange,
       [&] {
         std::filesystem::create_directories(home + "disk2");
         std::filesystem::copy_file(home + "disk1/.diskette", home + "disk2/.diskette");
         std::filesystem::create_directory_symlink(home + "disk2", home + "slots/next");
         std::filesystem::rename(home + "slots/next", home + "slots/B");
       },
       [&] {
         std::filesystem::create_directory_symlink(home + "disk1", home + "slots/next");
         std::filesystem::rename(home + "slots/next", home + "slots/B");
       }},
      {"the slot's folder renamed", dos::kErrNotReady,
       [&] { std::filesystem::rename(home + "slots", home + "slots.old"); },
       [&] { std::filesystem::rename(home + "slots.old", home + "slots"); }},
      // Another diskette under the name the slot leads to, the slot itself untouched.
      {"the diskette's folder renamed", dos::kErrDiskChange,
       [&] {
         std::filesystem::rename(home + "disk1", home + "disk1.old");
         std::filesystem::create_directories(home + "disk1");
         std::filesystem::copy_file(home + "disk1.old/.diskette", home + "disk1/.diskette");
       },
       [&] {
         std::filesystem::remove_all(home + "disk1");
         std::filesystem::rename(home + "disk1.old", home + "disk1");
       }},
      {"the diskette's folder removed", dos::kErrNotReady,
       [&] { std::filesystem::remove_all(home + "disk1"); },
       [&] {
         std::filesystem::create_directories(home + "disk1");
         dos::Diskette d;
         dos::diskette_format("1.44M", &d);
         dos::write_diskette(home + "disk1", d);
       }},
  };
  for (const Change& c : changes) {
    g_asked.clear();
    g_answer = dos::kIgnore;
    int h = dos::creat("B:\\001.001");
    ASSERT_GE(h, 0) << c.how;
    ASSERT_EQ(dos::write(h, "x", 1), 1) << c.how;
    ASSERT_EQ(dos::write(h, "x", 1), 1) << c.how;
    c.change();
    EXPECT_EQ(dos::write(h, "y", 1), -1) << c.how;
    ASSERT_EQ(g_asked.size(), 1u) << c.how;
    EXPECT_EQ(g_asked[0].second, c.code) << c.how;
    c.undo();
    dos::close(h);
    if (host_exists("disk1/001.001")) {
      EXPECT_EQ(read_host("disk1/001.001"), "xx") << c.how;
      ASSERT_EQ(dos::remove("B:\\001.001"), 0) << c.how;
    }
  }
}

// A slot whose folder lies further down: a folder on the way to it renamed and the path
// made again with another diskette in its slot. The check between full ones cannot see
// that (it holds the folders, not the path), but a file opened through the path is held
// to the diskette the check found: the check is made again by path, and the diskette
// now there is the one whose tab counts.
TEST_F(MediaTest, AFolderAboveTheSlotReplacedIsCheckedAgainWhenAFileIsOpened) {
  dos::set_critical_handler(recording_handler);
  std::filesystem::create_directories(home + "deep/sub");
  std::filesystem::create_directory_symlink(home + "disk1", home + "deep/sub/B");
  ASSERT_EQ(dos::define_drive('B', home + "deep/sub/B", true), 0);
  ASSERT_EQ(dos_write_file("B:\\FIRST.TXT", "1"), 1);
  ASSERT_EQ(dos_write_file("B:\\SECOND.TXT", "2"), 1);
  std::filesystem::create_directories(home + "disk2");
  dos::Diskette d;
  dos::diskette_format("1.44M", &d);
  d.write_protected = true;
  ASSERT_EQ(dos::write_diskette(home + "disk2", d), 0);
  std::filesystem::rename(home + "deep", home + "deep.old");
  std::filesystem::create_directories(home + "deep/sub");
  std::filesystem::create_directory_symlink(home + "disk2", home + "deep/sub/B");
  EXPECT_EQ(dos::creat("B:\\THIRD.TXT"), -1);
  EXPECT_EQ(errno, EROFS);
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].second, dos::kErrWriteProtect);
  EXPECT_FALSE(host_exists("disk2/third.txt"));
  EXPECT_FALSE(host_exists("disk1/third.txt"));
}

// A floppy drive's current directory belongs to the diskette it was chosen on: another
// diskette in the drive starts at its root, so a search or a create by a bare name reaches
// the new diskette's root and not a folder left over from the old one.
TEST_F(MediaTest, AnotherDisketteStartsAtTheRoot) {
  write_host("disk1/sub/old.txt", "o");
  std::filesystem::create_directories(home + "disk2");
  std::filesystem::copy_file(home + "disk1/.diskette", home + "disk2/.diskette");
  write_host("disk2/sub/keep.txt", "k");
  write_host("disk2/root.txt", "r");
  auto swap_to = [&](const char* disk) {
    std::filesystem::remove(home + "A");
    std::filesystem::create_directory_symlink(home + disk, home + "A");
  };
  ASSERT_EQ(dos::chdir("A:\\SUB"), 0);
  char dir[dos::kMaxCurDir];
  ASSERT_EQ(dos::getcurdir(1, dir), 0);
  EXPECT_STREQ(dir, "SUB") << "the same diskette keeps its directory";
  swap_to("disk2");
  dos::ffblk ff{};
  ASSERT_EQ(dos::findfirst("A:*.*", &ff, 0x37), 0);
  EXPECT_STREQ(ff.ff_name, "ROOT.TXT");
  ASSERT_EQ(dos::getcurdir(1, dir), 0);
  EXPECT_STREQ(dir, "");
  dos::setdisk(0);
  char cwd[80];
  ASSERT_NE(dos::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STREQ(cwd, "A:\\");
  int h = dos::creat("001.002");
  ASSERT_GE(h, 0);
  dos::close(h);
  EXPECT_TRUE(host_exists("disk2/001.002"));
  swap_to("disk1");
  ASSERT_EQ(dos::getcurdir(1, dir), 0);
  EXPECT_STREQ(dir, "") << "the old diskette back starts at its root too";
  dos::setdisk(2);
}

TEST_F(MediaTest, AbortEndsTheProcess) {
  dos::set_critical_handler([](int, int) { return dos::kAbort; });
  dos::FileStat st;
  EXPECT_EXIT(dos::stat("B:\\", &st), ::testing::ExitedWithCode(dos::kCriticalAbortStatus), "");
}

TEST_F(MediaTest, CorruptDescriptorIsUnknownMedia) {
  write_host("disk1/.diskette", "format 9.99M\n");
  dos::set_critical_handler(recording_handler);
  dos::FileStat st;
  EXPECT_EQ(dos::stat("A:\\", &st), -1);
  EXPECT_EQ(errno, EMEDIUMTYPE);
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].second, dos::kErrUnknownMedia);
}

TEST_F(MediaTest, DescriptorParser) {
  struct Case {
    const char* text;
    int ok;
    uint32_t clusters, cluster;
    bool protect;
  };
  const Case cases[] = {
      {"format 1.44M\n", 1, 2847, 512, false},
      {"# c\nformat 720K\nprotected yes\n", 1, 1423, 512, true},
      {"clusters 100\ncluster 1024\n", 1, 100, 1024, false},
      {"format 360K\r\nclusters 708\r\ncluster 512\r\n", 1, 708, 512, false},
      // Figures that contradict the format named.
      {"format 360K\nclusters 10\n", 0, 0, 0, false},
      {"format 1.44M\nclusters 65535\ncluster 32768\n", 0, 0, 0, false},
      {"clusters 2847\ncluster 1024\nformat 1.44M\n", 0, 0, 0, false},
      {"", 0, 0, 0, false},
      {"format 2.88M\n", 0, 0, 0, false},
      {"clusters 70000\ncluster 512\n", 0, 0, 0, false},
      {"clusters 10\ncluster 1000\n", 0, 0, 0, false},
      {"format 1.44M\nprotected maybe\n", 0, 0, 0, false},
      {"format 1.44M\ncolour blue\n", 0, 0, 0, false},
      {"clusters -1\ncluster 512\n", 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    dos::Diskette d;
    std::string why;
    ASSERT_EQ(dos::parse_diskette(c.text, &d, &why), c.ok) << c.text << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(d.clusters, c.clusters) << c.text;
    EXPECT_EQ(d.cluster, c.cluster) << c.text;
    EXPECT_EQ(d.write_protected, c.protect) << c.text;
    dos::Diskette again;
    EXPECT_EQ(dos::parse_diskette(dos::format_diskette(d), &again, &why), 1) << "round trip";
  }
}

TEST_F(MediaTest, DriveTable) {
  struct Case {
    const char* text;
    int clean;
    const char* message_part;  // in init_message()
  };
  const Case cases[] = {
      {"C: C\nA: A floppy\n", 1, ""},
      {"# drives\nC:  \"my files\"   # the hard disk\n", 1, ""},
      {"C: C\nQQ /y\n", 0, "kestrane.drv line 2: expected a drive letter"},
      {"C:\n", 0, "line 1: no folder given"},
      {"C: /x extra\n", 0, "line 1: unexpected \"extra\""},
      {"C: /x\nc: /y\n", 0, "line 2: drive C: is defined twice"},
      {"D: \"/unterminated\n", 0, "line 1: unterminated quote"},
      {"# nothing\n", 0, "no drive defined"},
  };
  for (const auto& c : cases) {
    write_host("kestrane.drv", c.text);
    EXPECT_EQ(dos::init(home), c.clean) << c.text;
    EXPECT_NE(dos::init_message().find(c.message_part), std::string::npos)
        << c.text << " gave: " << dos::init_message();
    if (c.clean) {
      EXPECT_TRUE(dos::init_message().empty()) << c.text;
    }
  }
  write_host("kestrane.drv", "C: C\nQQ /y\nD: /data floppy\n");
  dos::init(home);
  EXPECT_EQ(dos::drive_folder(2), home + "C") << "relative folders lie in the home";
  EXPECT_TRUE(dos::drive_is_floppy(3)) << "lines after a bad one still count";
  EXPECT_FALSE(dos::drive_defined(0));
  write_host("kestrane.drv", "C:  \"my files\"\n");
  dos::init(home);
  EXPECT_EQ(dos::drive_folder(2), home + "my files");
  std::filesystem::remove(home + "kestrane.drv");
  EXPECT_EQ(dos::init(home), 1);
  EXPECT_EQ(dos::drive_folder(0), home + "A");
  EXPECT_TRUE(dos::drive_is_floppy(1));
  EXPECT_FALSE(dos::drive_is_floppy(2));
  EXPECT_EQ(dos::getdisk(), 2);
}

TEST(ProgramHomeTest, EnvironmentFirstThenTheExecutable) {
  setenv("KESTRANE_HOME", "/some/where", 1);
  EXPECT_EQ(dos::program_home(), "/some/where/");
  unsetenv("KESTRANE_HOME");
  std::string home = dos::program_home();
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(home.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(home + "dos_tests")) << home;
}

}  // namespace
