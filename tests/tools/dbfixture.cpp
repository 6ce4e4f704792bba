// Writes the fixture database described in dbfixture.h. Everything is laid out by hand
// (entry order, page links, set links), independently of the engine and of the checker.
#include "tools/dbfixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "kddl/ddl.h"
#include "platform/bytes.h"

namespace fixture {
namespace {

// rOwner is declared first yet becomes record 1, because compile numbers records in name order.
// kItem = 0 and kOwner = 1 depend on that, so renaming a record here can swap them.
constexpr const char* kSchema =
    "prefix t\n"
    "record rOwner\n"
    "  field acName char 8 key\n"
    "end\n"
    "record rItem\n"
    "  field acName char 8 key\n"
    "  field iValue int key\n"
    "end\n"
    "set rOwner rItem sorted acName\n";

// A file that cannot be opened comes back as an empty vector, which edit_bytes then refuses as too
// short.
std::vector<uint8_t> slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream closes on return, so whoever opens the file next sees the complete contents.
void spit(const std::string& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writing past the end grows the buffer with zeros and never shrinks it, so page zero and the key
// pages can be put down one after another.
template <typename T>
void put(std::vector<uint8_t>& bytes, std::size_t offset, const T& v) {
  if (bytes.size() < offset + sizeof v) bytes.resize(offset + sizeof v);
  std::memcpy(bytes.data() + offset, &v, sizeof v);
}

// A name that fills all cap bytes is stored without a terminating zero.
void put_name(char* dst, std::size_t cap, const std::string& s) {
  std::memset(dst, 0, cap);
  std::memcpy(dst, s.data(), std::min(s.size(), cap));
}

std::vector<uint8_t> name8(const char* s) {
  std::vector<uint8_t> v(8, 0);
  std::memcpy(v.data(), s, std::min<std::size_t>(std::strlen(s), 8));
  return v;
}

std::vector<uint8_t> int16(int v) {
  std::vector<uint8_t> b;
  bytes::put16(b, static_cast<uint16_t>(v));
  return b;
}

// addr is the slot number of the record and value its raw key bytes, already padded to the field
// length.
struct Entry {
  uint32_t addr;
  std::vector<uint8_t> value;
};

// Pages first..first+n-1 holding the entries in the order given, linked left to right.
void write_chain(std::vector<uint8_t>& file, uint16_t first, const std::vector<std::vector<Entry>>& pages, int es) {
  // Link 0 means no neighbour. For first = 1 and three pages, the left links are 0, 1, 2 and the
  // right links 2, 3, 0.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    kdb::KeyPage pg{};
    const auto no = static_cast<uint16_t>(first + i);
    pg.h.leftpage = i == 0 ? uint16_t{0} : static_cast<uint16_t>(no - 1);
    pg.h.rightpage = i + 1 == pages.size() ? uint16_t{0} : static_cast<uint16_t>(no + 1);
    pg.h.keycount = static_cast<uint16_t>(pages[i].size());
    pg.h.entrysize = static_cast<uint16_t>(es);
    for (std::size_t e = 0; e < pages[i].size(); ++e) {
      kdb::le32 a;
      a = pages[i][e].addr;
      // An entry is the 4-byte address followed by the key, so es must be 4 plus the value size:
      // 12 for an 8-byte name, 6 for an int. A smaller es would make entries overlap.
      std::memcpy(pg.entries + e * es, &a, 4);
      std::memcpy(pg.entries + e * es + 4, pages[i][e].value.data(), pages[i][e].value.size());
    }
    put(file, page_offset(no), pg);
  }
}

std::vector<uint8_t> data_file(const char* name, int slotsize, uint32_t nextslot, uint32_t freeslot,
                               const std::vector<std::vector<uint8_t>>& slots) {
  kdb::DataPageZero pz{};
  put_name(pz.filename, sizeof pz.filename, name);
  pz.nextslot = nextslot;
  pz.freeslot = freeslot;
  pz.slotsize = static_cast<uint16_t>(slotsize);
  std::vector<uint8_t> f;
  put(f, 0, pz);
  // nextslot is one past the highest slot in use and must be at least 1. The slot area is rounded
  // up to whole 2048-byte blocks behind the 32-byte header: seven rItem slots take 7 * 28 = 196
  // bytes, so the file is 32 + 2048 = 2080 bytes long.
  const std::size_t need = (nextslot - 1) * std::size_t(slotsize);
  f.resize(32 + (need + 2047) / 2048 * 2048, 0);
  for (std::size_t i = 0; i < slots.size(); ++i)
    std::memcpy(f.data() + slot_offset(slotsize, static_cast<uint32_t>(i + 1)), slots[i].data(), slots[i].size());
  return f;
}

std::vector<uint8_t> slot(int size, int dataoffset, uint32_t nextfree, std::vector<uint32_t> ptrs,
                          const std::vector<uint8_t>& data) {
  // The set pointers follow the 6-byte header, 4 bytes each, and the record data starts at
  // dataoffset. The caller must make these agree: three pointers end at 6 + 12 = 18, which is
  // kItemData, and 10 data bytes fill the slot to 28.
  std::vector<uint8_t> s(static_cast<std::size_t>(size), 0);
  kdb::SlotHeader h{};
  h.dataoffset = static_cast<uint16_t>(dataoffset);
  h.nextfree = nextfree;
  std::memcpy(s.data(), &h, sizeof h);
  for (std::size_t i = 0; i < ptrs.size(); ++i) {
    kdb::le32 v;
    v = ptrs[i];
    std::memcpy(s.data() + 6 + 4 * i, &v, 4);
  }
  std::memcpy(s.data() + dataoffset, data.data(), data.size());
  return s;
}

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

std::string path(const Db& db, int rec, const char* ext) {
  return db.dir + "t000" + std::to_string(rec) + "." + ext;
}

Db make() {
  Db db;
  // mkdtemp writes the generated name over the Xs, so this has to be a writable array.
  char tmpl[] = "/tmp/kdbcheckXXXXXX";
  db.dir = std::string(mkdtemp(tmpl)) + "/";
  db.dict = db.dir + "test.dbd";
  kddl::Schema s;
  std::vector<kddl::Diag> diags;
  if (kddl::parse(kSchema, s, diags) != 0 || kddl::compile(s, db.d, diags) != 0)
    throw std::runtime_error("fixture schema refused");
  spit(db.dict, kdb::dict_encode(db.d));

  // rItem: member pointers (ownerdba, prevmem, nextmem) then acName, iValue.
  auto item = [](uint32_t owner, uint32_t prev, uint32_t next, const char* name, int value, uint32_t nextfree = 0) {
    return slot(kItemSlot, kItemData, nextfree, {owner, prev, next}, cat(name8(name), int16(value)));
  };
  // Slot order is the address order that the links and key entries refer to. APPLE, banana and
  // DATE chain 1 -> 2 -> 4 around released slot 3, in an order that ignores case. The free chain
  // starts at freeslot 7, whose nextfree is 3, and ends there with 0. FIG has zero set pointers
  // like a released slot, but it is live: it has key entries and is not on the free chain.
  spit(path(db, kItem, "dat"), data_file("t0000.dat", kItemSlot, 8, 7,
                                         {item(1, 0, 2, "APPLE", 5), item(1, 1, 4, "banana", 3),
                                          item(0, 0, 0, "GONE3", 4), item(1, 2, 0, "DATE", 1),
                                          item(2, 0, 0, "ELDER", 7), item(0, 0, 0, "FIG", 2),
                                          item(0, 0, 0, "GONE7", 8, 3)}));
  // rOwner: owner pointers (firstmem, lastmem) then acName.
  auto owner = [](uint32_t first, uint32_t last, const char* name) {
    return slot(kOwnerSlot, kOwnerData, 0, {first, last}, name8(name));
  };
  // OWNA's first and last members are slots 1 and 4; OWNB has a single member, so both its
  // pointers are 5.
  spit(path(db, kOwner, "dat"), data_file("t0001.dat", kOwnerSlot, 3, 0, {owner(1, 4, "OWNA"), owner(5, 5, "OWNB")}));

  std::vector<uint8_t> ik;
  kdb::KeyPageZero ipz{};
  put_name(ipz.filename, sizeof ipz.filename, "t0000.key");
  ipz.nextpage = 8;
  ipz.freepage = 7;
  // Each key's root is the leftmost page of its own chain, so these must match the first pages
  // passed to write_chain below.
  ipz.keyroot[0] = 1;
  ipz.keyroot[1] = 4;
  put(ik, 0, ipz);
  write_chain(ik, 1, {{{1, name8("APPLE")}, {2, name8("banana")}}, {{4, name8("DATE")}, {5, name8("ELDER")}}, {{6, name8("FIG")}}}, 12);
  // The same five live records in value order: DATE 1, FIG 2, banana 3, APPLE 5, ELDER 7. Released
  // slots 3 and 7 must have no entry in either chain.
  write_chain(ik, 4, {{{4, int16(1)}, {6, int16(2)}}, {{2, int16(3)}, {1, int16(5)}}, {{5, int16(7)}}}, 6);
  // Writing the released page also extends the file over it, as nextpage 8 counts pages 1 to 7 as
  // allocated.
  put(ik, page_offset(7), kdb::KeyPage{});  // released: all links and counts 0
  spit(path(db, kItem, "key"), ik);

  std::vector<uint8_t> ok;
  kdb::KeyPageZero opz{};
  put_name(opz.filename, sizeof opz.filename, "t0001.key");
  opz.nextpage = 2;
  opz.keyroot[0] = 1;
  put(ok, 0, opz);
  write_chain(ok, 1, {{{1, name8("OWNA")}, {2, name8("OWNB")}}}, 12);
  spit(path(db, kOwner, "key"), ok);
  return db;
}

void remove(const Db& db) { std::filesystem::remove_all(db.dir); }

// The whole file is rewritten after fn returns, so an exception from fn leaves it unchanged. fn
// may touch only the n bytes at its pointer.
void edit_bytes(const std::string& file, std::size_t offset, std::size_t n, const std::function<void(uint8_t*)>& fn) {
  auto bytes = slurp(file);
  if (bytes.size() < offset + n) throw std::runtime_error("edit past the end of " + file);
  fn(bytes.data() + offset);
  spit(file, bytes);
}

void edit_data_pz(const Db& db, int rec, const std::function<void(kdb::DataPageZero&)>& fn) {
  edit<kdb::DataPageZero>(path(db, rec, "dat"), 0, fn);
}
void edit_key_pz(const Db& db, int rec, const std::function<void(kdb::KeyPageZero&)>& fn) {
  edit<kdb::KeyPageZero>(path(db, rec, "key"), 0, fn);
}
void edit_page(const Db& db, int rec, uint32_t page, const std::function<void(kdb::KeyPage&)>& fn) {
  edit<kdb::KeyPage>(path(db, rec, "key"), page_offset(page), fn);
}
// Slots count from 1, and a rec other than kItem is taken as rOwner. Slot 2 of rItem starts at 32
// + 28 = 60.
void edit_slot(const Db& db, int rec, uint32_t s, const std::function<void(kdb::SlotHeader&)>& fn) {
  edit<kdb::SlotHeader>(path(db, rec, "dat"), slot_offset(rec == kItem ? kItemSlot : kOwnerSlot, s), fn);
}
// rItem owns no set, so its member pointers come directly after the slot header: item 4 has them
// at 32 + 3 * 28 + 6 = 122.
void edit_member(const Db& db, uint32_t item, const std::function<void(kdb::MemberPointers&)>& fn) {
  edit<kdb::MemberPointers>(path(db, kItem, "dat"), slot_offset(kItemSlot, item) + kdb::slot_member_ptr(0, 0), fn);
}
void edit_owner(const Db& db, uint32_t owner, const std::function<void(kdb::OwnerPointers&)>& fn) {
  edit<kdb::OwnerPointers>(path(db, kOwner, "dat"), slot_offset(kOwnerSlot, owner) + kdb::slot_owner_ptr(0), fn);
}
// Changes only the record data. The key entry and the set order keep following the old name, which
// is the mismatch a test can plant with this.
void set_item_name(const Db& db, uint32_t item, const char* name) {
  edit_bytes(path(db, kItem, "dat"), slot_offset(kItemSlot, item) + kItemData, 8, [&](uint8_t* p) {
    std::memset(p, 0, 8);
    std::memcpy(p, name, std::min<std::size_t>(std::strlen(name), 8));
  });
}
void resize(const std::string& file, std::size_t size) { std::filesystem::resize_file(file, size); }
std::size_t file_size(const std::string& file) { return std::filesystem::file_size(file); }

}  // namespace fixture
