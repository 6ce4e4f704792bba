// The catalog status and disk map views (catviews.h). The map is read object by object
// through the space map's searches; each step moves forward on the diskette, so even a
// damaged map comes to an end.
#include "catviews/catviews.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/ledger.h"
#include "engine/dbtalk.h"
#include "migration/diskloss.h"
#include "migration/layout.h"
#include "migration/spacemap.h"
#include "shell/dates.h"
#include "shell/helpcat.h"
#include "shell/prompts.h"
#include "shell/scope.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/winput.h"

namespace {

constexpr const char* kFreeSpace = "*** FREE SPACE ***";
constexpr const char* kDeadSpace = "*** DEAD SPACE ***";
constexpr int kObjectSize = 50;
constexpr int kPageLines = 11;
constexpr int kLineWidth = 66;
constexpr int kPromptRow = 19, kPromptCol = 7;  // on the frame's bottom border

void set_object(char* pObject, std::string_view name) {
  std::memset(pObject, 0, kObjectSize);
  std::memcpy(pObject, name.data(), std::min<size_t>(name.size(), kObjectSize - 1));
}

// MM/DD/YYYY, or nothing for no date.
std::string date_text(unsigned iDate) {
  if (iDate == 0) return "";
  char s[16];
  std::snprintf(s, sizeof s, "%02d/%02d/%04u", dosdate::month(iDate), dosdate::day(iDate), PackedDateYear(iDate));
  return s;
}

bool PickIfNone() {
  if (!fCatalogPicked) DoPickCatalog();
  return fCatalogPicked != 0;
}


// A text framed by 0xB5 and 0xC6 on the frame's bottom border.
void BorderMessage(const char* text) {
  prints(kPromptRow, kPromptCol, 0x6E, (std::string("\xB5") + text + "\xC6").c_str());
}

// Waits for Enter (true) or Esc (false) under the page prompt, then mends the border. L
// shows what the page's last diskette holds meanwhile.
bool MoreLines(unsigned disk) {
  BorderMessage("Press ENTER for more.  ESC to stop");
  unsigned k = 0;
  while (k != key::Enter && k != key::Esc) MapLossKey(k = getxch(), disk);
  prints(kPromptRow, kPromptCol, 0x6E, std::string(38, '\xCD').c_str());
  return k == key::Enter;
}

// One line of the map: disk number, start, end, and the object's name cut at column 66.
std::string MapLine(unsigned disk, int32_t start, int32_t end, const char* name) {
  std::string line(80, ' ');
  auto put = [&line](size_t col, const std::string& text) { line.replace(col, text.size(), text); };
  put(2, std::to_string(disk));
  put(13, std::to_string(start));
  put(29, std::to_string(end));
  put(48, std::string(name, strnlen(name, kObjectSize)));
  line.resize(kLineWidth);
  return line;
}

// The status window's rows below the figures that the screen can still hold.
constexpr int kStatusRows = 15, kMostLedgerLines = 25 - kStatusRows - 2;

// The volume ledger in the status window: one line per diskette when they fit, else a
// summary of them.
std::vector<std::string> LedgerStatusLines() {
  Ledger ledger;
  std::string problem;
  if (ReadLedger(rCatalog.acCatNum, &ledger, &problem) < 0) return {" Volume ledger: cannot be read"};
  const unsigned disks = std::min<unsigned>(rCatalog.uNumOfDisks, kMaxCatalogs);
  if (disks == 0) return {};
  std::vector<std::string> lines{" Disk     Verdict    Last verified"};
  if (disks <= static_cast<unsigned>(kMostLedgerLines - 1)) {
    for (unsigned d = 1; d <= disks; ++d) {
      char key[8], line[64];
      MakeCatKey(rCatalog.acCatNum, d, key);
      const LedgerEntry* e = LedgerFind(ledger, d);
      std::snprintf(line, sizeof line, " %s  %-10s %s", key, e != nullptr ? e->verdict.c_str() : "-",
                    e != nullptr ? LedgerWhen(e->date, e->time).c_str() : "never");
      lines.push_back(line);
    }
    return lines;
  }
  unsigned verified = 0, bad = 0;
  for (const LedgerEntry& e : ledger) {
    verified += e.disk <= disks && e.date != 0;
    bad += e.disk <= disks && e.verdict != "sound";
  }
  char line[64];
  std::snprintf(line, sizeof line, " Verified %u of %u disks, %u not sound", verified, disks, bad);
  return {line};
}

void DrawLedgerLines(const std::vector<std::string>& lines, int row) {
  for (size_t i = 0; i < lines.size(); ++i) wprints(row + static_cast<int>(i), 0, 0x31, lines[i].c_str());
}

}  // namespace

int64_t NextMapOffset(int32_t lCurOffset, int32_t lEndOffset) {
  const int64_t next = std::max(int64_t{lEndOffset}, int64_t{lCurOffset}) + 1;
  return next > INT32_MAX ? -1 : next;
}

