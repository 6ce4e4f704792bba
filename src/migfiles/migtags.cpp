// The migrated-file tag list as data. Keeps iNumOfFilesTagged equal to the number of
// nodes, lTaggedBytes to the sum of their sizes, and fFilesTagged 1 exactly while the list
// holds a node.
#include "migfiles/migtags.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string_view>

#include "dosfiles/dostags.h"

rCurrencyList* pBeginCurrencyList = nullptr;

namespace {

// A name from the database: up to its first NUL, at most 12 characters.
std::string_view name_of(const char* acFileName) { return {acFileName, strnlen(acFileName, 12)}; }

// Case-insensitive order of two names (<0, 0, >0).
int compare_names(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A size counted into the totals: a negative one (a damaged record) counts as nothing.
unsigned long counted(int32_t lFileSize) { return lFileSize > 0 ? static_cast<unsigned long>(lFileSize) : 0; }

}  // namespace

rCurrencyList* FindTaggedNode(const kdb::currency_index& rCurrency) {
  for (rCurrencyList* p = pBeginCurrencyList; p != nullptr; p = p->pNxtCurrency)
    if (SameRecord(p->rCurrency, rCurrency)) return p;
  return nullptr;
}

rCurrencyList* InsertTaggedNode(const kdb::currency_index& rCurrency, const char* acFileName,
                                int32_t lFileSize) {
  auto* node = new (std::nothrow) rCurrencyList{};
  if (node == nullptr) return nullptr;
  const std::string_view name = name_of(acFileName);
  std::memcpy(node->acFileName, name.data(), name.size());
  node->rCurrency = rCurrency;

  // Before the first node whose name is not smaller: equal names keep the newest first.
  rCurrencyList** link = &pBeginCurrencyList;
  while (*link != nullptr && compare_names(name, (*link)->acFileName) > 0) link = &(*link)->pNxtCurrency;
  node->pNxtCurrency = *link;
  *link = node;

  fFilesTagged = 1;
  ++iNumOfFilesTagged;
  lTaggedBytes += counted(lFileSize);
  return node;
}

void RemoveTaggedNode(const kdb::currency_index& rCurrency, int32_t lFileSize) {
  for (rCurrencyList** link = &pBeginCurrencyList; *link != nullptr; link = &(*link)->pNxtCurrency) {
    if (!SameRecord((*link)->rCurrency, rCurrency)) continue;
    rCurrencyList* gone = *link;
    *link = gone->pNxtCurrency;
    delete gone;
    if (iNumOfFilesTagged > 0) --iNumOfFilesTagged;
    const unsigned long size = counted(lFileSize);
    lTaggedBytes = lTaggedBytes > size ? lTaggedBytes - size : 0;
    if (pBeginCurrencyList == nullptr) {
      fFilesTagged = 0;
      iNumOfFilesTagged = 0;
      lTaggedBytes = 0;
    }
    return;
  }
}

void FreeMigTaggedList() {
  rCurrencyList* p = pBeginCurrencyList;
  pBeginCurrencyList = nullptr;
  while (p != nullptr) {
    rCurrencyList* next = p->pNxtCurrency;
    delete p;
    p = next;
  }
  fFilesTagged = 0;
  iNumOfFilesTagged = 0;
  lTaggedBytes = 0;
}
