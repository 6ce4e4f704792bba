// An archive made by F4 on the DOS files screen with Debian's arj, tagged for migration as
// it is made, then migrated by F3: the catalog holds it whole.
#include <zlib.h>

#include <cstring>
#include <random>

#include "catalog/catalog.h"
#include "dosfiles/dostags.h"
#include "host_output.h"
#include "migration/compress.h"
#include "migration/mig_fixture.h"
#include "migration/migrun.h"
#include "migration/reader.h"

namespace migtest {
namespace {

struct ArchiveThenMigrate : MigTest {
  void SetUp() override {
    MigTest::SetUp();
    ClearDOSTags();
    pfnDosTagsChanged = nullptr;
    iCurDrive = 3;
    curX = 10;
    curY = 6;
    answer = [this] {
      if (on_screen("Pre-Migration Options")) {
        headless::key(key::CtrlEnter);
        return true;
      }
      if (!on_screen("File migration complete")) return false;
      seen.push_back("complete");
      headless::key(key::Enter);
      return true;
    };
  }
  void TearDown() override {
    ClearDOSTags();
    MigTest::TearDown();
  }
};

TEST_F(ArchiveThenMigrate, AnArchiveFromF4IsMigratedWhole) {
  ASSERT_NE(host_output("command -v arj"), "") << "arj is not installed (.ci/run installs it)";
  struct Case {
    const char* cwd;    // the current DOS directory
    const char* typed;  // the archive name typed at Enter Filename
    const char* name;   // the catalog's name and original path for it
    const char* path;
    const char* host;   // the archive's host path under the home
  };
  const Case cases[] = {
      {"C:\\", "BACKUP", "BACKUP.ARJ", "C:\\", "C/backup.arj"},
      {"C:\\DATA", "BACKUP", "BACKUP.ARJ", "C:\\DATA\\", "C/DATA/backup.arj"},
      {"C:\\DATA", "C:\\ARC\\PACK", "PACK.ARJ", "C:\\ARC\\", "C/ARC/pack.arj"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    std::mt19937 rng(7);
    for (const char* name : {"one.txt", "two.txt"}) {
      std::string data(4000, '\0');
      for (auto& ch : data) ch = static_cast<char>(rng());
      write_host(std::string("C/DATA/") + name, data);
    }
    fs::create_directories(home + "C/ARC");
    ASSERT_EQ(dos::chdir(c.cwd), 0) << c.cwd;
    for (const char* name : {" ONE.TXT", " TWO.TXT"}) {
      fTaggingForCompress = 1;
      std::string line = name;
      ASSERT_EQ(AddDosFileToList("C:\\DATA\\", line.data()), kTagDone) << name;
    }
    fTaggingForCompress = 0;
    bCmd = 2;  // "ARJ a * -!@ @~"
    iNewArchiveFile = 1;

    // F4: Proceed, the archive's name, Start; the output window's key is answered with Enter.
    headless::type(std::string("pf") + c.typed + "\rs");
    PerformCompress();
    const std::string archive = read_host(c.host);
    ASSERT_FALSE(archive.empty()) << c.typed << "\n" << headless::dump();
    const std::string listing = host_output("arj l '" + home + c.host + "'");
    for (const char* name : {"one.txt", "two.txt"})
      EXPECT_NE(listing.find(name), std::string::npos) << c.typed << "\n" << listing;
    std::vector<std::string> tags;
    for (const rDosFilesList* e = pBeginDosFiles; e != nullptr; e = e->pNxtFilename)
      tags.push_back(std::string(e->acPathFilename) + (e->fInCompressList ? " (c)" : ""));
    ASSERT_EQ(tags, std::vector<std::string>{std::string(c.path) + c.name}) << c.typed;

    // F3 with delete N.
    prepare_disk("d1", 1);
    std::strcpy(sGDelete, "N");
    new_run();
    current_catalog();
    fCatalogPicked = 1;
    StartMigration();

    EXPECT_TRUE(saw("complete")) << c.typed;
    EXPECT_EQ(pBeginDosFiles, nullptr) << c.typed << ": the archive leaves the tag list";
    EXPECT_EQ(read_host(c.host), archive) << c.typed << ": delete N keeps the archive";
    const auto files = recorded();
    ASSERT_EQ(files.size(), 1u) << c.typed;
    const rCatFileType& f = files[0].file;
    EXPECT_EQ(FieldText(f.acFileName), c.name);
    EXPECT_EQ(FieldText(f.acOrgPath), c.path);
    EXPECT_EQ(+f.lFileSize, static_cast<int32_t>(archive.size())) << c.typed;
    EXPECT_EQ(+f.CRC32, crc32(0L, reinterpret_cast<const Bytef*>(archive.data()), static_cast<uInt>(archive.size())))
        << c.typed;
    ReadBack b = read_back(f, files[0].extents, [this](const std::string& key) {
      return mig_file(std::atoi(key.c_str() + 4));
    });
    EXPECT_EQ(b.error, "") << c.typed;
    EXPECT_TRUE(b.data == archive) << c.typed << ": " << b.data.size() << " bytes read back of " << archive.size();
  }
}

}  // namespace
}  // namespace migtest
