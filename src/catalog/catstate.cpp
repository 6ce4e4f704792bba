// The current catalog: its globals, saving and restoring it, the header that shows it,
// the existence tests and the list of catalog names. Lookups that move the rCatalog or
// rCatFile currency put it back before they return and read into their own buffers, so
// the current catalog never changes behind the user's back.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "catalog/catalog.h"
#include "catalog/catint.h"
#include "shell/globals.h"
#include "shell/prompts.h"
#include "shell/textwin/textwin.h"

char fCatalogPicked = 0;
char fCatListMade = 0;
char* apCatList[kMaxCatList + 1] = {};
kdb::currency_index HoldCurrency{};

namespace {

// The storage behind apCatList, one allocation a name.
std::unique_ptr<char[]> catNames[kMaxCatList];

}  // namespace

void CatNameKey(std::string_view name, char (&key)[sizeof rCatalogType::acCatName]) {
  std::memset(key, 0, sizeof key);
  std::memcpy(key, name.data(), std::min(name.size(), sizeof key - 1));
}

bool OpenCatWindow(int width, int height, const char* title, const char* text) {
  if (wCopen(width, height, BT_DOUBLE, 0x30, 0x31) == 0) {
    ReportCXLError();
    return false;
  }
  AddShadow();
  wtitle(title, TT_LEFT, 0x30);
  wputs(text);
  return true;
}

bool FlushCatalog() {
  KDB_errno = DbFlush();
  if (KDB_errno == 0) return true;
  ReportKDBError();
  return false;
}

int SaveCatCurrency() { return DbRecordGetCurrency("rCatalog", &HoldCurrency); }

void RestoreCatCurrency() {
  if (DbRecordUpdCurrency("rCatalog", &HoldCurrency) != 0) return;
  // An empty saved currency answers 7 here: there was no catalog to show.
  if (DbRecordGetCurrent("rCatalog", &rCatalog) == 0) DispCurrCatalog();
}

char CatalogExists(const char* name) {
  kdb::currency_index saved{};
  bool was_saved = DbRecordGetCurrency("rCatalog", &saved) == 0;
  char key[sizeof rCatalogType::acCatName];
  CatNameKey(name, key);
  // Only an exact match counts: a next guess (6) is another catalog.
  char found = DbRecordFindByKey("rCatalog", "acCatName", key) == 0;
  if (was_saved) DbRecordUpdCurrency("rCatalog", &saved);
  return found;
}

char CatFileExists(const char* pathname) {
  if (!fCatalogPicked) return 0;
  std::string_view path(pathname);
  size_t slash = path.rfind('\\');
  std::string_view dir = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
  std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (leaf.empty() || leaf.size() >= sizeof rCatFileType::acFileName) return 0;
  kdb::currency_index saved{}, catalog{};
  bool was_saved = DbRecordGetCurrency("rCatFile", &saved) == 0;
  if (DbRecordGetCurrency("rCatalog", &catalog) != 0 || static_cast<uint32_t>(catalog.datadba) == 0) return 0;
  // The name key leads to the files of that name in every catalog (names are stored in
  // upper case, as DOS gives them); the directory and the owner pick this catalog's.
  char key[sizeof rCatFileType::acFileName] = {};
  for (size_t i = 0; i < leaf.size(); ++i)
    key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(leaf[i])));
  char found = 0;
  int r = DbRecordFindByKey("rCatFile", "acFileName", key);
  while (r == 0) {
    rCatFileType file{};
    if ((r = DbRecordGetCurrent("rCatFile", &file)) != 0) break;
    if (strncasecmp(file.acFileName, key, sizeof key - 1) != 0) break;
    std::string_view org = FieldText(file.acOrgPath);
    if (org.size() == dir.size() && strncasecmp(org.data(), dir.data(), dir.size()) == 0) {
      rCatalogType owner{};
      int o = DbSetGetOwner("rCatalog", "rCatFile", &owner);
      kdb::currency_index at{};
      DbRecordGetCurrency("rCatalog", &at);
      DbRecordUpdCurrency("rCatalog", &catalog);
      if (o == 0 && at.datadba == catalog.datadba) {
        DbRecordGetCurrency("rCatFile", &HoldCurrency);
        found = 1;
        break;
      }
      if (o != 0 && o != kdb::kNoOwner) {
        r = o;
        break;
      }
    }
    r = DbRecordFindNext("rCatFile", "acFileName");
  }
  // The end of the files of that name (5 none, 6 only a neighbour, 8 past the last) is the
  // answer "not there"; anything else is a failure the user must see.
  if (r != 0 && r != kdb::kNotFound && r != kdb::kNeighbour && r != kdb::kEnd && r != kdb::kNoCurrent) {
    KDB_errno = r;
    ReportKDBError();
  }
  if (was_saved) DbRecordUpdCurrency("rCatFile", &saved);
  return found;
}

void DispCurrCatalog() {
  if (!fCatalogPicked) {
    prints(1, 10, 0x1E, " ***                ");
    return;
  }
  prints(1, 10, 0x1E, "                    ");
  prints(1, 10, 0x1E, std::string(FieldText(rCatalog.acCatName)).c_str());
}

void FreeCatList() {
  for (int i = 0; i < kMaxCatList; ++i) catNames[i].reset();
  for (char*& p : apCatList) p = nullptr;
  fCatListMade = 0;
}

char MakeCatList() {
  FreeCatList();
  kdb::currency_index saved{};
  bool was_saved = DbRecordGetCurrency("rCatalog", &saved) == 0;
  auto done = [&](char made) {
    if (was_saved) DbRecordUpdCurrency("rCatalog", &saved);
    if (!made) FreeCatList();
    fCatListMade = made;
    return made;
  };

  rCatalogType work{};
  int r = DbRecordGetFirst("rCatalog", "acCatName", &work);
  if (r == kdb::kNotFound) {
    AttentionBeep();
    VerifyCR("No catalogs on file");
    return done(0);
  }
  int n = 0;
  while (r == 0) {
    std::string_view name = FieldText(work.acCatName);
    catNames[n].reset(new (std::nothrow) char[name.size() + 1]);
    if (!catNames[n]) return done(0);
    std::memcpy(catNames[n].get(), name.data(), name.size());
    catNames[n][name.size()] = '\0';
    apCatList[n] = catNames[n].get();
    if (++n == kMaxCatList) break;
    r = DbRecordGetNext("rCatalog", "acCatName", &work);
  }
  if (n == kMaxCatList) {
    // The list is full with the 99th name, whether or not more catalogs follow.
    AttentionBeep();
    VerifyCR("Sorry. The maximum of 100 catalogs has been reached.");
  } else if (r != kdb::kEnd) {
    KDB_errno = r;
    ReportKDBError();
    return done(0);
  }
  apCatList[n] = nullptr;
  return done(1);
}
