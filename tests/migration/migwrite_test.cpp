// Writing a file to migration disks: the exact extents, headers and free space of the
// design's cases, read back by the independent reader; the refusals; read-after-write with
// a medium that returns wrong bytes; and the host I/O fault seam failing every write,
// commit, read and close of a three-extent file in turn.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "direct_probe.h"
#include "migration/layout.h"
#include "migration/mig_fixture.h"
#include "migration/reader.h"

// The medium returning wrong bytes: reads of a file whose host path ends with
// g_corrupt_suffix come back changed, g_corrupt_reads times: a read's first byte, every
// byte of a pread (a direct read fetches whole blocks around the bytes asked for).
namespace {
int g_corrupt_reads = 0;
std::string g_corrupt_suffix;

bool reads_wrong(int fd) {
  if (g_corrupt_reads <= 0) return false;
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t t = readlink(link, target, sizeof target - 1);
  if (t <= 0) return false;
  std::string path(target, static_cast<size_t>(t));
  if (path.size() < g_corrupt_suffix.size() ||
      path.compare(path.size() - g_corrupt_suffix.size(), std::string::npos, g_corrupt_suffix) != 0)
    return false;
  --g_corrupt_reads;
  return true;
}
}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  using Fn = ssize_t (*)(int, void*, size_t);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "read"));
  ssize_t r = real(fd, buf, n);
  if (r > 0 && reads_wrong(fd)) static_cast<uint8_t*>(buf)[0] ^= 0x5A;
  return r;
}

// What reaches the image of disk 1 (a host path ending with "/001.001") while g_watch is
// set: its write and fdatasync calls, and the ranges of its fadvise and sync_file_range calls.
namespace {
struct HostRange {
  long long offset, length;
  int how;  // the advice, or the sync flags
  bool operator==(const HostRange&) const = default;
};
bool g_watch = false;
int g_image_writes = 0, g_image_datasyncs = 0;
std::vector<HostRange> g_image_drops, g_image_syncs, g_image_preads;

bool is_image(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t t = readlink(link, target, sizeof target - 1);
  static const std::string suffix = "/001.001";
  return t >= static_cast<ssize_t>(suffix.size()) &&
         std::string(target, static_cast<size_t>(t)).compare(static_cast<size_t>(t) - suffix.size(), suffix.size(),
                                                            suffix) == 0;
}
}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  using Fn = ssize_t (*)(int, const void*, size_t);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "write"));
  if (g_watch && is_image(fd)) ++g_image_writes;
  return real(fd, buf, n);
}

extern "C" int fdatasync(int fd) {
  using Fn = int (*)(int);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fdatasync"));
  if (g_watch && is_image(fd)) ++g_image_datasyncs;
  return real(fd);
}

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
  using Fn = ssize_t (*)(int, void*, size_t, off_t);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pread"));
  if (g_watch && is_image(fd)) g_image_preads.push_back({offset, static_cast<long long>(n), 0});
  ssize_t r = real(fd, buf, n, offset);
  if (r > 0 && reads_wrong(fd))
    for (ssize_t i = 0; i < r; ++i) static_cast<uint8_t*>(buf)[i] ^= 0x5A;
  return r;
}

extern "C" int posix_fadvise(int fd, off_t offset, off_t length, int advice) {
  using Fn = int (*)(int, off_t, off_t, int);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "posix_fadvise"));
  if (g_watch && is_image(fd)) g_image_drops.push_back({offset, length, advice});
  return real(fd, offset, length, advice);
}

extern "C" int sync_file_range(int fd, off_t offset, off_t length, unsigned flags) {
  using Fn = int (*)(int, off_t, off_t, unsigned);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "sync_file_range"));
  if (g_watch && is_image(fd)) g_image_syncs.push_back({offset, length, static_cast<int>(flags)});
  return real(fd, offset, length, flags);
}

