// The sequences of DOS calls the program runs over a diskette and the hard disk, end to
// end: emptying a used diskette, making the one large file that fills it, writing inside
// that file and reading it back, and keeping a backup of a file about to be overwritten.
#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos_fixture.h"

namespace {

struct CycleTest : DosTest {};

// Every ordinary, hidden and system file of the current directory goes; directories stay.
int delete_all_files_in_cur_dir() {
  errno = 0;
  dos::ffblk ff{};
  for (int r = dos::findfirst("*.*", &ff, 0x27); r == 0; r = dos::findnext(&ff)) {
    if (dos::remove(ff.ff_name) != 0) return -1;
  }
  return 0;
}

// Empties the diskette in A: depth first, as the program clears a used diskette.
int make_disk_blank() {
  int saved = dos::getdisk();
  dos::setdisk(0);
  struct Back {
    int d;
    ~Back() { dos::setdisk(d); }
  } back{saved};
  if (dos::chdir("\\") != 0) return 0;
  if (delete_all_files_in_cur_dir() != 0) return 0;
  for (int guard = 0; guard < 100; ++guard) {
    dos::ffblk ff{};
    int r = dos::findfirst("*.*", &ff, dos::FA_DIREC);
    while (r == 0 && ff.ff_name[0] == '.') r = dos::findnext(&ff);
    char cwd[80];
    if (dos::getcwd(cwd, sizeof cwd) == nullptr) return 0;
    if (r != 0) {
      if (std::strlen(cwd) == 3) return 1;
      char path[40];
      if (dos::getcwd(path, sizeof path) == nullptr) return 0;
      if (dos::chdir("..") != 0) return 0;
      if (dos::rmdir(path) != 0) return 0;
      continue;
    }
    if (ff.ff_attrib & dos::FA_DIREC) {
      if (dos::chdir(ff.ff_name) != 0) return 0;
      if (delete_all_files_in_cur_dir() != 0) return 0;
    }
  }
  return 0;
}

bool blank(const char* pattern) {
  dos::ffblk ff{};
  return dos::findfirst(pattern, &ff, 0x37) != 0;
}

TEST_F(CycleTest, UsedDisketteIsEmptiedDepthFirst) {
  EXPECT_TRUE(blank("A:*.*")) << "a new diskette is blank";
  write_host("disk1/root.txt", "r");
  write_host("disk1/one/a.txt", "a");
  write_host("disk1/one/two/b.txt", "b");
  write_host("disk1/one/two/three/c.txt", "c");
  write_host("disk1/zed/d.txt", "d");
  EXPECT_FALSE(blank("A:*.*"));
  ASSERT_EQ(make_disk_blank(), 1);
  EXPECT_TRUE(blank("A:*.*"));
  EXPECT_EQ(dos::getdisk(), 2) << "the previous drive is current again";
  EXPECT_TRUE(host_exists("disk1/.diskette")) << "the medium itself stays";
  dos::dfree df{};
  ASSERT_EQ(dos::getdfree(1, &df), 0);
  EXPECT_EQ(df.df_avail, 2847u);
}

TEST_F(CycleTest, ReadOnlyFileStopsTheClearing) {
  write_host("disk1/keep.txt", "k");
  ASSERT_EQ(dos::setattr("A:\\KEEP.TXT", dos::FA_RDONLY), 0);
  EXPECT_EQ(make_disk_blank(), 0);
  EXPECT_TRUE(host_exists("disk1/keep.txt"));
}

// The migration disk file: as long as the diskette's free bytes, the disk key at its start.
TEST_F(CycleTest, MigrationDiskFileFillsTheDisketteAndReadsBack) {
  dos::dfree df{};
  ASSERT_EQ(dos::getdfree(1, &df), 0);
  long free = static_cast<long>(df.df_avail) * df.df_bsec * df.df_sclus;
  ASSERT_EQ(free, 1457664);
  dos::setdisk(0);
  int h = dos::creat("001.001");
  ASSERT_GE(h, 0);
  ASSERT_EQ(dos::lseek(h, free, SEEK_SET), free);
  ASSERT_EQ(dos::write(h, "", 0), 0);
  ASSERT_EQ(dos::close(h), 0);
  h = dos::open("001.001", O_WRONLY);
  ASSERT_GE(h, 0);
  ASSERT_EQ(dos::lseek(h, 0, SEEK_SET), 0);
  ASSERT_EQ(dos::write(h, "001-001", 7), 7);
  EXPECT_EQ(dos::filelength(h), free);
  ASSERT_EQ(dos::close(h), 0);
  dos::setdisk(2);
  ASSERT_EQ(dos::getdfree(1, &df), 0);
  EXPECT_EQ(df.df_avail, 0u);

  dos::FileStat st{};
  EXPECT_EQ(dos::stat("A:\\001.001", &st), 0) << "the diskette is recognised by its file";
  EXPECT_EQ(st.size, free);

  // An extent written near the end and read back from the medium.
  h = dos::open("A:\\001.001", O_RDWR);
  ASSERT_GE(h, 0);
  std::string chunk(3000, '\0');
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 7);
  long at = free - static_cast<long>(chunk.size());
  ASSERT_EQ(dos::lseek(h, at, SEEK_SET), at);
  ASSERT_EQ(dos::write(h, chunk.data(), 3000), 3000);
  ASSERT_EQ(dos::lseek(h, at, SEEK_SET), at);
  std::string back(3000, 'x');
  ASSERT_EQ(dos::readback(h, back.data(), 3000), 3000);
  EXPECT_EQ(back, chunk);
  EXPECT_EQ(dos::filelength(h), free) << "writing inside never grows the file";
  ASSERT_EQ(dos::close(h), 0);
  h = dos::open("A:\\001.001", O_RDONLY);
  char key[8] = {};
  ASSERT_EQ(dos::read(h, key, 7), 7);
  EXPECT_STREQ(key, "001-001");
  dos::close(h);
}

// Restoring over a file: the old one moves to a temporary name in its drive's root.
TEST_F(CycleTest, BackupInTheRootAndBack) {
  write_host("C/docs/report.txt", "old");
  ASSERT_EQ(dos::chdir("C:\\DOCS"), 0);
  char tmp[13];
  ASSERT_NE(dos::tmpnam(tmp), nullptr);
  std::string backup = std::string("C:\\") + tmp;
  ASSERT_EQ(dos::rename("C:\\DOCS\\REPORT.TXT", backup.c_str()), 0);
  std::string host_tmp = tmp;
  for (char& c : host_tmp) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(read_host("C/" + host_tmp), "old");
  ASSERT_EQ(dos_write_file("C:\\DOCS\\REPORT.TXT", "new"), 3);
  // The copy failed: whatever is there goes and the backup comes back.
  ASSERT_EQ(dos::remove("C:\\DOCS\\REPORT.TXT"), 0);
  ASSERT_EQ(dos::rename(backup.c_str(), "C:\\DOCS\\REPORT.TXT"), 0);
  EXPECT_EQ(read_host("C/docs/report.txt"), "old");
  // A missing target folder: creating in it fails as a missing path; one level is made.
  EXPECT_EQ(dos::creat("C:\\NEW\\A.TXT"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(dos::mkdir("C:\\NEW\\SUB"), -1);
  EXPECT_EQ(dos::mkdir("C:\\NEW"), 0);
  int h = dos::creat("C:\\NEW\\A.TXT");
  EXPECT_GE(h, 0);
  dos::close(h);
}

}  // namespace