char FindNextMapObject(int iCurDisk, int32_t* lCurOffset, int32_t* lEndOffset, char* pObject) {
  if (iCurDisk < 1 || iCurDisk > kMaxCatalogs) return 0;
  char key[8];
  MakeCatKey(rCatalog.acCatNum, static_cast<unsigned>(iCurDisk), key);
  const int32_t pos = *lCurOffset;
  int64_t s = FindNxtSpaceMap(key, pos);
  if (s != 0 && s == pos) {
    *lEndOffset = static_cast<int32_t>(lFindNxtObjEndPos);
    set_object(pObject, kFreeSpace);
    return 1;
  }
  int64_t f = FindNxtCatFilePos(key, pos);
  if (f != 0 && f == pos) {
    *lEndOffset = static_cast<int32_t>(lFindNxtObjEndPos);
    set_object(pObject, std::string_view(sFindNxtObjName, strnlen(sFindNxtObjName, sizeof sFindNxtObjName)));
    return 1;
  }
  if (s == 0 && f == 0) {
    // Nothing more is recorded: dead space up to the diskette's end, if its record says
    // where that is. Without the record nothing more can be told.
    rCatDiskType disk{};
    if (DbRecordGetByKey("rCatDisk", "acDiskKey", &disk, key) != kdb::kOk) return 0;
    rCatDisk = disk;
    if (pos >= disk.lDiskSize) return 0;
    s = disk.lDiskSize;
    f = int64_t{disk.lDiskSize} + 1;
  }
  const int64_t next = s == 0 ? f : f == 0 ? s : std::min(s, f);
  *lEndOffset = static_cast<int32_t>(next - 1);
  set_object(pObject, kDeadSpace);
  return 1;
}

void ViewCatalogStatus() {
  if (!PickIfNone()) return;
  const std::string_view desc = FieldText(rCatalog.acCatDescription);
  const int len = static_cast<int>(desc.size());
  const std::vector<std::string> ledger = LedgerStatusLines();
  const int height = kStatusRows + (ledger.empty() ? 0 : 1 + static_cast<int>(ledger.size()));
  if (wCopen(len + 15 < 40 ? 41 : len + 17, height, BT_DOUBLE, 0x30, 0x31) == 0) {
    ReportCXLError();
    return;
  }
  whelppcat(help::CatalogStatistics);
  AddShadow();
  wtitle("Catalog Statistics", TT_CENTER, 0x30);
  const std::string_view name = FieldText(rCatalog.acCatName), num = FieldText(rCatalog.acCatNum);
  wprintf(" Name       : %.*s\n", static_cast<int>(name.size()), name.data());
  wprintf(" Number     : %.*s\n", static_cast<int>(num.size()), num.data());
  wprintf(" Description: %.*s\n\n", len, desc.data());
  wputs(" Creation Date:\n Last Update  :\n");
  wprintf(" Times Updated: %u\n\n", unsigned{rCatalog.uNumTimesUpdated});
  wprints(4, 16, 0x31, date_text(rCatalog.iCreationDate).c_str());
  wprints(5, 16, 0x31, date_text(rCatalog.iLastUpDate).c_str());
  wgotoxy(8, 0);
  wprintf(" Number of files    : %u\n", unsigned{rCatalog.uNumOfFiles});
  wprintf(" Number of disks    : %u\n", unsigned{rCatalog.uNumOfDisks});
  wprintf(" Total catalog bytes: %lu\n\n", static_cast<unsigned long>(rCatalog.lTotalCatBytes));
  const unsigned char drive = static_cast<unsigned char>(rCatalog.cMigFloppyId);
  wprintf(" Catalog floppy drive: %c", drive >= 0x20 && drive < 0x7F ? drive : '?');
  DrawLedgerLines(ledger, kStatusRows - 1);
  wmessage("Press a key ...", WB_BOTTOM, 2, 0x30);
  getxch();
  wclose();
  whelpop();
}

void ViewCatalogMap() {
  if (!PickIfNone()) return;
  if (wopen(5, 5, 19, 74, BT_DOUBLE, 0x6E, 0x61) == 0) {
    ReportCXLError();
    return;
  }
  ScopeExit close_frame([] { wclose(); });
  AddShadow();
  const std::string title = "Catalog Disk Map for " + std::string(FieldText(rCatalog.acCatName)) + " ";
  wtitle(title.c_str(), TT_LEFT, 0x6E);
  wprints(0, 0, 0x61, " Disk #    Start offset     End offset          Contents");
  whline(1, 0, 68, BT_SINGLE, 0x6E);
  wmessage("L=Loss view", WB_BOTTOM, 54, 0x6E);
  const int list = wopen(8, 6, 18, 73, BT_NONE, 0x63, 0x63);
  if (list == 0) {
    ReportCXLError();
    return;
  }
  ScopeExit close_list([] { wclose(); });
  whelppcat(help::CatalogDiskMap);
  ScopeExit pop_help([] { whelpop(); });

  unsigned disk = AskDiskNumber(1, "'  Enter starting disk number:'###", 1);
  if (disk == 0) return;
  wactiv(list);
  const unsigned last = std::min<unsigned>(rCatalog.uNumOfDisks, kMaxCatalogs);
  int32_t pos = migdisk::kExtentArea;
  int lines = 0;
  unsigned shown = disk;  // the diskette of the last line shown, for the loss view
  bool disk_done = false;  // the last object reached the largest offset there is
  for (;;) {
    int32_t end = 0;
    char acObject[kObjectSize];
    if (disk > last || disk_done || !FindNextMapObject(static_cast<int>(disk), &pos, &end, acObject)) {
      pos = migdisk::kExtentArea;
      disk_done = false;
      if (++disk > last) {
        BorderMessage("End of list. Press a key ...");
        while (MapLossKey(getxch(), shown)) {
        }
        return;
      }
      continue;
    }
    wputs(MapLine(disk, pos, end, acObject).c_str());
    shown = disk;
    if (++lines < kPageLines) {
      wputs("\n");
    } else {
      if (!MoreLines(disk)) return;
      wputs("\n");
      lines = 0;
    }
    const int64_t next = NextMapOffset(pos, end);
    if (next < 0)
      disk_done = true;
    else
      pos = static_cast<int32_t>(next);
  }
}