namespace migtest {
namespace {

struct Write : MigTest {
  // The catalog's one file, read back from the diskettes.
  ReadBack read_only_file() {
    auto files = recorded();
    EXPECT_EQ(files.size(), 1u);
    if (files.size() != 1) return {"no file", ""};
    return read_back(files[0].file, files[0].extents, [this](const std::string& key) {
      return mig_file(std::atoi(key.c_str() + 4));
    });
  }
  char migrate(const char* dos_path) {
    new_run();
    current_catalog();
    return AddFileToMIGDisks(dos_path);
  }
  // The alignment of direct reads of a file in the home (0: the host reads none directly).
  long long direct_alignment() const {
    const hostio::DirectAlign a = direct_probe(home);
    return a.mem != 0 ? std::max<long long>({a.mem, a.offset, sysconf(_SC_PAGESIZE)}) : 0;
  }
};

TEST_F(Write, AFirstFileOnANewDisketteHasTheDesignedExtentAndFreeSpace) {
  for (char raw : {0, 1}) {
    TearDown();
    SetUp();
    fReadAfterWrite = raw;
    std::string data = pattern(100000, 1);
    write_host("C/DOCS/REPORT.TXT", data);
    new_diskette("blank1");
    blanks = {"blank1"};
    eject();
    lHoldTaggedBytes = 0;  // a run without a total: the meter must not divide by it
    const bool direct = direct_alignment() != 0;
    hostio::reset();
    ASSERT_EQ(migrate("C:\\DOCS\\REPORT.TXT"), 1) << testing::PrintToString(seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"blank"}));
    // Read back from the medium only when asked: past the cache through one descriptor
    // for it where the host reads directly, else with the extent's cached pages dropped.
    EXPECT_EQ(hostio::count(hostio::kOpenDirect), raw && direct ? 1u : 0u);
    EXPECT_EQ(hostio::count(hostio::kFadvise), raw && !direct ? 1u : 0u);
    EXPECT_EQ(headless::text(10, 20, 2), "0 ");  // tagged bytes still to go, never negative
    auto files = recorded();
    ASSERT_EQ(files.size(), 1u);
    const rCatFileType& f = files[0].file;
    EXPECT_STREQ(f.acFileName, "REPORT.TXT");
    EXPECT_STREQ(f.acOrgPath, "C:\\DOCS\\");
    EXPECT_EQ(+f.lFileSize, 100000);
    EXPECT_EQ(+f.iNumOfDisks, 1);
    EXPECT_EQ(+f.iStartingDisk, 1);
    EXPECT_EQ(+f.CRC32, crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    ASSERT_EQ(files[0].extents.size(), 1u);
    EXPECT_STREQ(files[0].extents[0].acDiskKey, "001-001");
    EXPECT_EQ(+files[0].extents[0].lStartPos, 30);
    EXPECT_EQ(+files[0].extents[0].lEndPos, 100114);
    EXPECT_EQ(free_of(1), (std::vector<Span>{{100115, 1357549}}));
    EXPECT_EQ(fs::file_size(mig_file(1)), 1457664u);
    ReadBack back = read_only_file();
    EXPECT_EQ(back.error, "");
    EXPECT_EQ(back.data, data);
    EXPECT_EQ(+rCatalog.uNumOfDisks, 1);
    EXPECT_EQ(+rCatalog.lTotalCatBytes, 100000u);
    EXPECT_STREQ(acDiskKeyLoaded, "001-001");
    expect_sound_now();
  }
}

TEST_F(Write, ExactFitStubAndContinuationOnTheSameDiskette) {
  struct Case {
    const char* what;
    std::vector<Span> free;
    std::vector<std::pair<int32_t, int32_t>> extents;
    std::vector<Span> after;
  } cases[] = {
      // 75 + 1000 + 10 bytes: the free extent is taken whole.
      {"exact fit", {{30, 1085}, {5000, 5000}}, {{30, 1114}}, {{5000, 5000}}},
      // The data fits but not its 10 closing bytes: 50 bytes stay free, the rest (55 bytes)
      // goes to the next free extent of the same diskette.
      {"stub", {{30, 1080}, {5000, 5000}}, {{30, 1059}, {5000, 5075}}, {{1060, 50}, {5076, 4924}}},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    prepare_disk("d1", 1, c.free);
    std::strcpy(acDiskKeyLoaded, "001-001");  // known to be in the drive
    std::string data = pattern(1000, 2);
    write_host("C/DOCS/REPORT.TXT", data);
    ASSERT_EQ(migrate("C:\\DOCS\\REPORT.TXT"), 1) << c.what;
    EXPECT_TRUE(seen.empty()) << c.what << testing::PrintToString(seen);  // no disk prompt
    auto files = recorded();
    ASSERT_EQ(files.size(), 1u);
    std::vector<std::pair<int32_t, int32_t>> got;
    for (const auto& e : files[0].extents) got.emplace_back(e.lStartPos, e.lEndPos);
    EXPECT_EQ(got, c.extents) << c.what;
    EXPECT_EQ(+files[0].file.iNumOfDisks, 1) << c.what;
    EXPECT_EQ(free_of(1), c.after) << c.what;
    ReadBack back = read_only_file();
    EXPECT_EQ(back.error, "") << c.what;
    EXPECT_EQ(back.data, data) << c.what;
  }
}

TEST_F(Write, AFileLargerThanTheFreeSpaceContinuesOnANewDiskette) {
  prepare_disk("d1", 1, {{30, 5000}});
  prepare_disk("d2", 2, {{30, 2000}});
  new_diskette("blank3");
  blanks = {"blank3"};
  insert("d1");
  acDiskKeyLoaded[0] = '\0';
  std::string data = pattern(20000, 3);
  write_host("C/BIG.DAT", data);
  ASSERT_EQ(migrate("C:\\BIG.DAT"), 1) << testing::PrintToString(seen);
  // Disk 1, already in the drive, is taken without a question.
  EXPECT_EQ(seen, (std::vector<std::string>{"disk 2", "blank"}));
  auto files = recorded();
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(files[0].extents.size(), 3u);
  EXPECT_STREQ(files[0].extents[2].acDiskKey, "001-003");
  EXPECT_EQ(+files[0].file.iNumOfDisks, 3);
  EXPECT_EQ(+files[0].file.iStartingDisk, 1);
  EXPECT_TRUE(free_of(1).empty());
  EXPECT_TRUE(free_of(2).empty());
  EXPECT_EQ(+rCatalog.uNumOfDisks, 3);
  // The reader checks each trailer's next disk against the extent that follows: 2, 3, 0.
  ReadBack back = read_only_file();
  EXPECT_EQ(back.error, "");
  EXPECT_EQ(back.data, data);
}

TEST_F(Write, AnEmptyFileIsRecordedWithNoExtentAndNoDisketteAskedFor) {
  write_host("C/EMPTY.TXT", "");
  eject();
  ASSERT_EQ(migrate("C:\\EMPTY.TXT"), 1);
  EXPECT_TRUE(seen.empty());
  auto files = recorded();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].extents.empty());
  EXPECT_EQ(+files[0].file.CRC32, 0u);
  EXPECT_EQ(+files[0].file.iNumOfDisks, 0);
  EXPECT_EQ(+files[0].file.iStartingDisk, 0);
  EXPECT_EQ(+rCatalog.uNumOfDisks, 0);
}

