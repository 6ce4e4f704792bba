// A small sound database written byte by byte through the engine's layout structs, for the
// check tool's tests to damage one invariant at a time.
//
// Schema (prefix "t"): rItem (record 0: acName char 8 key 0, iValue int key 1), member of
// rOwner (record 1: acName char 8 key 0) in a set sorted on acName.
//   rItem slots: 1 APPLE 5, 2 banana 3, 3 released, 4 DATE 1, 5 ELDER 7, 6 FIG 2,
//                7 released; free chain 7 -> 3.
//   rOwner slots: 1 OWNA owns APPLE, banana, DATE; 2 OWNB owns ELDER. FIG has no owner.
//   rItem keys, two entries a page: acName pages 1 [APPLE banana] 2 [DATE ELDER] 3 [FIG];
//                iValue pages 4 [1 2] 5 [3 5] 6 [7]; page 7 released; nextpage 8.
//   rOwner key: page 1 [OWNA OWNB].
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/dbdict.h"
#include "engine/dblayout.h"

namespace fixture {

inline constexpr int kItem = 0;
inline constexpr int kOwner = 1;
inline constexpr int kItemSlot = 28;   // 6 + 12 + 10
inline constexpr int kOwnerSlot = 22;  // 6 + 8 + 8
inline constexpr int kItemData = 18;   // dataoffset of rItem
inline constexpr int kOwnerData = 14;  // dataoffset of rOwner

struct Db {
  std::string dir;   // with trailing '/'
  std::string dict;  // path of the dictionary file
  kdb::Dictionary d;
};

// Writes the database into a new temporary directory.
Db make();
void remove(const Db& db);

std::string path(const Db& db, int rec, const char* ext);

// Read-modify-write of one layout struct at a byte offset of a file.
void edit_bytes(const std::string& file, std::size_t offset, std::size_t n,
                const std::function<void(uint8_t*)>& fn);
template <typename T>
void edit(const std::string& file, std::size_t offset, const std::function<void(T&)>& fn) {
  edit_bytes(file, offset, sizeof(T), [&](uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    fn(v);
    std::memcpy(p, &v, sizeof v);
  });
}

inline std::size_t slot_offset(int slotsize, uint32_t n) { return 32 + std::size_t{n - 1} * slotsize; }
inline std::size_t page_offset(uint32_t p) { return 32 + std::size_t{p - 1} * 512; }

void edit_data_pz(const Db& db, int rec, const std::function<void(kdb::DataPageZero&)>& fn);
void edit_key_pz(const Db& db, int rec, const std::function<void(kdb::KeyPageZero&)>& fn);
void edit_page(const Db& db, int rec, uint32_t page, const std::function<void(kdb::KeyPage&)>& fn);
void edit_slot(const Db& db, int rec, uint32_t slot, const std::function<void(kdb::SlotHeader&)>& fn);
// The set pointers of the one set: an rItem's member pointers, an rOwner's owner pointers.
void edit_member(const Db& db, uint32_t item, const std::function<void(kdb::MemberPointers&)>& fn);
void edit_owner(const Db& db, uint32_t owner, const std::function<void(kdb::OwnerPointers&)>& fn);
// The 8-byte acName of an rItem record.
void set_item_name(const Db& db, uint32_t item, const char* name);
void resize(const std::string& file, std::size_t size);
std::size_t file_size(const std::string& file);

}  // namespace fixture
