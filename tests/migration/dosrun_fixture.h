// Fixture for the F4 and F7 runs of the DOS files screen on the headless backend: a
// scratch home with a C: drive, an empty DOS tag list, the default settings, and a folder
// of fake archivers put first on PATH.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dosfiles/dostags.h"
#include "picklist/pick_fixture.h"
#include "shell/config.h"
#include "shell/globals.h"

class DosRunTest : public PickTest {
 protected:
  std::string old_path;

  void SetUp() override {
    PickTest::SetUp();
    shell_reset();
    SetConfigDefaults();
    ClearDOSTags();
    pfnDosTagsChanged = nullptr;
    iCurDrive = 3;
    std::filesystem::create_directories(home + "bin");
    const char* p = std::getenv("PATH");
    old_path = p != nullptr ? p : "/usr/bin:/bin";
    setenv("PATH", (home + "bin:" + old_path).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    ClearDOSTags();
    shell_reset();
    PickTest::TearDown();
  }

  // A fake archiver on PATH: a shell script named name (lower case on the host).
  void fake(const std::string& name, const std::string& script) const {
    std::string path = home + "bin/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    chmod(path.c_str(), 0755);
  }
  // Tags C:\DIR\NAME for compression or migration.
  static void tag(const std::string& dir, const std::string& name, bool compress) {
    fTaggingForCompress = compress ? 1 : 0;
    std::string line = " " + name;
    ASSERT_EQ(AddDosFileToList(dir.c_str(), line.data()), kTagDone) << dir << name;
    fTaggingForCompress = 0;
  }
  // The tag list as "C:\DIR\NAME" strings, each followed by " (c)" when in the compression
  // list.
  static std::vector<std::string> tags() {
    std::vector<std::string> out;
    for (const rDosFilesList* e = pBeginDosFiles; e != nullptr; e = e->pNxtFilename)
      out.push_back(std::string(e->acPathFilename) + (e->fInCompressList ? " (c)" : ""));
    return out;
  }
  // Host names in folder rel of C: that look like list files (TMPn.$$$).
  std::vector<std::string> list_files(const std::string& rel = "") const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(home + "C/" + rel)) {
      std::string n = e.path().filename().string();
      if (n.size() > 4 && n.substr(n.size() - 4) == ".$$$") out.push_back(n);
    }
    return out;
  }
  bool host_exists(const std::string& rel) const { return std::filesystem::exists(home + "C/" + rel); }
};