TEST_F(Write, TheDescriptionIsAskedForAndStoredWithZerosAfterIt) {
  prepare_disk("d1", 1);
  write_host("C/A.B", "abc");
  fAskForDesc = 1;
  answer = [] {
    if (!on_screen("Description Prompt")) return false;
    headless::type("Quarterly  ");
    headless::key(key::Enter);
    return true;
  };
  ASSERT_EQ(migrate("C:\\A.B"), 1);
  auto files = recorded();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::string(files[0].file.acFileDescription, 41), std::string("Quarterly") + std::string(32, '\0'));
  EXPECT_EQ(read_only_file().error, "");  // the header holds the same 41 bytes
}

TEST_F(Write, ReadAfterWriteRewritesAChunkUpToThreeTimes) {
  for (int wrong : {2, 3}) {
    TearDown();
    SetUp();
    prepare_disk("d1", 1);
    std::strcpy(acDiskKeyLoaded, "001-001");
    fReadAfterWrite = 1;
    std::string data = pattern(70000, 4);  // three chunks of the design's 32 KB
    write_host("C/R.DAT", data);
    auto before = free_of(1);
    g_corrupt_suffix = "/001.001";
    g_corrupt_reads = wrong;
    char ok = migrate("C:\\R.DAT");
    g_corrupt_reads = 0;
    if (wrong == 2) {
      ASSERT_EQ(ok, 1) << testing::PrintToString(seen);
      EXPECT_TRUE(seen.empty());
      EXPECT_EQ(read_only_file().data, data);
      EXPECT_EQ(lMigratedBytes, 70000);  // the rewrites count once
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_TRUE(saw("Three attempts"));
      EXPECT_TRUE(recorded().empty());
      EXPECT_TRUE(free_of(1).empty());  // the diskette is no longer offered
    }
  }
}

