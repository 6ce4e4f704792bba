// The search of the migrated files screen (migsearch.h). It walks the catalog's file set
// in set order, the order of the page, from the first file or from where the list
// stands; nothing of the set is held in memory beyond the page.
#include "migfiles/migsearch.h"

#include <cctype>
#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "engine/dbtalk.h"
#include "migfiles/migfiles.h"
#include "shell/dates.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/prompts.h"
#include "shell/strtrunc.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/winput.h"
#include "shell/textwin/wmenu.h"

namespace {

// Kept for the run of the program; the form shows the last accepted values.
char Mask[31] = " ";
char Fname[2] = " ";
char Desc[2] = " ";
char Path[2] = " ";

constexpr int kDateLen = 6;
constexpr const char* kDatePicture = "<0123>#'/'<01>#'/'##";

bool contains(std::string_view where, std::string_view text) { return where.find(text) != std::string_view::npos; }

// Packed dates compare as the unsigned 16-bit values they are. A start date alone means
// that day only; an end date alone limits the search to that day and before.
bool in_range(unsigned date, unsigned from, unsigned to) {
  if (from != 0 && to == 0) return date == from;
  if (from != 0 && date < from) return false;
  if (to != 0 && date > to) return false;
  return true;
}

int days_in_month(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

void upper(char* s) {
  for (; *s != '\0'; ++s) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

// The form, with its fields read into the kept settings and the four dates: false when
// nothing is to be searched (Esc, or a failure already shown).
bool RunSearchForm(char* Loc, char (&dates)[4][kDateLen + 1]) {
  if (wCopen(51, 11, BT_DOUBLE, 0x13, 0x1F) == 0) {
    ReportCXLError();
    return false;
  }
  AddShadow();
  wtitle("File Search", TT_LEFT, 0x13);
  static constexpr struct { int row, col; const char* text; } kLabels[] = {
      {0, 2, "Pattern:"},      {2, 2, "Search Filename?:"}, {2, 25, "Search Description?:"},
      {3, 2, "Search Path?:"}, {5, 2, "File Date   :"},     {5, 25, "To:"},
      {6, 2, "Archive Date:"}, {6, 25, "To:"},             {8, 2, "Search from beginning?:"},
  };
  for (const auto& l : kLabels) wprints(l.row, l.col, 0x1F, l.text);
  wmessage("Ctrl-Enter to process", WB_BOTTOM, 2, 0x13);

  if (Fname[0] == ' ') {
    std::strcpy(Fname, "Y");
    std::strcpy(Desc, "N");
    std::strcpy(Path, "N");
  }
  std::strcpy(Loc, "Y");
  for (auto& d : dates) d[0] = '\0';

  // The form stores into the kept buffers only when accepted: work on copies so that a
  // refused form leaves nothing half changed.
  char mask[sizeof Mask], fname[2], desc[2], path[2];
  std::memcpy(mask, Mask, sizeof mask);
  std::memcpy(fname, Fname, 2);
  std::memcpy(desc, Desc, 2);
  std::memcpy(path, Path, 2);
  int r = winpbeg(0x63, 0x63);
  struct Field {
    int row, col;
    char* buf;
    const char* picture;
    int conversion, mode;
    InpValid valid;
    int help;
  };
  const Field fields[] = {
      {0, 10, mask, "**************************", 'L', 2, nullptr, help::FileSearch},
      {2, 19, fname, "Y", 'U', 1, nullptr, help::SearchFilename},
      {2, 45, desc, "Y", 'U', 1, nullptr, help::SearchDescription},
      {3, 15, path, "Y", 'U', 1, nullptr, help::SearchPath},
      {5, 15, dates[0], kDatePicture, 0, 1, CheckDate, help::FileDate},
      {5, 28, dates[1], kDatePicture, 0, 1, CheckDate, help::FileDate},
      {6, 15, dates[2], kDatePicture, 0, 1, CheckDate, help::ArchiveDate},
      {6, 28, dates[3], kDatePicture, 0, 1, CheckDate, help::ArchiveDate},
      {8, 25, Loc, "Y", 'U', 1, nullptr, help::SearchFromBeginning},
  };
  for (const Field& f : fields)
    if (r == 0) r = winpdef(f.row, f.col, f.buf, f.picture, f.conversion, f.mode, f.valid, f.help);
  if (r == 0) r = winpread();
  hidecur();
  if (r != 0) {
    if (r != W_ESCPRESS) ReportCXLError();
    wclose();
    return false;
  }
  std::memcpy(Mask, mask, sizeof Mask);
  std::memcpy(Fname, fname, 2);
  std::memcpy(Desc, desc, 2);
  std::memcpy(Path, path, 2);
  strtrunc(Mask);
  upper(Mask);
  for (auto& d : dates) strtrunc(d);
  wclose();
  return true;
}

// The match on the page with the bar on it; the page is rebuilt from it when it is not
// there. The match stays the current file.
void ShowMatch() {
  HideBar();
  if (CurrencyInCurrentList(&iCurrWinPos)) {
    ShowBar();
    DbRecordUpdCurrency("rCatFile", &arCatAndCurr[iCurrWinPos].rCurrency);
  } else {
    DbRecordGetCurrency("rCatFile", &HoldCurrency);
    CurrentMigFileList();
    HideBar();
    DbRecordUpdCurrency("rCatFile", &HoldCurrency);
    CurrencyInCurrentList(&iCurrWinPos);
    ShowBar();
  }
  DisplayFileStats();
}

// The Tag file / Continue / Quit menu: true to go on to the next match.
bool AskAtMatch() {
  whelpush();
  int choice = -1;
  if (wmenubeg(15, 26, 17, 60, BT_SINGLE, 0x6E, 0x63, AddShadow) == 0) {
    wmenuitem(0, 3, "Tag file", 'T', 'T', M_CLOSE, AddItemToTaggedList, help::SearchMatch);
    wmenuitem(0, 15, "Continue", 'C', 'C', 0, nullptr, help::SearchMatch);
    wmenuitem(0, 25, "Quit", 'Q', 'Q', 0, nullptr, help::SearchMatch);
    wmenuend('T', M_HORZ, 0, 0, 0x63, 0x6E, 0x63, revsattr(0x63));
    choice = wmenuget();
    if (choice == -1 && winfo.werrno != W_ESCPRESS) ReportCXLError();
  } else {
    ReportCXLError();
  }
  whelpop();
  return choice == 'T' || choice == 'C';
}

}  // namespace

bool parse_date(const char* buf, int* month, int* day, int* year) {
  for (int i = 0; i < kDateLen; ++i)
    if (!std::isdigit(static_cast<unsigned char>(buf[i]))) return false;
  *day = (buf[0] - '0') * 10 + (buf[1] - '0');
  *month = (buf[2] - '0') * 10 + (buf[3] - '0');
  // The century comes from the shell's one date codec.
  char first_of_year[kDateLen + 1] = {'0', '1', '0', '1', buf[4], buf[5], '\0'};
  *year = dosdate::year(DateToInt(first_of_year));
  return true;
}

int CheckDate(char* buf) {
  if (strblank(buf)) return 0;
  int month = 0, day = 0, year = 0;
  if (!parse_date(buf, &month, &day, &year)) {
    // A date half typed would silently mean no limit at all.
    wperror("Incomplete date");
    const char* blank = std::strchr(buf, ' ');
    return blank != nullptr ? static_cast<int>(blank - buf) + 1 : 1;
  }
  if (month < 1 || month > 12) {
    wperror("Invalid month");
    return 3;
  }
  if (day < 1 || day > days_in_month(month, year)) {
    wperror("Invalid day");
    return 1;
  }
  return 0;
}

unsigned SearchDateToInt(const char* buf) {
  int month = 0, day = 0, year = 0;
  if (std::strlen(buf) < kDateLen || !parse_date(buf, &month, &day, &year)) return 0;
  return dosdate::pack_date(year, month, day);
}

bool FileMatches(const rCatFileType& file, std::string_view mask, char fFile, char fDesc, char fPath,
                 unsigned iStartFDate, unsigned iEndFDate, unsigned iStartADate, unsigned iEndADate) {
  bool found = fFile && contains(FieldText(file.acFileName), mask);
  if (!found && fDesc) {
    char acTmp[sizeof file.acFileDescription + 1] = {};
    std::memcpy(acTmp, file.acFileDescription, sizeof file.acFileDescription);
    upper(acTmp);
    found = contains(acTmp, mask);
  }
  if (!found && fPath) found = contains(FieldText(file.acOrgPath), mask);
  return found && in_range(file.iFileDate, iStartFDate, iEndFDate) &&
         in_range(file.iFileArchDate, iStartADate, iEndADate);
}

int MigListMaskSearch(char cStartLoc, const char* Mask, char fFile, char fDesc, char fPath,
                      unsigned iStartFDate, unsigned iEndFDate, unsigned iStartADate,
                      unsigned iEndADate, char fFirstTime) {
  const kdb::currency_index line0 = arCatAndCurr[0].rCurrency;
  const std::string_view mask(Mask, strnlen(Mask, sizeof rCatFile.acOrgPath));
  int r = cStartLoc == 'Y' ? DbSetGetFirst("rCatalog", "rCatFile", &rCatFile)
          : fFirstTime     ? DbRecordGetCurrent("rCatFile", &rCatFile)
                           : DbSetGetNext("rCatalog", "rCatFile", &rCatFile);
  while (r == kdb::kOk) {
    if (FileMatches(rCatFile, mask, fFile, fDesc, fPath, iStartFDate, iEndFDate, iStartADate, iEndADate))
      return 1;
    r = DbSetGetNext("rCatalog", "rCatFile", &rCatFile);
  }
  DbRecordUpdCurrency("rCatFile", &line0);
  if (r == kdb::kEnd || r == kdb::kNotFound || r == kdb::kNoCurrent) return 0;
  KDB_errno = r;
  ReportKDBError();
  return -1;
}

void MigListSearch() {
  char Loc[2] = "Y";
  char dates[4][kDateLen + 1] = {};
  if (!RunSearchForm(Loc, dates)) return;
  const char fFile = Fname[0] == 'Y', fDesc = Desc[0] == 'Y', fPath = Path[0] == 'Y';
  unsigned packed[4];
  for (int i = 0; i < 4; ++i) packed[i] = SearchDateToInt(dates[i]);

  char fFirst = 1;
  for (bool fStillLooking = true; fStillLooking;) {
    const int found = MigListMaskSearch(Loc[0], Mask, fFile, fDesc, fPath, packed[0], packed[1], packed[2],
                                        packed[3], fFirst);
    if (found <= 0) {
      if (found == 0) wperror("No more matches");
      return;
    }
    ShowMatch();
    fStillLooking = AskAtMatch();
    std::strcpy(Loc, "N");
    fFirst = 0;
  }
}
