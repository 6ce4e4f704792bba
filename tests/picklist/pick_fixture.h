// Screen tests of the pick lists: the headless backend with the mouse in use, and a
// scratch home whose C: drive is a fresh host folder. Include as "picklist/pick_fixture.h".
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>

#include "platform/dos/dos.h"
#include "screen/headless_fixture.h"

class PickTest : public HeadlessTest {
 protected:
  std::string home;  // ends with '/'

  void SetUp() override {
    HeadlessTest::SetUp();
    msinit();
    char tmpl[] = "/tmp/kpickXXXXXX";
    home = std::string(mkdtemp(tmpl)) + "/";
    std::filesystem::create_directories(home + "C");
    std::ofstream(home + "kestrane.drv") << "C: C\n";
    ASSERT_EQ(dos::init(home), 1) << dos::init_message();
    dos::setdisk(2);
  }
  void TearDown() override {
    HeadlessTest::TearDown();
    std::filesystem::remove_all(home);
  }
  // A host file on C: (rel like "DOCS/A.TXT") of size bytes, its folders made on the way.
  void file(const std::string& rel, size_t size = 0) const {
    std::filesystem::path p = home + "C/" + rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
  }
  // F000.TXT, F001.TXT... in the root of C:.
  void numbered_files(int count) const {
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%03d.TXT", i);
      file(name);
    }
  }
  // Sets a file's packed DOS date and time through the DOS layer.
  static void stamp(const char* path, unsigned date, unsigned time) {
    int h = dos::open(path, O_RDWR);
    ASSERT_GE(h, 0) << path;
    ASSERT_EQ(dos::setftime(h, date, time), 0);
    dos::close(h);
  }
};
