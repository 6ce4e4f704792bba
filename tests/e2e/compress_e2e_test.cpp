// The real kestrane binary under tmux packs three tagged files with Debian's arj through
// F4: compress tagging, the File Compression Menu with slot 3 chosen, the archiver's output
// in the DOS Output Window, and the archive tagged in the files' place.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "e2e_home.h"
#include "host_output.h"

namespace {

class CompressE2E : public e2e::DemoHome {};

TEST_F(CompressE2E, ThreeLettersPackedWithArjAndTheArchiveTagged) {
  ASSERT_EQ(std::system("command -v arj >/dev/null"), 0) << "arj is not installed (.ci/run installs it)";
  auto k = start("zip");

  e2e::to_menu(*k);
  k->send("Enter a");
  k->wait_for("Create Catalog");
  k->send("-l Letters");
  k->send("C-j");
  k->wait_for("Catalog: Letters");
  k->send("d s");
  k->wait_for("Please enter valid harddrive id:");
  k->send("Enter");
  k->wait_for("ALT-D=change drive");
  k->send("-l LETTERS");
  k->send("Enter");
  std::string screen = k->wait_for("MOTHER.TXT");
  ASSERT_NE(screen.find("C:\\DOCS\\LETTERS\\"), std::string::npos) << screen;
  // Compress tagging on, the three letters tagged.
  kclock::sleep_ms(300);
  k->send("F4");
  k->wait_for("Pre-Compression Options");
  k->send("t");
  k->wait_for("Compress Tag On");
  // One key at a time: the file list drops type-ahead before each key it reads.
  for (const char* key : {"Down", "Down"}) {
    k->send(key);
    kclock::sleep_ms(300);
  }
  for (const char* tagged : {"Files tagged:1", "Files tagged:2", "Files tagged:3"}) {
    k->send("Space");
    k->wait_for(tagged);
  }
  // Slot 3 (ARJ a * -!@ @~), the archive LETTERS, Start.
  kclock::sleep_ms(300);
  k->send("F4");
  k->wait_for("Pre-Compression Options");
  k->send("p");
  k->wait_for("File Compression Menu");
  k->send("c");
  k->wait_for("Select compression:");
  k->send("3 Enter");
  screen = k->wait_for("Archive  Command:ARJ a * -!@ @~");
  ASSERT_NE(screen.find("Archive  Command:ARJ a * -!@ @~"), std::string::npos) << screen;
  k->send("f");
  k->send("-l letters");
  k->send("Enter");
  k->wait_for("Archive Filename:LETTERS");
  k->send("s");
  screen = k->wait_for("Press a key to continue");
  EXPECT_NE(screen.find("DOS Output Window"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ARJ32 v 3.10"), std::string::npos) << screen;
  EXPECT_NE(screen.find("3 file(s)"), std::string::npos) << screen;
  k->send("Enter");
  screen = k->wait_for("Files tagged:1");
  kclock::sleep_ms(300);
  EXPECT_NE(screen.find("Files tagged:1"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Compress Tag On"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\u25BABANK.TXT"), std::string::npos) << "the list was rebuilt\n" << screen;
  k->send("F5");
  screen = k->wait_for("Migration Tag List");
  EXPECT_NE(screen.find("C:\\LETTERS.ARJ"), std::string::npos) << screen;
  k->send("Escape");
  k->send("Escape");
  k->send("Escape");
  k->wait_for("Do you wish to abort this migration?");
  k->send("y");
  k->wait_for("Catalogs                Migrated Files");
  k->send("Escape");
  e2e::confirm_exit(*k);
  k.reset();

  std::string listing = host_output("arj l " + (home / "C" / "letters.arj").string());
  for (const char* name : {"bank.txt", "landlord.txt", "mother.txt"})
    EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
  EXPECT_NE(listing.find("3 files"), std::string::npos) << listing;
  for (const auto& e : std::filesystem::directory_iterator(home / "C"))
    EXPECT_NE(e.path().extension(), ".$$$") << "list file left: " << e.path();
}

}  // namespace