// A small file goes to the image in one write (header, end position, data and trailer),
// and its read-after-write waits for the pages of its data only, instead of syncing the
// whole image (the durability still comes from the commit), then reads exactly those
// pages from the medium: directly where the host can, with no page dropped; where it
// cannot (no alignment known, no direct descriptor), by dropping them and reading again.
TEST_F(Write, ASmallFileIsOneWriteAndItsReadBackTouchesOnlyItsPages) {
  struct Mode {
    const char* what;
    bool raw;
    hostio::Call fault;  // kCallCount: none
  } modes[] = {{"no read-after-write", false, hostio::kCallCount},
               {"direct", true, hostio::kCallCount},
               {"statx fails", true, hostio::kStatx},
               {"no direct descriptor", true, hostio::kOpenDirect}};
  for (const Mode& mode : modes) {
    TearDown();
    SetUp();
    prepare_disk("d1", 1, {{100000, 20000}});
    std::strcpy(acDiskKeyLoaded, "001-001");
    fReadAfterWrite = mode.raw;
    std::string data = pattern(3000, 6);
    write_host("C/S.DAT", data);
    const long long align = direct_alignment();
    const bool direct = mode.raw && mode.fault == hostio::kCallCount;
    if (direct && align == 0) {
      ADD_FAILURE() << "the host reads no file here directly: the direct path is not tried";
      continue;
    }
    hostio::reset();
    if (mode.fault != hostio::kCallCount) hostio::fail_call(mode.fault, 1, EINVAL, true);
    g_image_writes = g_image_datasyncs = 0;
    g_image_drops.clear();
    g_image_syncs.clear();
    g_image_preads.clear();
    g_watch = true;
    char ok = migrate("C:\\S.DAT");
    g_watch = false;
    const unsigned direct_opens = hostio::count(hostio::kOpenDirect);
    hostio::reset();
    ASSERT_EQ(ok, 1) << mode.what << testing::PrintToString(seen);
    EXPECT_EQ(g_image_writes, 1) << mode.what;
    ASSERT_EQ(read_only_file().data, data);
    auto files = recorded();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].extents.size(), 1u);
    const long long start = files[0].extents[0].lStartPos, end = files[0].extents[0].lEndPos;
    EXPECT_EQ(start, 100000);
    if (!mode.raw) {
      EXPECT_TRUE(g_image_drops.empty());
      EXPECT_TRUE(g_image_syncs.empty());
      EXPECT_TRUE(g_image_preads.empty());
      continue;
    }
    EXPECT_EQ(g_image_datasyncs, 0) << "no sync of the whole image";
    const long long data_from = start + migdisk::TrackingHeaderSize(files[0].file, true) + migdisk::kEndPosSize;
    const long long data_to = end + 1 - migdisk::kTrailerSize;
    const long long page = sysconf(_SC_PAGESIZE);
    const HostRange pages{data_from / page * page, (data_to + page - 1) / page * page - data_from / page * page, 0};
    ASSERT_EQ(g_image_syncs.size(), 1u) << mode.what;
    EXPECT_EQ(g_image_syncs[0], (HostRange{pages.offset, pages.length,
                                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                               SYNC_FILE_RANGE_WAIT_AFTER}))
        << mode.what;
    if (direct) {
      EXPECT_EQ(direct_opens, 1u);
      EXPECT_TRUE(g_image_drops.empty()) << "no page dropped";
      const HostRange blocks{data_from / align * align,
                             (data_to + align - 1) / align * align - data_from / align * align, 0};
      EXPECT_EQ(g_image_preads, std::vector<HostRange>{blocks}) << "the data's blocks, read once";
    } else {
      EXPECT_TRUE(g_image_preads.empty()) << mode.what;
      ASSERT_EQ(g_image_drops.size(), 1u) << mode.what;
      EXPECT_EQ(g_image_drops[0], (HostRange{pages.offset, pages.length, POSIX_FADV_DONTNEED})) << mode.what;
    }
  }
}

