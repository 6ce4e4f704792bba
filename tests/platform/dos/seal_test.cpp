// No DOS path reaches outside its drive: links (to files, dangling, to folders mid-path)
// and FIFOs planted in a drive are refused or invisible to every service, also while they
// are swapped in and out; PATH search never finds a program in the DOS directory; every
// folder whose entries a change made is synced.
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "platform/dos/dos_fixture.h"

namespace {

namespace fs = std::filesystem;

// Gathers what spawned programs print. It outlives a single test, so SetUp empties it, and a test
// that spawns twice must clear it in between.
std::string g_output;
void collect(unsigned char c) { g_output += static_cast<char>(c); }

struct SealTest : DosTest {
  std::string outside;  // a folder beside the drives, never to be touched
  void SetUp() override {
    DosTest::SetUp();
    outside = home + "outside/";
    fs::create_directories(outside + "dir");
    // The secret is a program too: if anything ran it, "ran" would appear.
    write_host("outside/secret.txt", "#!/bin/sh\necho ran > " + home + "ran\n");
    fs::permissions(outside + "secret.txt", fs::perms::owner_all);
    write_host("outside/dir/secret.txt", "inner");
    write_host("C/real.txt", "real");
    g_output.clear();
    // SIGALRM's default action ends the whole process, so the limit holds even while a call is
    // blocked inside the host.
    alarm(60);  // a FIFO opened for good would hang the test: end it instead
  }
  void TearDown() override {
    // Cancels the pending alarm. Left running, it would go off during some later test in the same
    // process.
    alarm(0);
    DosTest::TearDown();
  }
  // Everything outside as it was, and nothing new there.
  void expect_outside_untouched(const std::string& what) {
    // The text must match what SetUp wrote byte for byte, so a write, truncation or append through
    // a link shows here.
    EXPECT_EQ(read_host("outside/secret.txt"), "#!/bin/sh\necho ran > " + home + "ran\n") << what;
    EXPECT_EQ(read_host("outside/dir/secret.txt"), "inner") << what;
    size_t n = 0;
    // The iterator does not descend into linked folders by default, so only real entries below
    // outside are counted.
    for (auto it = fs::recursive_directory_iterator(outside); it != fs::recursive_directory_iterator(); ++it) ++n;
    // The three are secret.txt, dir and dir/secret.txt. A test that adds its own files outside
    // cannot use this helper: the swapping test below puts two more in dir and so checks them by
    // name.
    EXPECT_EQ(n, 3u) << what << ": something new outside";
    // The marker is written beside the outside folder, not in it, so the count above would miss
    // it.
    EXPECT_FALSE(host_exists("ran")) << what << ": a program outside ran";
  }
};

TEST_F(SealTest, PlantedLinksAndFifosAreRefusedOrInvisible) {
  struct Hazard {
    const char* what;
    const char* path;  // the DOS path that meets it
    std::function<void(const std::string& home)> plant;
  };
  const Hazard hazards[] = {
      {"link to an outside file", "C:\\LINK.TXT",
       [](const std::string& h) { fs::create_symlink(h + "outside/secret.txt", h + "C/link.txt"); }},
      {"dangling link", "C:\\LINK.TXT",
       [](const std::string& h) { fs::create_symlink(h + "outside/new.txt", h + "C/link.txt"); }},
      {"link to an outside folder mid-path", "C:\\SUB\\SECRET.TXT",
       [](const std::string& h) { fs::create_directory_symlink(h + "outside/dir", h + "C/sub"); }},
      {"FIFO", "C:\\LINK.TXT", [](const std::string& h) { ASSERT_EQ(mkfifo((h + "C/link.txt").c_str(), 0666), 0); }},
  };
  struct Op {
    const char* what;
    std::function<int(const char* path)> run;  // -1 when refused
  };
  // Turns a handle into an Op result. If an open wrongly succeeds, the byte written makes the
  // damage visible to expect_outside_untouched as well. The write's own result is ignored, since a
  // handle opened for reading cannot take it.
  auto opened = [](int h) {
    if (h < 0) return -1;
    dos::write(h, "x", 1);
    dos::close(h);
    return 0;
  };
  const Op ops[] = {
      {"creat", [&](const char* p) { return opened(dos::creat(p)); }},
      {"open O_CREAT", [&](const char* p) { return opened(dos::open(p, O_RDWR | O_CREAT)); }},
      {"open O_CREAT|O_APPEND", [&](const char* p) { return opened(dos::open(p, O_WRONLY | O_CREAT | O_APPEND)); }},
      {"open for reading", [&](const char* p) { return opened(dos::open(p, O_RDONLY)); }},
      {"remove", [](const char* p) { return dos::remove(p); }},
      {"rename from", [](const char* p) { return dos::rename(p, "C:\\MOVED.TXT"); }},
      {"rename onto", [](const char* p) { return dos::rename("C:\\REAL.TXT", p); }},
      {"mkdir", [](const char* p) { return dos::mkdir(p); }},
      {"host_path", [](const char* p) { std::string h; return dos::host_path(p, &h); }},
      {"spawn", [](const char* p) {
         const char* argv[] = {"X", nullptr};
         return dos::spawn(p, argv, collect);
       }},
  };
  for (const auto& hz : hazards) {
    for (const auto& op : ops) {
      std::string what = std::string(op.what) + " x " + hz.what;
      // Planted anew for every operation, because an operation that wrongly succeeds may have
      // removed, moved or replaced the hazard.
      hz.plant(home);
      // Cleared so that an EACCES left by an earlier operation cannot satisfy the check below.
      errno = 0;
      EXPECT_EQ(op.run(hz.path), -1) << what;
      // path[3] is the first character after "C:\", so 'L' picks the hazards where LINK.TXT itself
      // is the planted name. For SUB\SECRET.TXT the link is a parent folder, and only the refusal
      // is checked. The string_view compares text where == on the char pointers would compare
      // addresses.
      if (std::string_view(op.what) == "mkdir" && hz.path[3] == 'L') {
        EXPECT_EQ(errno, EACCES) << what << ": a name held by something unseen";
      }
      expect_outside_untouched(what);
      // "rename onto" uses this file as its source, so it must still be in place for the next
      // hazard too.
      EXPECT_EQ(read_host("C/real.txt"), "real") << what;
      EXPECT_FALSE(host_exists("C/moved.txt")) << what;
      // Removes the link itself, not its target. A missing name is no error here, so both lines
      // can run whichever hazard was planted.
      fs::remove(home + "C/link.txt");
      fs::remove(home + "C/sub");
    }
  }
}

TEST_F(SealTest, FolderSwappedForALinkMeanwhileNeverLeadsOutside) {
  fs::create_directories(home + "C/sub");
  write_host("outside/dir/victim.dat", "outside");
  write_host("outside/dir/f.txt", "outside");
  // The link waits under a spare name in the same folder, so the swapper needs only renames, and
  // each rename moves the link itself, not what it points to.
  fs::create_directory_symlink(home + "outside/dir", home + "C/.link");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string sub = home + "C/sub", real = home + "C/.real", link = home + "C/.link";
    // The flag is read only between rounds. A round under way therefore finishes, and its last two
    // renames put the real folder back at C/sub.
    while (!stop) {
      ::rename(sub.c_str(), real.c_str());
      ::rename(link.c_str(), sub.c_str());
      // Gives the main thread a chance to run while C/sub is the link, the moment that matters
      // most.
      std::this_thread::yield();
      ::rename(sub.c_str(), link.c_str());
      ::rename(real.c_str(), sub.c_str());
    }
  });
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  // Any single call below may fail, as C/sub is at times a link or missing, so results are not
  // asserted. This count shows that some calls did get through and the test was not empty.
  int created = 0;
  while (std::chrono::steady_clock::now() < until) {
    int h = dos::creat("C:\\SUB\\F.TXT");
    if (h >= 0) {
      dos::write(h, "inside", 6);
      dos::close(h);
      ++created;
    }
    // Followed through the link, O_TRUNC would empty the outside victim.dat, which the check after
    // the loop would notice.
    h = dos::open("C:\\SUB\\VICTIM.DAT", O_RDWR | O_CREAT | O_TRUNC);
    if (h >= 0) dos::close(h);
    char buf[8];
    h = dos::open("C:\\SUB\\F.TXT", O_RDONLY);
    if (h >= 0) {
      int n = dos::read(h, buf, sizeof buf);
      // n < 0 is tested first, as a negative length must not reach the string constructor. The
      // 8-byte buffer holds all 7 bytes of "outside", so a read that got out would match in full.
      EXPECT_TRUE(n < 0 || std::string(buf, static_cast<size_t>(n)) != "outside");
      dos::close(h);
    }
    dos::remove("C:\\SUB\\VICTIM.DAT");
    dos::remove("C:\\SUB\\F.TXT");
    // Moves the file in and back. If only the first rename works, the file stays in the folder
    // until a later round's second rename fetches it.
    dos::rename("C:\\REAL.TXT", "C:\\SUB\\REAL.TXT");
    dos::rename("C:\\SUB\\REAL.TXT", "C:\\REAL.TXT");
  }
  stop = true;
  // Joined before the checks, so nothing is being renamed while the outside files are read.
  swapper.join();
  EXPECT_GT(created, 0) << "the real folder was reached too";
  EXPECT_EQ(read_host("outside/dir/victim.dat"), "outside");
  EXPECT_EQ(read_host("outside/dir/f.txt"), "outside");
  EXPECT_FALSE(host_exists("outside/dir/real.txt"));
  EXPECT_EQ(read_host("outside/secret.txt").substr(0, 9), "#!/bin/sh");
}

