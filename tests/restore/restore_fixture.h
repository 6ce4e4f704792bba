// Restores on top of the migration tests' scratch home: files are migrated for real
// (AddFileToMIGDisks), then read back with RetrieveFileFromMIGDisk. The responder knows the
// restore's prompts: each is recorded by a short label and answered with the key the test
// gives for that label (Enter, the highlighted answer, when none is given).
#pragma once

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dosfiles/dostags.h"
#include "migration/layout.h"
#include "migration/mig_fixture.h"
#include "migration/retrieve.h"

namespace restoretest {

namespace fs = std::filesystem;

using migtest::pattern;

struct RestoreTest : migtest::MigTest {
  std::map<std::string, unsigned> replies;  // label -> key

  void SetUp() override {
    MigTest::SetUp();
    std::snprintf(acKestranePath, sizeof acKestranePath, "%s", home.c_str());
    fPromptB4OverWrite = 1;
    answer = [this] { return restore_answer(); };
  }

  void TearDown() override {
    MigTest::TearDown();
    acKestranePath[0] = '\0';
  }

  bool restore_answer() {
    // A diskette refused three times is given up, as a user would.
    if (on_screen("archive disk #") && std::count(seen.begin(), seen.end(), "wrong disk") >= 3) {
      seen.push_back("esc");
      headless::key(key::Esc);
      return true;
    }
    static const std::pair<const char*, const char*> known[] = {
        {"exists on harddrive", "overwrite"},    {"Unable to make backup", "nobackup"},
        {"Directory does not exist", "mkdir"},   {"temporary backup", "backup"},
        {"failed 32-bit CRC", "crc"},            {"wrong or damaged", "damaged"},
        {"disk read error", "read error"},       {"Abort this file retrieval", "abort"},
        {"is kept as", "kept"},                  {"could not be removed", "not removed"},
        {"Previous error indicates", "stats"},   {"A DOS error", "dos"},
        {"Database Error", "db"},                {"right disk", "wrong disk"},
        {"unfinished copy", "scratch kept"},      {"could not be put in its place", "not placed"},
        {"could not be written", "no record"},
    };
    for (const auto& [text, label] : known) {
      if (!on_screen(text)) continue;
      seen.push_back(label);
      auto r = replies.find(label);
      headless::key(static_cast<uint16_t>(r == replies.end() ? key::Enter : r->second));
      return true;
    }
    return false;
  }

  char migrate(const char* dos_path) {
    new_run();
    current_catalog();
    return AddFileToMIGDisks(dos_path);
  }
  // Makes the catalog's file of that name the current rCatFile, read into the buffer.
  static bool pick(const char* name) {
    return DbRecordFindByKey("rCatFile", "acFileName", name) == 0 && DbRecordGetCurrent("rCatFile", &rCatFile) == 0;
  }
  // Restores the named file into dir, as the first file of a run with no diskette known.
  char restore(const char* name, const char* dir, bool forget_disk = true) {
    new_run();
    current_catalog();
    if (!pick(name)) return 'x';
    lTaggedBytes = static_cast<unsigned long>(rCatFile.lFileSize);
    if (forget_disk) acDiskKeyLoaded[0] = '\0';
    char buf[kTargetPathSize];
    std::snprintf(buf, sizeof buf, "%s", dir);
    return RetrieveFileFromMIGDisk(buf, 0);
  }

  // Host path of a DOS path on C: (case-insensitive, as the drive sees names).
  std::string host_of(const std::string& dos_path) const {
    std::string p = home + "C";
    std::string rest = dos_path.substr(3);
    while (!rest.empty()) {
      size_t cut = rest.find('\\');
      std::string part = rest.substr(0, cut);
      rest = cut == std::string::npos ? "" : rest.substr(cut + 1);
      std::string found;
      if (fs::is_directory(p))
        for (const auto& e : fs::directory_iterator(p))
          if (strcasecmp(e.path().filename().c_str(), part.c_str()) == 0) found = e.path().filename().string();
      p += "/" + (found.empty() ? part : found);
    }
    return p;
  }
  bool exists_dos(const std::string& dos_path) const { return fs::exists(host_of(dos_path)); }
  std::string read_dos(const std::string& dos_path) const {
    return read_host(host_of(dos_path).substr(home.size()));
  }
  // Scratch copies KR<n>.$$$ left in a folder of C: ("C/DATA").
  std::vector<std::string> scratch_files(const std::string& rel) const {
    std::vector<std::string> out;
    if (!fs::is_directory(home + rel)) return out;
    for (const auto& e : fs::directory_iterator(home + rel)) {
      std::string n = e.path().filename().string();
      if (n.size() == 12 && strncasecmp(n.c_str(), "kr", 2) == 0 && n.compare(8, 4, ".$$$") == 0) out.push_back(n);
    }
    return out;
  }
  // Backups left in the root of C:.
  std::vector<std::string> tmp_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(home + "C")) {
      std::string n = e.path().filename().string();
      if (n.size() > 7 && strncasecmp(n.c_str(), "tmp", 3) == 0 && n.compare(n.size() - 4, 4, ".$$$") == 0)
        out.push_back(n);
    }
    return out;
  }
  // The host path of the migration disk file holding the file's first extent, and where
  // in it that extent starts.
  std::pair<std::string, int32_t> first_extent(const char* name) {
    for (const auto& f : recorded())
      if (std::strcmp(f.file.acFileName, name) == 0 && !f.extents.empty())
        return {mig_file(std::atoi(f.extents[0].acDiskKey + 4)), f.extents[0].lStartPos};
    return {"", 0};
  }
  static void flip(const std::string& host, long at) {
    std::fstream f(host, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at);
    char c = 0;
    f.read(&c, 1);
    c = static_cast<char>(c ^ 0x20);
    f.seekp(at);
    f.write(&c, 1);
  }
  int16_t retrieved(const char* name) { return pick(name) ? rCatFile.iNumTimesRetrieved : -1; }
};

}  // namespace restoretest
