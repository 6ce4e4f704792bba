// The restore order of the tag list, on catalogs written straight through the engine: by
// starting diskette, single-diskette files first, name order kept; and the old order kept
// when memory for the new list runs out.
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "dosfiles/dostags.h"
#include "migfiles/migfixture.h"
#include "migfiles/migtags.h"
#include "migfiles/restorerun.h"

namespace {

// The nothrow allocation of a tag-list node fails once the countdown reaches zero.
int g_node_allocations_left = -1;

}  // namespace

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (n == sizeof(rCurrencyList) && g_node_allocations_left >= 0 && g_node_allocations_left-- == 0) return nullptr;
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}

namespace {

struct Sort : MigTest {
  struct File {
    const char* name;
    std::vector<unsigned> disks;
  };
  // The files, tagged (the list in name order), then the list re-ordered: its names.
  std::vector<std::string> order(const std::vector<File>& files, int allocations = -1) {
    fresh_catalog();
    add_catalog("Letters", "001");
    for (unsigned d = 1; d <= 5; ++d) add_disk(d, 100000);
    for (const File& f : files) {
      kdb::currency_index at = add_file(f.name, 100 * static_cast<int32_t>(f.disks.size()), f.disks);
      EXPECT_NE(InsertTaggedNode(at, f.name, 100), nullptr);
    }
    g_node_allocations_left = allocations;
    SortTagListByDiskId();
    g_node_allocations_left = -1;
    std::vector<std::string> out;
    for (const rCurrencyList* p = pBeginCurrencyList; p != nullptr; p = p->pNxtCurrency) out.push_back(p->acFileName);
    return out;
  }
};

TEST_F(Sort, ByStartingDisketteSinglesFirstNamesKept) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    std::vector<File> files;
    Names expected;
  } cases[] = {
      {"C on 1, A on 1 and 2, B on 2", {{"A", {1, 2}}, {"B", {2}}, {"C", {1}}}, {"C", "A", "B"}},
      {"both start on 3, one goes on to 4", {{"AA", {3, 4}}, {"ZZ", {3}}}, {"ZZ", "AA"}},
      {"no extent counts as disk 0 with one", {{"X", {2}}, {"E", {}}, {"F", {1}}}, {"E", "F", "X"}},
      {"several per group keep name order",
       {{"M1", {2, 3}}, {"M2", {2, 5}}, {"S1", {2}}, {"S2", {2}}, {"T", {1, 2}}},
       {"T", "S1", "S2", "M1", "M2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(order(c.files), c.expected) << c.what;
}

TEST_F(Sort, OutOfMemoryKeepsTheListInNameOrder) {
  std::vector<File> files = {{"A", {1, 2}}, {"B", {2}}, {"C", {1}}};
  for (int allocations : {0, 1, 2}) {
    EXPECT_EQ(order(files, allocations), (std::vector<std::string>{"A", "B", "C"})) << allocations;
    EXPECT_EQ(iNumOfFilesTagged, 3);
  }
}

}  // namespace