TEST_F(SealTest, PathSearchSkipsRelativeEntriesAndRunsByAbsolutePath) {
  // A decoy in the DOS current directory; the real program in an absolute folder, which
  // is also the host's current folder, so a "." entry would find it as "./tool" and the
  // child, started in the DOS directory, would run the decoy.
  write_host("C/tool", "#!/bin/sh\necho decoy\n");
  fs::permissions(home + "C/tool", fs::perms::owner_all);
  // $0 is the path the script was started by, so its output tells not only which tool ran but how
  // it was named.
  write_host("bin/tool", "#!/bin/sh\necho \"real $0\"\n");
  fs::permissions(home + "bin/tool", fs::perms::owner_all);
  // Copied into a string, since the setenv calls below may invalidate the pointer getenv returns.
  std::string saved = std::getenv("PATH");
  fs::path saved_cwd = fs::current_path();
  fs::current_path(home + "bin");
  ASSERT_EQ(dos::chdir("C:\\"), 0);
  const char* argv[] = {"TOOL", nullptr};
  // Splits into ".", an empty entry, "C" and the absolute bin folder. An empty entry traditionally
  // means the current folder, so the first two would both find the tool if they were not skipped.
  setenv("PATH", (".::C:" + home + "bin").c_str(), 1);
  EXPECT_EQ(dos::spawn("TOOL", argv, collect), 0);
  // The script ends its line with LF alone; it arrives here as CR LF.
  EXPECT_EQ(g_output, "real " + home + "bin/tool\r\n") << "run by its absolute path";
  g_output.clear();
  // Only relative entries now. The host's current folder still holds the tool, so ENOENT shows
  // that they were skipped, not searched in vain.
  setenv("PATH", ".::bin", 1);
  EXPECT_EQ(dos::spawn("TOOL", argv, collect), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(g_output, "");
  setenv("PATH", saved.c_str(), 1);
  fs::current_path(saved_cwd);
}

TEST_F(SealTest, EveryChangedFolderIsSynced) {
  // Device and inode identify a folder or file whatever its path, so an id taken early stays good
  // after a rename.
  auto id = [&](const std::string& rel) {
    struct stat st{};
    EXPECT_EQ(::stat((home + rel).c_str(), &st), 0) << rel;
    return hostio::FileId{st.st_dev, st.st_ino};
  };
  std::vector<hostio::FileId> synced;
  // Synced itself, or with the whole file system.
  auto synced_now = [&](const hostio::FileId& f) {
    return std::any_of(synced.begin(), synced.end(), [&](const hostio::FileId& s) { return s.covers(f); });
  };
  // Empties the record as it answers, so any other question about the same step must be put
  // through synced_now first.
  auto was_synced = [&](const hostio::FileId& f) {
    bool found = synced_now(f);
    synced.clear();
    return found;
  };
  struct Step {
    const char* what;
    std::function<int()> run;
    const char* folder;  // the host folder (below home) that must have been synced
  };
  // Opened by the "create" step and used by "write" and "commit", so the steps depend on their
  // order.
  int h = -1;
  const Step steps[] = {
      {"mkdir", [] { return dos::mkdir("A:\\NEW"); }, "disk1"},
      {"create", [&] { return (h = dos::creat("A:\\NEW\\F.TXT")) >= 0 ? 0 : -1; }, nullptr},
      {"write", [&] { return dos::write(h, "data", 4) == 4 ? 0 : -1; }, nullptr},
      {"commit", [&] { return dos::commit(h); }, "disk1/new"},
      {"rename into the root", [] { return dos::rename("A:\\NEW\\F.TXT", "A:\\G.TXT"); }, "disk1"},
      {"rename, the folder left", [] { return dos::rename("A:\\G.TXT", "A:\\NEW\\G.TXT"); }, "disk1"},
      {"remove", [] { return dos::remove("A:\\NEW\\G.TXT"); }, "disk1/new"},
      {"rmdir", [] { return dos::rmdir("A:\\NEW"); }, "disk1"},
  };
  hostio::FileId file{};
  hostio::FileId new_dir{};
  for (const auto& s : steps) {
    hostio::record_syncs(&synced);
    ASSERT_EQ(s.run(), 0) << s.what;
    // Recording stops before the checks, so a sync made by the close below is not credited to the
    // step.
    hostio::record_syncs(nullptr);
    if (std::string_view(s.what) == "create") {
      new_dir = id("disk1/new");
      file = id("disk1/new/f.txt");
    }
    if (std::string_view(s.what) == "commit") {
      EXPECT_TRUE(synced_now(file)) << "the file itself";
      dos::close(h);
    }
    // A rename between folders changes both. The table names the one left, disk1, and this checks
    // the other; it must come before was_synced clears the record.
    if (std::string_view(s.what) == "rename, the folder left") {
      EXPECT_TRUE(synced_now(new_dir)) << "the folder it went into";
    }
    if (s.folder != nullptr) {
      EXPECT_TRUE(was_synced(std::string_view(s.folder) == "disk1/new" ? new_dir : id(s.folder))) << s.what;
    }
    synced.clear();
  }
}

TEST_F(SealTest, SmallerMends) {
  // A drive mapped to "/" gives plain host paths, and a relative ".." is normalised.
  ASSERT_EQ(dos::define_drive('D', "/", false), 0);
  std::string host;
  ASSERT_EQ(dos::host_path("D:\\TMP", &host), 0);
  EXPECT_EQ(host, "/tmp");
  ASSERT_EQ(dos::define_drive('E', "C/../C//", false), 0);
  // Drives count from 0 here, so 4 is E.
  EXPECT_EQ(dos::drive_folder(4), home + "C");

  // An argument naming a path on an empty floppy drive is passed as given, asking no one.
  static int asked = 0;
  asked = 0;
  dos::set_critical_handler([](int, int) {
    ++asked;
    return dos::kIgnore;
  });
  // With sh -c, the word after the script becomes $0, so the two DOS paths arrive as $1 and $2.
  // The path on C comes out as a host path, the one on B unchanged.
  const char* argv[] = {"sh", "-c", "printf '%s|%s' \"$1\" \"$2\"", "sh", "B:\\X.TXT", "C:\\REAL.TXT", nullptr};
  EXPECT_EQ(dos::spawn("SH", argv, collect), 0);
  EXPECT_EQ(g_output, "B:\\X.TXT|" + home + "C/real.txt");
  EXPECT_EQ(asked, 0);

  // A text-mode write at disk full: nothing half-written, and the reason given.
  int h = dos::creat("A:\\FULL.BIN");
  // Fills all 2847 clusters of 512 bytes but for the last byte: 1457663 bytes, leaving room for
  // one. In text mode "\n" needs two.
  std::string fill(2847 * 512 - 1, 'x');
  ASSERT_EQ(dos::write(h, fill.data(), static_cast<unsigned>(fill.size())), static_cast<int>(fill.size()));
  dos::close(h);
  h = dos::open("A:\\FULL.BIN", O_WRONLY | O_APPEND | dos::kText);
  ASSERT_GE(h, 0);
  errno = 0;
  EXPECT_EQ(dos::write(h, "\n", 1), -1) << "CR fits, LF not: neither goes";
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(dos::filelength(h), static_cast<long>(fill.size()));
  dos::close(h);
}

TEST_F(SealTest, UsedClustersAreKeptNotRecounted) {
  // getdfree counts drives from 1, so 1 is A, unlike drive_folder above, where E is 4.
  auto free_clusters = [](int drive) {
    dos::dfree df{};
    EXPECT_EQ(dos::getdfree(drive, &df), 0);
    return static_cast<long>(df.df_avail);
  };
  // Each one-byte file takes a whole cluster, so twenty files leave 2847 - 20 = 2827 free.
  for (int i = 0; i < 20; ++i) write_host("disk1/f" + std::to_string(i) + ".txt", "x");
  ASSERT_EQ(free_clusters(1), 2847 - 20) << "counted when the diskette is first used";
  int h = dos::creat("A:\\GROW.BIN");
  ASSERT_GE(h, 0);
  // Read after the first count and the creat, so that only a listing made by the writes could
  // raise it.
  unsigned walks = hostio::count(hostio::kOpendir);
  std::string block(512, 'b');
  for (int i = 0; i < 10; ++i) ASSERT_EQ(dos::write(h, block.data(), 512), 512);
  EXPECT_EQ(hostio::count(hostio::kOpendir), walks) << "no folder listed for a write";
  struct Step {
    const char* what;
    std::function<int()> run;
    long free;
  };
  // The figures run on from step to step. The zero-byte write at 100 cuts GROW.BIN from ten
  // clusters to one, 30 - 9 = 21 in use. At the end 18 one-byte files and GROW.BIN remain, 19 in
  // all.
  const Step steps[] = {
      {"grown by ten clusters", [] { return 0; }, 2847 - 30},
      {"shrunk to one cluster", [&] { return dos::lseek(h, 100, SEEK_SET) == 100 && dos::write(h, "", 0) == 0 ? 0 : -1; }, 2847 - 21},
      {"a folder made", [] { return dos::mkdir("A:\\SUB"); }, 2847 - 22},
      {"a file truncated by creat", [] { int g = dos::creat("A:\\F1.TXT"); return g < 0 ? -1 : dos::close(g); }, 2847 - 21},
      {"a file removed", [] { return dos::remove("A:\\F2.TXT"); }, 2847 - 20},
      {"the folder removed", [] { return dos::rmdir("A:\\SUB"); }, 2847 - 19},
  };
  for (const auto& s : steps) {
    ASSERT_EQ(s.run(), 0) << s.what;
    EXPECT_EQ(free_clusters(1), s.free) << s.what;
  }
  dos::close(h);
  // Another diskette in the drive is counted afresh.
  fs::create_directories(home + "disk2");
  dos::Diskette d;
  dos::diskette_format("720K", &d);
  ASSERT_EQ(dos::write_diskette(home + "disk2", d), 0);
  // 1025 bytes is one more than two 512-byte clusters hold, so the file takes three and 1420 stay
  // free.
  write_host("disk2/one.txt", std::string(1025, 'y'));
  // A is a link to the folder of the diskette in the drive; pointing it at disk2 changes
  // diskettes.
  fs::remove(home + "A");
  fs::create_directory_symlink(home + "disk2", home + "A");
  EXPECT_EQ(free_clusters(1), 1423 - 3);
}

}  // namespace