// A small file read back wrong is written again (each write waited for and dropped before
// the next read), three times at most.
TEST_F(Write, ASmallFileReadBackWrongIsRewritten) {
  for (int wrong : {1, 2, 3}) {
    TearDown();
    SetUp();
    prepare_disk("d1", 1);
    std::strcpy(acDiskKeyLoaded, "001-001");
    fReadAfterWrite = 1;
    std::string data = pattern(500, 7);
    write_host("C/T.DAT", data);
    hostio::reset();
    g_image_writes = g_image_datasyncs = 0;
    g_corrupt_suffix = "/001.001";
    g_corrupt_reads = wrong;
    g_watch = true;
    char ok = migrate("C:\\T.DAT");
    g_watch = false;
    g_corrupt_reads = 0;
    EXPECT_EQ(g_image_datasyncs, 0) << wrong;
    if (wrong < 3) {
      ASSERT_EQ(ok, 1) << wrong << testing::PrintToString(seen);
      EXPECT_EQ(g_image_writes, 1 + wrong);
      EXPECT_EQ(hostio::count(hostio::kSyncWait), 1u + static_cast<unsigned>(wrong));
      EXPECT_EQ(read_only_file().data, data);
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_TRUE(saw("Three attempts"));
      EXPECT_EQ(g_image_writes, 3);
      EXPECT_TRUE(recorded().empty());
      EXPECT_TRUE(free_of(1).empty());
    }
  }
}

// A writeback that failed is reported once: a Retry at the critical error must not pass the
// read-back of pages whose bytes never reached the medium. The file is given up.
int g_retries = 0;
int answer_retry_twice(int, int) { return ++g_retries <= 2 ? dos::kRetry : dos::kIgnore; }

TEST_F(Write, AFailedWritebackIsNotRetriedIntoSuccess) {
  prepare_disk("d1", 1);
  std::strcpy(acDiskKeyLoaded, "001-001");
  fReadAfterWrite = 1;
  write_host("C/U.DAT", pattern(700, 9));
  const auto before = free_of(1);
  hostio::reset();
  g_retries = 0;
  dos::set_critical_handler(answer_retry_twice);
  hostio::fail_call(hostio::kSyncWait, 1, EIO);
  char ok = migrate("C:\\U.DAT");
  dos::set_critical_handler(nullptr);
  hostio::reset();
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(g_retries, 3) << "asked again after each retry";
  EXPECT_TRUE(recorded().empty());
  EXPECT_EQ(free_of(1), before);
}

