/*
 * Looks up files by name within the current catalog, through the name key that all catalogs share.
 * Both functions walk the run of equal keys and test each record for its owner, since a
 * neighbouring key may belong to another catalog. The choosing one starts where the finding one
 * stopped, notes the currency of each match, and makes the single or picked one current. Callers
 * then read the record through the rCatFile currency.
 */
#include "migfiles/migfind.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "catalog/catalog.h"
#include "engine/dbtalk.h"
#include "migration/catfiledel.h"
#include "picklist/wpickstr.h"
#include "shell/prompts.h"
#include "shell/textwin/textwin.h"

namespace {

constexpr int kListAttr = 0x1F, kBarAttr = 0x70, kBorderAttr = 0x1E;

void open_choice_list() {
  wtitle(" Files of that name: which one? ", TT_CENTER, kBorderAttr);
  AddShadow();
}

}  // namespace

int FindFileOfCatalog(const char* acFileName) {
  // Zero-filled and copied one byte short, so the key is terminated even when the name fills the
  // field.
  char key[sizeof rCatFile.acFileName] = {};
  std::memcpy(key, acFileName, strnlen(acFileName, sizeof key - 1));
  int r = DbRecordFindByKey("rCatFile", "acFileName", key);
  // The engine landed on a nearby key: no record has this name.
  if (r == kdb::kNeighbour) return kdb::kNotFound;
  // Names may repeat across catalogs: walk the equal keys to one of this catalog.
  while (r == kdb::kOk) {
    rCatFileType file{};
    if ((r = DbRecordGetCurrent("rCatFile", &file)) != kdb::kOk) return r;
    file.acFileName[sizeof file.acFileName - 1] = '\0';
    // Keys are in order, so the first different name ends the run.
    if (strncasecmp(file.acFileName, key, sizeof key - 1) != 0) return kdb::kNotFound;
    bool owned = false;
    if ((r = FileOwnedByCurrentCatalog(owned)) != kdb::kOk) return r;
    if (owned) return kdb::kOk;
    r = DbRecordFindNext("rCatFile", "acFileName");
  }
  return r == kdb::kEnd ? kdb::kNotFound : r;
}

int ChooseFileOfCatalog(const char* acFileName, std::string* path) {
  path->clear();
  int r = FindFileOfCatalog(acFileName);
  if (r != kdb::kOk) return r;
  struct Match {
    kdb::currency_index currency;
    std::string path;
  };
  std::vector<Match> matches;
  char key[sizeof rCatFile.acFileName] = {};
  std::memcpy(key, acFileName, strnlen(acFileName, sizeof key - 1));
  // The equal keys from the first one found: every one of this catalog is a candidate.
  while (r == kdb::kOk) {
    rCatFileType file{};
    if ((r = DbRecordGetCurrent("rCatFile", &file)) != kdb::kOk) return r;
    if (strncasecmp(file.acFileName, key, sizeof key - 1) != 0) break;
    bool owned = false;
    if ((r = FileOwnedByCurrentCatalog(owned)) != kdb::kOk) return r;
    if (owned) {
      Match m{};
      // The currency is kept because the walk moves on; it leads back to this record later.
      if ((r = DbRecordGetCurrency("rCatFile", &m.currency)) != kdb::kOk) return r;
      m.path = std::string(FieldText(file.acOrgPath)) + std::string(FieldText(file.acFileName));
      matches.push_back(std::move(m));
    }
    r = DbRecordFindNext("rCatFile", "acFileName");
  }
  // Leaving the loop at a different name keeps r at kOk; kEnd means the run reached the last key.
  // Both are normal ends.
  if (r != kdb::kOk && r != kdb::kEnd) return r;
  // The walk began on a file of this catalog, so there is at least one match. With just one, no
  // list is shown and *path stays empty.
  size_t chosen = 0;
  if (matches.size() > 1) {
    // Paths longer than the list is wide keep their end, where the names differ least.
    std::vector<std::string> shown;
    for (const Match& m : matches) shown.push_back(FitHostPath(m.path, 74));
    std::vector<char*> entries;
    // The entries point into the strings of shown, which must not change while the list is open.
    for (std::string& s : shown) entries.push_back(s.data());
    entries.push_back(nullptr);
    const int i = wpickstr(6, 1, 19, 78, BT_DOUBLE, kBorderAttr, kListAttr, kBarAttr, entries.data(), 0,
                           open_choice_list);
    if (i < 0) {
      if (winfo.werrno != W_ESCPRESS) ReportCXLError();
      return kFileNotChosen;
    }
    chosen = static_cast<size_t>(i);
    *path = matches[chosen].path;
  }
  return DbRecordUpdCurrency("rCatFile", &matches[chosen].currency);
}
