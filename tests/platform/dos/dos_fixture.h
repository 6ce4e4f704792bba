// A scratch home for the DOS service tests: C: a host folder, A: a floppy slot holding a
// blank simulated 1.44 MB diskette, B: an empty slot. Every test starts from a fresh drive
// table with no critical-error handler and no planted host faults.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos/diskette.h"
#include "platform/dos/dos.h"
#include "platform/hostio.h"

struct DosTest : ::testing::Test {
  std::string home;  // ends with '/'

  void SetUp() override {
    hostio::reset();
    char tmpl[] = "/tmp/kdosXXXXXX";
    home = std::string(mkdtemp(tmpl)) + "/";
    std::filesystem::create_directories(home + "C");
    std::filesystem::create_directories(home + "disk1");
    dos::Diskette d;
    dos::diskette_format("1.44M", &d);
    ASSERT_EQ(dos::write_diskette(home + "disk1", d), 0);
    // The diskettes lie in the home itself, which is their shelf: a slot may only lead there.
    std::filesystem::create_directory_symlink(".", home + "diskettes");
    std::filesystem::create_directory_symlink(home + "disk1", home + "A");
    write_host("kestrane.drv", "C: C\nA: A floppy\nB: B floppy\n");
    ASSERT_EQ(dos::init(home), 1) << dos::init_message();
    dos::set_critical_handler(nullptr);
    dos::setdisk(2);
  }
  void TearDown() override {
    hostio::reset();
    dos::set_critical_handler(nullptr);
    std::filesystem::remove_all(home);
  }

  // A host file below home, its folders made on the way.
  void write_host(const std::string& rel, const std::string& content) const {
    std::filesystem::path p = home + rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string read_host(const std::string& rel) const {
    std::ifstream in(home + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool host_exists(const std::string& rel) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(home + rel, ec));
  }
  void set_protected(bool on) const {
    dos::Diskette d;
    dos::diskette_format("1.44M", &d);
    d.write_protected = on;
    ASSERT_EQ(dos::write_diskette(home + "disk1", d), 0);
  }
  // Writes a file through the DOS layer; returns the bytes written or -1.
  static int dos_write_file(const char* path, const std::string& content) {
    int h = dos::creat(path);
    if (h < 0) return -1;
    int w = dos::write(h, content.data(), static_cast<unsigned>(content.size()));
    dos::close(h);
    return w;
  }
};