TEST_F(Write, Refusals) {
  struct Case {
    const char* what;
    std::function<void(Write&)> setup;
    const char* path;
    const char* message;
  } cases[] = {
      {"2^31 bytes",
       [](Write& t) {
         t.prepare_disk("d0", 1, {{30, 500}});
         t.write_host("C/HUGE.BIN", "");
         ASSERT_EQ(truncate((t.home + "C/HUGE.BIN").c_str(), 1LL << 31), 0);  // sparse
       },
       "C:\\HUGE.BIN", "Kestrane migrates files"},
      {"25th extent",
       [](Write& t) {
         std::vector<Span> free;
         for (int i = 0; i < 30; ++i) free.push_back({30 + i * 3000, 1000});
         t.prepare_disk("d1", 1, free);
         t.write_host("C/MANY.DAT", pattern(30000, 5));
       },
       "C:\\MANY.DAT", "more than 24 extents"},
      {"999 disks",
       [](Write& t) {
         t.prepare_disk("d0", 1, {{30, 500}});  // too small to be offered: a new disk is needed
         t.write_host("C/A.B", "abc");
         rCatalog.uNumOfDisks = 999;
         current_catalog();
         ASSERT_EQ(DbRecordUpdate("rCatalog", &rCatalog), 0);
       },
       "C:\\A.B", "999 disks"},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    c.setup(*this);
    auto before = free_of(1);
    unsigned disks = rCatalog.uNumOfDisks;
    hostio::reset();
    EXPECT_EQ(migrate(c.path), 0) << c.what;
    EXPECT_TRUE(saw(c.message)) << c.what << testing::PrintToString(seen);
    EXPECT_FALSE(saw("blank")) << c.what;
    EXPECT_TRUE(recorded().empty()) << c.what;
    EXPECT_EQ(free_of(1), before) << c.what;
    EXPECT_EQ(+rCatalog.uNumOfDisks, disks) << c.what;
    if (std::string(c.what) == "2^31 bytes") {
      EXPECT_EQ(hostio::count(hostio::kWrite), 0u);  // nothing of it was written
    }
    expect_sound_now();
  }
}

TEST_F(Write, AFailingSpaceMapUpdateAbortsTheFile) {
  prepare_disk("d1", 1);
  write_host("C/A.B", pattern(5000, 6));
  ASSERT_EQ(DbFlush(), 0);
  auto before = free_of(1);
  // Finding space only reads: the first engine write of the run is the map's update.
  hostio::reset();
  hostio::fail_call(hostio::kPwrite, 1, EIO);
  EXPECT_EQ(migrate("C:\\A.B"), 0);
  hostio::reset();
  EXPECT_TRUE(saw("DOS Error")) << testing::PrintToString(seen);
  EXPECT_TRUE(recorded().empty());
  EXPECT_EQ(free_of(1), before);
  expect_sound_now();
}

TEST_F(Write, ASourceThatChangesLengthWhileCopiedIsNotRecorded) {
  for (bool grow : {false, true}) {
    TearDown();
    SetUp();
    prepare_disk("d1", 1);
    write_host("C/LOG.TXT", pattern(100000, 7));
    auto before = free_of(1);
    eject();  // the source changes at the disk prompt, after its size was taken
    headless::set_poll_patience(1);  // the copy's key check becomes a step of the script
    bool changed = false;
    answer = [&, grow] {
      if (changed || on_screen("changed its length")) return false;
      changed = true;
      std::string file = home + "C/LOG.TXT";
      if (grow) {
        std::ofstream(file, std::ios::app) << "more";
      } else {
        EXPECT_EQ(truncate(file.c_str(), 40000), 0);
      }
      return true;
    };
    EXPECT_EQ(migrate("C:\\LOG.TXT"), 0) << grow;
    EXPECT_TRUE(saw("changed its length")) << grow << testing::PrintToString(seen);
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(free_of(1), before);
  }
}

TEST_F(Write, EscDuringTheCopyAsksAndGoesOnOrGivesUp) {
  for (bool give_up : {false, true}) {
    TearDown();
    SetUp();
    prepare_disk("d1", 1);
    std::strcpy(acDiskKeyLoaded, "001-001");
    std::string data = pattern(100000, 9);
    write_host("C/LOG.TXT", data);
    auto before = free_of(1);
    bool asked = false;
    answer = [&] {
      if (!on_screen("Abort this file migration ?")) return false;
      asked = true;
      headless::key(give_up ? 'Y' : 'N');
      return true;
    };
    headless::key(key::Esc);  // waiting when the first chunk is written
    EXPECT_EQ(migrate("C:\\LOG.TXT"), give_up ? 0 : 1);
    EXPECT_TRUE(asked);
    if (give_up) {
      EXPECT_TRUE(recorded().empty());
      EXPECT_EQ(free_of(1), before);
    } else {
      EXPECT_EQ(read_only_file().data, data);
    }
  }
}

// Every write, commit, read and close of a three-extent file (two extents on disk 1, one
// on disk 2) fails in turn, once or for good, from the first call of its kind to past the
// last one: never a crash, the catalog always sound, a failed file never recorded and its
// space always back, a file that went through (a retry at a prompt may get past a single
// fault) whole and readable.
TEST_F(Write, TheIOErrorLoop) {
  std::string data = pattern(10000, 8);
  auto fresh = [&] {
    TearDown();
    SetUp();
    prepare_disk("d1", 1, {{30, 3000}, {10000, 3000}});
    prepare_disk("d2", 2);
    fReadAfterWrite = 1;
    write_host("C/DATA/THREE.BIN", data);
    ASSERT_EQ(DbFlush(), 0);
  };
  fresh();
  const auto free1 = free_of(1), free2 = free_of(2);
  // The catalog's own reads (pread) fail once: a call of the engine that fails part way
  // is undone whole. Failing for good they would also fail the giving back of the space,
  // which then stays taken, as designed.
  struct Kind {
    hostio::Call call;
    const char* name;
    bool for_good = true;
  } kinds[] = {{hostio::kWrite, "write"}, {hostio::kFsync, "fsync"}, {hostio::kFdatasync, "fdatasync"},
               {hostio::kRead, "read"}, {hostio::kClose, "close"},
               {hostio::kSyncWait, "sync_wait"}, {hostio::kPread, "pread", false}};
  for (const Kind& k : kinds) {
    for (int err : {EIO, ENOSPC}) {
      for (bool sticky : {false, true}) {
        if (sticky && !k.for_good) continue;
        int failures = 0;
        bool last_ok = false;
        for (unsigned n = 1; n < 5000; ++n) {
          std::string what = std::string(k.name) + " " + std::to_string(n) + (err == EIO ? " EIO" : " ENOSPC") +
                             (sticky ? " for good" : " once");
          hostio::reset();
          hostio::fail_call(k.call, n, err, sticky);
          last_ok = migrate("C:\\DATA\\THREE.BIN") == 1;
          bool planted = hostio::count(k.call) >= n;
          hostio::reset();
          if (last_ok) {
            auto files = recorded();
            ASSERT_EQ(files.size(), 1u) << what;
            ASSERT_EQ(files[0].extents.size(), 3u) << what;
            ReadBack back = read_only_file();
            EXPECT_EQ(back.error, "") << what;
            EXPECT_EQ(back.data, data) << what;
            fresh();
          } else {
            ++failures;
            ASSERT_TRUE(recorded().empty()) << what;
            ASSERT_EQ(free_of(1), free1) << what;
            ASSERT_EQ(free_of(2), free2) << what;
            ASSERT_EQ(+rCatalog.uNumOfDisks, 2) << what;
            ASSERT_EQ(DbFlush(), 0) << what;
            std::vector<kdbcheck::Violation> vs;
            std::string e;
            ASSERT_EQ(kdbcheck::check(home, home + "kestrane.dbd", vs, e), kdbcheck::kSound) << what;
          }
          if (!planted) break;  // past the run's last call of this kind
        }
        EXPECT_TRUE(last_ok) << k.name << ": the run without a fault failed";
        EXPECT_GT(failures, 0) << k.name << ": no fault made the file fail";
      }
    }
  }
}

}  // namespace
}  // namespace migtest
