// The database check. Notes on the design:
//  1. Files are read whole, raw, and every struct is copied out of the bytes with memcpy
//     after its bounds were checked; nothing is interpreted through the engine's calls, so
//     damage the engine would trip over is reported here instead.
//  2. Every walk (free slots, key chains, released pages, set chains) claims each slot or
//     page it visits; a second visit is a loop or a shared node, reported and ended. A walk
//     therefore takes at most as many steps as its file has slots or pages.
//  3. A file whose page zero cannot be trusted (too short, slot size other than the
//     dictionary's) is reported once and its slots are not interpreted, so one fault does
//     not turn into thousands of messages.
//  4. Values are compared by this file's own reading of the ordering rules (case-insensitive
//     strings, signed and unsigned integers, floats), not the engine's, so the differential
//     test checks one against the other.
#include "kdbcheck/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/dbdict.h"
#include "engine/dblayout.h"
#include "platform/bytes.h"
#include "engine/dbtalk.h"
#include "platform/hostio.h"

namespace kdbcheck {

// Joins the parts that are not empty, giving for example "NAME: slot 3: nextfree: is 5 in a live
// slot". The closing line about violations not shown has no such parts and comes out as its
// message alone.
std::string format(const Violation& v) {
  std::string s;
  for (const std::string* part : {&v.rectype, &v.where, &v.field}) {
    if (part->empty()) continue;
    s += *part;
    s += ": ";
  }
  return s + v.message;
}

namespace {

using kdb::DictField;
using kdb::DictRecord;

// A file that exists but cannot be read ends the check (internal to this file only).
struct Unreadable {
  // Thrown by load below and caught in check, which passes why to the caller as the error text and
  // returns kUnreadable.
  std::string why;
};

// A database file is at most 32 + 2^32 slots of 1024 bytes in theory; a check holds its
// files in memory, so refuse what cannot be meant.
constexpr off_t kMaxFileBytes = off_t{1} << 32;

struct File {
  // Tells a missing file from an empty one. Missing can be normal for a type without records; an
  // empty file is reported as shorter than its page zero.
  bool exists = false;
  std::vector<uint8_t> bytes;
};

// A missing file is no error here: it comes back with exists false and the caller decides what
// that means. Other failures throw, which ends the whole check, not just the check of this record
// type.
File load(const std::string& path) {
  File f;
  std::string text;
  if (hostio::read_file(path.c_str(), static_cast<size_t>(kMaxFileBytes), &text) != 0) {
    if (errno == ENOENT) return f;
    if (errno == EFBIG) throw Unreadable{path + ": too large to check"};
    if (errno == EINVAL) throw Unreadable{path + ": not a regular file"};
    throw Unreadable{path + ": " + std::strerror(errno)};
  }
  f.bytes.assign(text.begin(), text.end());
  f.exists = true;
  return f;
}

// Copying instead of casting a pointer avoids misaligned reads, since a struct may start at any
// offset in the byte vector. T has to be a type that may be copied byte by byte.
template <typename T>
T copy_at(const std::vector<uint8_t>& bytes, std::size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);  // callers checked offset + sizeof(T)
  return v;
}

using bytes::load16;
using bytes::load32;

// ---- Values --------------------------------------------------------------------------

bool is_string(const DictField& f) {
  return f.fldtype == kdb::kTypeChar || f.fldtype == kdb::kTypeUChar;
}

// Reads the value at p by the field's type and widens it to double. integral tells number_text
// whether to print it without decimals. The 16-bit bytes FF FF read as -1 for the signed types and
// as 65535 for the unsigned ones. An unknown type reads as 0.
double number(const DictField& f, const uint8_t* p, bool& integral) {
  integral = true;
  switch (f.fldtype) {
    case kdb::kTypeChar: return static_cast<int8_t>(p[0]);
    case kdb::kTypeUChar: return p[0];
    case kdb::kTypeInt16: case kdb::kTypeInt: return static_cast<int16_t>(load16(p));
    case kdb::kTypeUInt16: case kdb::kTypeUInt: return load16(p);
    case kdb::kTypeLong: return static_cast<int32_t>(load32(p));
    case kdb::kTypeULong: return load32(p);
    case kdb::kTypeFloat: {
      float x;
      std::memcpy(&x, p, 4);
      integral = false;
      return x;
    }
    case kdb::kTypeDouble: {
      double x;
      std::memcpy(&x, p, 8);
      integral = false;
      return x;
    }
    default: return 0;
  }
}

// Ordering of two values of field f: strings case-insensitively up to fldlen or the first
// NUL (the shorter first), one-byte characters and numbers by value (every numeric type
// converts to double exactly, so numbers compare as number() reads them).
int compare(const DictField& f, const uint8_t* a, const uint8_t* b) {
  // A character field of length 1 is compared as a number, without case folding. Longer ones are
  // folded by ASCII letters, whatever the locale: "ab" against "AC" compares 'B' with 'C' and
  // gives -1.
  if (is_string(f) && f.fldlen != 1) {
    for (int i = 0; i < f.fldlen; ++i) {
      int ca = a[i], cb = b[i];
      if (ca >= 'a' && ca <= 'z') ca -= 'a' - 'A';
      if (cb >= 'a' && cb <= 'z') cb -= 'a' - 'A';
      if (ca != cb) return ca < cb ? -1 : 1;  // a NUL (0) sorts first
      if (ca == 0) return 0;
    }
    // All fldlen bytes matched without a NUL: a string that fills its field has no terminator, and
    // the loop's bound is what keeps the read inside the field.
    return 0;
  }
  bool integral;
  const double x = number(f, a, integral), y = number(f, b, integral);
  // With a NaN on either side both tests are false and the result is 0, so a NaN counts as equal
  // to the other value.
  return x < y ? -1 : x > y ? 1 : 0;
}

// Nine significant digits are enough to read a float back exactly, and seventeen a double, so two
// values that differ also look different in a message.
std::string number_text(const DictField& f, const uint8_t* p) {
  bool integral = true;
  double v = number(f, p, integral);
  char buf[40];
  if (integral) std::snprintf(buf, sizeof buf, "%.0f", v);
  else std::snprintf(buf, sizeof buf, f.fldtype == kdb::kTypeFloat ? "%.9g" : "%.17g", v);
  return buf;
}

// A value as a message shows it: strings quoted with unprintable bytes as \xNN.
std::string show(const DictField& f, const uint8_t* p) {
  // A single character shows as 'A' when it is printable and as its number otherwise, so a
  // one-byte field holding 7 shows as 7.
  if (!is_string(f) || f.fldlen == 1) {
    if (is_string(f) && p[0] >= 0x20 && p[0] < 0x7f) return std::string("'") + static_cast<char>(p[0]) + "'";
    return number_text(f, p);
  }
  std::string s = "'";
  for (int i = 0; i < f.fldlen && p[i]; ++i) {
    // The quote itself is written as \x27, so the quote at the end of the text is the closing one.
    if (p[i] >= 0x20 && p[i] < 0x7f && p[i] != '\'') {
      s += static_cast<char>(p[i]);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", p[i]);
      s += buf;
    }
  }
  return s + "'";
}

void json_string(std::string& out, const uint8_t* p, int len) {
  out += '"';
  for (int i = 0; i < len && p[i]; ++i) {
    uint8_t c = p[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);  // the byte as its Latin-1 code point
      out += buf;
    }
  }
  out += '"';
}

// ---- The database as read ----------------------------------------------------------

constexpr uint8_t kPageFree = 0xff;  // page owner mark of the released-page chain

// All that is known about one record type: its layout from the dictionary, its two files as read,
// and the marks the walks leave behind. check_data fills the slot marks, which the key and set
// checks then rely on. The vectors are indexed by slot or page number, so element 0 is unused.
struct Type {
  // The type's index in the dictionary's records, which is also the number in its file names.
  int rec = 0;
  std::string name;
  const DictRecord* d = nullptr;
  int slotsize = 0;
  int dataoffset = 0;

  File dat;
  bool slots_usable = false;  // slot contents can be interpreted
  uint32_t nslots = 0;        // slots 1..nslots lie in the file and below nextslot
  // 1 for each slot that the walk of the free chain reached. A slot behind a break in that chain
  // stays 0 and so counts as live.
  std::vector<uint8_t> released;
  std::vector<uint8_t> damaged;  // per slot: 1 when its header is wrong

  File key;
  uint32_t npages = 0;          // pages 1..npages lie in the file and below nextpage
  std::vector<uint8_t> powner;  // per page: 0 unclaimed, 1 + key index, or kPageFree

  // Slot numbers start at 1: with a slot size of 40, slot 3 starts at 32 + 2 * 40 = 112. n must
  // lie in 1..nslots; 0 would wrap around and point far outside the file.
  const uint8_t* slot(uint32_t n) const {
    return dat.bytes.data() + kdb::kPageZeroSize + std::size_t{n - 1} * static_cast<std::size_t>(slotsize);
  }
  const uint8_t* data(uint32_t n) const { return slot(n) + dataoffset; }
  // The range is tested before released is indexed, so any number read from a file may be passed
  // in.
  bool live(uint32_t n) const { return n >= 1 && n <= nslots && !released[n]; }
  // Live and with a header that lets its contents be read.
  bool sound(uint32_t n) const { return live(n) && !damaged[n]; }
  // Pages also count from 1 and follow the 32-byte page zero, so page 2 starts at 32 + 512 = 544.
  // The result is a copy; p must lie in 1..npages.
  kdb::KeyPage page(uint32_t p) const {
    return copy_at<kdb::KeyPage>(key.bytes, kdb::kPageZeroSize + std::size_t{p - 1} * kdb::kPageSize);
  }
};

// Holds the state of one check. run loads the files and then calls the checks in a fixed order:
// slots, then keys, then sets, since each later one uses marks made before it. Findings go through
// add to the caller's vector.
struct Checker {
  const Options& opt;
  std::vector<Violation>& out;
  std::size_t total = 0;
  kdb::Dictionary dict;
  std::string dir;
  std::vector<Type> types;

  // total counts all findings, out keeps the first max_violations. The verdict rests on total, so
  // a low limit shortens the report but cannot turn an unsound database into a sound one.
  void add(const Type* t, std::string where, std::string field, std::string message) {
    ++total;
    if (out.size() < opt.max_violations)
      out.push_back({t ? t->name : "", std::move(where), std::move(field), std::move(message)});
  }

  const DictField& field(int fld) const { return dict.fields[static_cast<std::size_t>(fld)]; }

  // The number is padded to four digits: type 7 with ext "dat" gives the prefix followed by
  // "0007.dat".
  std::string file_name(int rec, const char* ext) const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%4.4d.%s", dict.header.fileprefix, rec, ext);
    return buf;
  }

  void check_filename(const Type& t, const char* stored, const std::string& want, const char* where) {
    // The expected name is padded with zeros to the full field and all the bytes are compared, so
    // leftovers after the name's end are reported too.
    char expect[kdb::kFileNameLen] = {};
    std::memcpy(expect, want.data(), std::min(want.size(), sizeof expect));
    if (std::memcmp(stored, expect, sizeof expect) != 0) {
      // A name that fills the field has no NUL, hence strnlen. Its unprintable bytes are replaced
      // before they reach a message.
      std::string got(stored, strnlen(stored, kdb::kFileNameLen));
      for (char& c : got)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
      add(&t, where, "filename", "is '" + got + "', expected '" + want + "'");
    }
  }

  // ---- Data file: page zero, length, released slots, slot headers ----

  void check_data(Type& t) {
    // A missing data file is treated as one with no slots and is not itself reported. With nslots
    // at 0, a key entry or set pointer into this type is reported as out of range.
    if (!t.dat.exists) {
      t.slots_usable = true;  // no records: anything pointing here points at nothing
      t.released.assign(1, 0);
      t.damaged.assign(1, 0);
      return;
    }
    const std::size_t size = t.dat.bytes.size();
    if (size < kdb::kPageZeroSize) {
      add(&t, "data file", "", "length " + std::to_string(size) + " is shorter than its 32-byte page zero");
      // This return and the one for a wrong slotsize leave slots_usable false and nslots 0. The
      // key check then looks at pages and their order but not at the slots, and the set check
      // skips the type.
      return;
    }
    const auto pz = copy_at<kdb::DataPageZero>(t.dat.bytes, 0);
    const char* where = "data file page zero";
    check_filename(t, pz.filename, file_name(t.rec, "dat"), where);
    if (pz.slotsize != t.slotsize) {
      add(&t, where, "slotsize",
          "is " + std::to_string(pz.slotsize) + ", the dictionary gives " + std::to_string(t.slotsize) +
              "; slots not checked");
      return;
    }
    for (uint8_t b : pz.reserved)
      if (b != 0) {
        add(&t, where, "reserved", "bytes 22..31 are not zero");
        break;
      }
    // Widened to 64 bits so that the multiplication by the slot size below cannot overflow 32
    // bits.
    uint64_t nextslot = pz.nextslot;
    if (nextslot == 0) {
      add(&t, where, "nextslot", "is 0; the first slot is 1");
      // Going on as if it were 1 means no slots; with 0 left in place, nextslot - 1 would wrap
      // around.
      nextslot = 1;
    }
    // The file grows in blocks of 2048 bytes. With a slot size of 100 and nextslot 31, need is 30
    // * 100 = 3000, which rounds up to 2 blocks, so the file should be 32 + 4096 = 4128 bytes
    // long.
    const uint64_t body = size - kdb::kPageZeroSize;
    const uint64_t need = (nextslot - 1) * static_cast<uint64_t>(t.slotsize);
    const uint64_t blocks = (need + kdb::kGrowBlock - 1) / kdb::kGrowBlock * kdb::kGrowBlock;
    if (body % kdb::kGrowBlock != 0)
      add(&t, "data file", "", "length " + std::to_string(size) + " is not 32 plus whole 2048-byte blocks");
    if (body < need) {
      // Just the slots that lie wholly inside the file are counted, so slot reads from here on
      // stay within the bytes loaded.
      t.nslots = static_cast<uint32_t>(body / static_cast<uint64_t>(t.slotsize));
      add(&t, where, "nextslot",
          "is " + std::to_string(nextslot) + " but the file holds only " + std::to_string(t.nslots) + " slots");
    } else {
      t.nslots = static_cast<uint32_t>(nextslot - 1);
      // The length is compared with the expected one just when it is whole blocks; otherwise the
      // message above has already covered it.
      if (body % kdb::kGrowBlock == 0 && body != blocks)
        add(&t, "data file", "",
            "length " + std::to_string(size) + ", but " + std::to_string(t.nslots) + " slots need " +
                std::to_string(kdb::kPageZeroSize + blocks));
    }
    t.slots_usable = true;
    t.released.assign(std::size_t{t.nslots} + 1, 0);

    // Released slots: a chain from freeslot through nextfree, each slot claimed once.
    uint32_t cur = pz.freeslot;
    // from and link name the place that holds the pointer being followed, so a message points at
    // the field to look at and not at the slot it leads to.
    std::string from = where, link = "freeslot";
    while (cur != 0) {
      // The bound has to be tested before cur is used as an index, and the slot is marked before
      // its nextfree is followed; that mark is what ends a loop.
      if (cur > t.nslots) {
        add(&t, from, link, "points to slot " + std::to_string(cur) + " beyond the last slot " + std::to_string(t.nslots));
        break;
      }
      if (t.released[cur]) {
        add(&t, from, link, "free chain loops back to slot " + std::to_string(cur));
        break;
      }
      t.released[cur] = 1;
      from = "slot " + std::to_string(cur);
      link = "nextfree";
      // A slot begins with its 2-byte dataoffset, and the 4-byte nextfree follows at byte 2.
      cur = load32(t.slot(cur) + 2);
    }

    // A slot with the wrong dataoffset is reported here once (a run of them with the same
    // value as one range) and left out of the key and set checks, whose messages about it
    // would only repeat this one.
    t.damaged.assign(std::size_t{t.nslots} + 1, 0);
    for (uint32_t n = 1; n <= t.nslots; ++n) {
      const uint16_t off = load16(t.slot(n));
      if (off == t.dataoffset) continue;
      // Extends over the following slots with the same wrong value, so slots 5 to 9 give one
      // message, "slots 5..9". Released slots are held to the same rule as live ones.
      uint32_t end = n;
      while (end < t.nslots && load16(t.slot(end + 1)) == off) ++end;
      for (uint32_t k = n; k <= end; ++k) t.damaged[k] = 1;
      add(&t, (end == n ? "slot " : "slots " + std::to_string(n) + "..") + std::to_string(end), "dataoffset",
          "is " + std::to_string(off) + ", expected " + std::to_string(t.dataoffset));
      // The loop's own ++n then continues at the first slot after the run.
      n = end;
    }
    for (uint32_t n = 1; n <= t.nslots; ++n) {
      const uint8_t* s = t.slot(n);
      // nextfree has to be 0 outside the free chain. When that chain was cut short above, the
      // slots behind the break are found here by their leftover links.
      if (!t.released[n] && load32(s + 2) != 0)
        add(&t, "slot " + std::to_string(n), "nextfree", "is " + std::to_string(load32(s + 2)) + " in a live slot");
    }
  }

  // Counts damaged slots as well, since they still hold a record, even if its contents cannot be
  // read.
  uint32_t live_count(const Type& t) const {
    uint32_t n = 0;
    for (uint32_t s = 1; s <= t.nslots; ++s) n += t.live(s);
    return n;
  }

  // ---- Key file: page zero, length, each key's chain, released pages ----

  struct Key {
    int fld;  // field number
    // The index of this key's first page in page zero's keyroot array. It is not the mark used in
    // powner, which comes from the key's position in the keys vector.
    int keynum;
    std::string label;  // "key acFileName"
  };

  void check_keys(Type& t) {
    std::vector<Key> keys;
    // A type's fields lie next to each other in the dictionary, so its keys are found in the range
    // from firstfield up to firstfield + fieldcount.
    for (int f = t.d->firstfield; f < t.d->firstfield + t.d->fieldcount; ++f)
      if (field(f).fldflags & kdb::kFieldIsKey)
        keys.push_back({f, field(f).keynum, std::string("key ") + field(f).fldname});
    if (keys.empty()) {
      if (t.key.exists) add(&t, "key file", "", "exists, but the record type has no key fields");
      return;
    }
    const std::size_t size = t.key.bytes.size();
    if (!t.key.exists || size < kdb::kPageZeroSize) {
      if (t.key.exists)
        add(&t, "key file", "", "length " + std::to_string(size) + " is shorter than its 32-byte page zero");
      // Without a usable key file the type is in order just as long as it has no live records. If
      // the slots could not be interpreted, the count is taken as 0 and nothing is claimed about
      // them.
      uint32_t live = t.slots_usable ? live_count(t) : 0;
      if (live > 0)
        for (const Key& k : keys)
          add(&t, k.label, "", "has no pages, but " + std::to_string(live) + " records are live");
      return;
    }
    const auto pz = copy_at<kdb::KeyPageZero>(t.key.bytes, 0);
    const char* where = "key file page zero";
    check_filename(t, pz.filename, file_name(t.rec, "key"), where);
    uint32_t nextpage = pz.nextpage;
    if (nextpage == 0) {
      add(&t, where, "nextpage", "is 0; the first page is 1");
      nextpage = 1;
    }
    const std::size_t body = size - kdb::kPageZeroSize;
    // Counts whole pages; a partial one at the end is reported but not read.
    const uint32_t have = static_cast<uint32_t>(body / kdb::kPageSize);
    if (body % kdb::kPageSize != 0)
      add(&t, "key file", "", "length " + std::to_string(size) + " is not 32 plus whole 512-byte pages");
    // nextpage is one past the last page in use: 7 means pages 1..6 should exist. If the file
    // holds 4, npages becomes 4 and links to pages 5 and 6 are reported as beyond the last page.
    if (have < nextpage - 1) {
      add(&t, "key file", "",
          "length " + std::to_string(size) + " holds pages 1.." + std::to_string(have) + ", but nextpage is " +
              std::to_string(nextpage));
      t.npages = have;
    } else {
      if (have > nextpage - 1)
        add(&t, "key file", "",
            "length " + std::to_string(size) + " holds " + std::to_string(have) + " pages, but nextpage is " +
                std::to_string(nextpage));
      // Pages in the file from nextpage on are covered by the length message and not looked at
      // further.
      t.npages = nextpage - 1;
    }
    t.powner.assign(std::size_t{t.npages} + 1, 0);

    // A keyroot element that belongs to no key must be 0, or it would refer to pages that no walk
    // visits.
    for (int k = 0; k < kdb::kMaxKeys; ++k) {
      bool used = false;
      for (const Key& key : keys) used |= key.keynum == k;
      if (!used && pz.keyroot[k] != 0)
        add(&t, where, "keyroot[" + std::to_string(k) + "]",
            "is " + std::to_string(pz.keyroot[k]) + ", but no key field has number " + std::to_string(k));
    }
    // The key chains claim their pages first, then the released pages are walked. A page in both
    // is therefore reported from the released chain. What is still unclaimed after both is in no
    // chain, which includes pages behind a link that broke off a walk.
    for (std::size_t i = 0; i < keys.size(); ++i) walk_key(t, pz, keys, i);
    walk_released_pages(t, pz, keys);
    for (uint32_t p = 1; p <= t.npages; ++p)
      if (t.powner[p] == 0) add(&t, "key file page " + std::to_string(p), "", "is in no key chain and not released");
  }

  // Undoes the mark 1 + key index, so owner must not be 0.
  std::string page_owner_name(const std::vector<Key>& keys, uint8_t owner) const {
    return owner == kPageFree ? std::string("the released-page chain") : "the chain of " + keys[owner - 1u].label;
  }

  // Claims page cur for owner; false (after reporting at from/link) when it cannot be.
  bool claim(Type& t, const std::vector<Key>& keys, uint32_t cur, uint8_t owner, const std::string& from,
             const std::string& link) {
    // The range is tested first because powner is indexed right after. A page already marked with
    // the same owner means the chain has looped; another mark means two chains share the page.
    if (cur > t.npages) {
      add(&t, from, link, "points to page " + std::to_string(cur) + " beyond the last page " + std::to_string(t.npages));
      return false;
    }
    if (t.powner[cur] == owner) {
      add(&t, from, link, "chain loops back to page " + std::to_string(cur));
      return false;
    }
    if (t.powner[cur] != 0) {
      add(&t, from, link, "points to page " + std::to_string(cur) + ", which is in " + page_owner_name(keys, t.powner[cur]));
      return false;
    }
    t.powner[cur] = owner;
    return true;
  }

  // Follows one key's chain from its root through rightpage. On the way it checks page headers,
  // the order of the values and the slot behind each entry, and it counts entries per slot so that
  // missing and repeated ones show up at the end.
  void walk_key(Type& t, const kdb::KeyPageZero& pz, const std::vector<Key>& keys, std::size_t ki) {
    const Key& key = keys[ki];
    const DictField& f = field(key.fld);
    // An entry is a 4-byte slot number followed by the value: a 12-byte field gives entries of 16
    // bytes.
    const int es = f.fldlen + 4;
    const int cap = kdb::page_capacity(es);
    const int offset = kdb::dict_field_offset(dict, t.rec, key.fld);
    // How many entries point to each slot. It stays empty when the slots cannot be interpreted, so
    // the loop below must not index it in that case.
    std::vector<uint32_t> entries(t.slots_usable ? std::size_t{t.nslots} + 1 : 0, 0);
    std::vector<uint8_t> last;  // the previous entry's value, across pages
    // prev is the page the walk came from, and each page's leftpage has to equal it; 0 stands for
    // the start of the chain.
    uint32_t prev = 0, cur = pz.keyroot[key.keynum];
    std::string from = "key file page zero", link = "keyroot[" + std::to_string(key.keynum) + "]";
    // The mark is the key's position plus one, since 0 means unclaimed. A refused page ends the
    // walk before it is read.
    while (cur != 0 && claim(t, keys, cur, static_cast<uint8_t>(ki + 1), from, link)) {
      const kdb::KeyPage pg = t.page(cur);
      const std::string loc = key.label + " page " + std::to_string(cur);
      if (pg.h.leftpage != prev)
        add(&t, loc, "leftpage",
            "is " + std::to_string(pg.h.leftpage) +
                (prev == 0 ? ", but the page is the chain's first" : ", but page " + std::to_string(prev) + " links to it"));
      if (pg.h.entrysize != es) {
        add(&t, loc, "entrysize", "is " + std::to_string(pg.h.entrysize) + ", expected " + std::to_string(es));
        // Forgetting the last value keeps the next page from being compared with one from before
        // the gap. The walk itself goes on, because rightpage can still be followed.
        last.clear();
      } else {
        int kc = pg.h.keycount;
        if (kc == 0) add(&t, loc, "keycount", "is 0: an empty page in the chain");
        if (kc > cap) {
          // Which of the bytes are entries is unknown: the page's entries are not read.
          add(&t, loc, "keycount", "is " + std::to_string(kc) + ", but a page holds at most " + std::to_string(cap));
          kc = 0;
          last.clear();
        }
        // The full bit must be set exactly when the page holds cap entries. The tests use the
        // stored keycount and not kc, which was set to 0 if the count was impossible; a page
        // already reported for that gets no further messages about its bit or its tail.
        const bool full = pg.h.pageflags & kdb::kPageFull;
        if (pg.h.keycount <= cap && full != (kc == cap))
          add(&t, loc, "pageflags",
              full ? "full bit set with " + std::to_string(kc) + " of " + std::to_string(cap) + " entries"
                   : "full bit clear with all " + std::to_string(cap) + " entries");
        if (pg.h.pageflags & ~kdb::kPageFull) add(&t, loc, "pageflags", "has bits other than the full bit");
        // Entries are packed from the start of the page, so the unused tail begins at kc * es: 3
        // entries of 16 bytes leave bytes from 48 on, which must be zero.
        for (std::size_t b = std::size_t(kc) * es; pg.h.keycount <= cap && b < sizeof pg.entries; ++b)
          if (pg.entries[b] != 0) {
            add(&t, loc, "", "bytes after entry " + std::to_string(kc) + " are not zero");
            break;
          }
        for (int e = 0; e < kc; ++e) {
          const uint8_t* ent = pg.entries + std::size_t(e) * es;
          const uint8_t* val = ent + 4;
          const std::string ename = "entry " + std::to_string(e + 1);
          // Equal neighbours are allowed: just a value that sorts before its predecessor is
          // reported, so duplicate keys pass.
          if (!last.empty() && compare(f, last.data(), val) > 0)
            add(&t, loc, ename,
                show(f, val) + " sorts before " + show(f, last.data()) +
                    (e == 0 ? ", the last value of page " + std::to_string(prev) : ", the entry before it"));
          // The value is copied because pg lives for one turn of the loop, and the comparison also
          // runs across pages.
          last.assign(val, val + f.fldlen);
          if (!t.slots_usable) continue;
          const uint32_t addr = load32(ent);
          if (addr == 0 || addr > t.nslots) {
            add(&t, loc, ename, "points to slot " + std::to_string(addr) + " outside 1.." + std::to_string(t.nslots));
          } else if (t.released[addr]) {
            add(&t, loc, ename, "points to released slot " + std::to_string(addr));
          } else {
            // Counted before the values are compared, so an entry with the wrong value is reported
            // once as a mismatch and not again as missing.
            ++entries[addr];
            const uint8_t* rv = t.data(addr) + offset;
            // A damaged slot still counts as having its entry, but its value is not compared,
            // since its header does not confirm where the data starts.
            if (!t.damaged[addr] && compare(f, val, rv) != 0)
              add(&t, loc, ename, "holds " + show(f, val) + ", but slot " + std::to_string(addr) + " holds " + show(f, rv));
          }
        }
      }
      prev = cur;
      from = loc;
      link = "rightpage";
      cur = pg.h.rightpage;
    }
    if (!t.slots_usable) return;
    for (uint32_t s = 1; s <= t.nslots; ++s) {
      // A sound slot needs exactly one entry in each key of its type. Zero gives "has no entry",
      // and two or more are reported with their number.
      if (!t.sound(s) || entries[s] == 1) continue;
      add(&t, "slot " + std::to_string(s), f.fldname,
          entries[s] == 0 ? "has no entry in " + key.label
                          : "has " + std::to_string(entries[s]) + " entries in " + key.label);
    }
  }

  // Released pages are linked through rightpage alone. Their leftpage, keycount and entrysize must
  // be 0 and their entry bytes cleared. It has to run after the walks of the keys, so that claim
  // can tell when a released page is still in use.
  void walk_released_pages(Type& t, const kdb::KeyPageZero& pz, const std::vector<Key>& keys) {
    uint32_t cur = pz.freepage;
    std::string from = "key file page zero", link = "freepage";
    while (cur != 0 && claim(t, keys, cur, kPageFree, from, link)) {
      const kdb::KeyPage pg = t.page(cur);
      const std::string loc = "released page " + std::to_string(cur);
      if (pg.h.leftpage != 0) add(&t, loc, "leftpage", "is " + std::to_string(pg.h.leftpage) + ", expected 0");
      if (pg.h.keycount != 0) add(&t, loc, "keycount", "is " + std::to_string(pg.h.keycount) + ", expected 0");
      if (pg.h.entrysize != 0) add(&t, loc, "entrysize", "is " + std::to_string(pg.h.entrysize) + ", expected 0");
      for (uint8_t b : pg.entries)
        if (b != 0) {
          add(&t, loc, "", "entries are not zero");
          break;
        }
      from = loc;
      link = "rightpage";
      cur = pg.h.rightpage;
    }
  }

  // ---- Sets: owner chains forwards and member pointers backwards ----

  void check_set(Type& o, int ownership, const kdb::DictMember& me) {
    // Checks one set between owner type o and the member type named by me, in two passes. The
    // first follows each owner's chain and compares the members' pointers with it; the second
    // looks for members that no chain reached. ownership is the set's position in the owner's list
    // and selects its pointers there.
    Type& m = types[me.memberrec];
    int membership = -1;
    {
      // Finds the position of this owner type in the member type's own list, which is linked
      // through nextowner. That position decides where in a member slot this set's pointers lie.
      std::size_t i = m.d->firstowner;
      for (int k = 0; k < m.d->ownercount; ++k, i = dict.owners[i].nextowner)
        if (dict.owners[i].ownerrec == o.rec) membership = k;
    }
    if (membership < 0 || !o.slots_usable || !m.slots_usable) return;  // decoder guarantees the former
    const std::string set = " (set " + o.name + " -> " + m.name + ")";
    const bool sorted = me.setflags & kdb::kSetSorted;
    // sortfield counts from the member type's first field, so it is turned into an index into the
    // whole dictionary.
    const int sortfld = m.d->firstfield + me.sortfield;
    const int sortoff = kdb::dict_field_offset(dict, m.rec, sortfld);
    // Both offsets count from the start of the slot, not from its data. At mptr lie ownerdba,
    // prevmem and nextmem, 4 bytes each; at optr lie firstmem and lastmem.
    const int mptr = kdb::slot_member_ptr(m.d->membercount, membership);
    const int optr = kdb::slot_owner_ptr(ownership);
    // Storing the owner's number instead of a plain mark lets one array tell two faults apart: the
    // same number met again is a loop, a different one is a member shared by two owners.
    std::vector<uint32_t> reached(std::size_t{m.nslots} + 1, 0);  // owner slot that reaches it

    for (uint32_t os = 1; os <= o.nslots; ++os) {
      if (!o.sound(os)) continue;
      const uint32_t first = load32(o.slot(os) + optr), lastmem = load32(o.slot(os) + optr + 4);
      const std::string oloc = "slot " + std::to_string(os);
      // An empty set has both pointers 0 and a filled one has neither, so one alone is a fault.
      // The chain is still walked if firstmem is set.
      const bool halfempty = (first == 0) != (lastmem == 0);
      if (halfempty)
        add(&o, oloc, "lastmem" + set,
            first == 0 ? "is " + std::to_string(lastmem) + ", but firstmem is 0" : "is 0, but firstmem is " + std::to_string(first));
      const Type* from_t = &o;
      std::string from = oloc, link = "firstmem" + set;
      uint32_t prev = 0, cur = first;
      // Becomes false when a bad pointer cuts the walk short. The true end of the chain is then
      // unknown, and lastmem is not judged against it.
      bool whole = true;
      // The tests run in this order because released and reached may be indexed just after the
      // range is known to be good.
      while (cur != 0) {
        std::string bad;
        if (cur > m.nslots) bad = "points to slot " + std::to_string(cur) + " outside 1.." + std::to_string(m.nslots);
        else if (m.released[cur]) bad = "points to released slot " + std::to_string(cur);
        else if (reached[cur] == os) bad = "loops back to member slot " + std::to_string(cur);
        else if (reached[cur] != 0)
          bad = "reaches slot " + std::to_string(cur) + ", which the chain of owner slot " + std::to_string(reached[cur]) +
                " also reaches";
        if (!bad.empty()) {
          add(from_t, from, link, bad);
          whole = false;
          break;
        }
        reached[cur] = os;
        const uint8_t* ms = m.slot(cur);
        const std::string mloc = "slot " + std::to_string(cur);
        // A member with a damaged header is still walked, as its set pointers do not depend on
        // dataoffset; just its sort value is left alone below.
        const uint32_t ownerdba = load32(ms + mptr), prevmem = load32(ms + mptr + 4);
        if (ownerdba != os)
          add(&m, mloc, "ownerdba" + set,
              "is " + std::to_string(ownerdba) + ", but the member is in the chain of owner slot " + std::to_string(os));
        // prev is 0 for the first member, whose prevmem must therefore be 0 as well.
        if (prevmem != prev)
          add(&m, mloc, "prevmem" + set, "is " + std::to_string(prevmem) + ", expected " + std::to_string(prev));
        if (sorted && prev != 0 && !m.damaged[prev] && !m.damaged[cur]) {
          const DictField& sf = field(sortfld);
          const uint8_t* pv = m.data(prev) + sortoff;
          const uint8_t* cv = m.data(cur) + sortoff;
          if (compare(sf, pv, cv) > 0)
            add(&m, mloc, std::string(sf.fldname) + set,
                show(sf, cv) + " sorts before " + show(sf, pv) + " of the member before it, slot " + std::to_string(prev));
        }
        prev = cur;
        from_t = &m;
        from = mloc;
        link = "nextmem" + set;
        // nextmem is the third of the member's pointers, 8 bytes after ownerdba.
        cur = load32(ms + mptr + 8);
      }
      if (whole && !halfempty && first != 0 && lastmem != prev)
        add(&o, oloc, "lastmem" + set, "is " + std::to_string(lastmem) + ", but the chain ends at slot " + std::to_string(prev));
    }

    // The opposite direction: starts from the members the first pass did not reach. One that names
    // an owner is missing from that owner's chain, and one without an owner must have no
    // neighbours either.
    for (uint32_t ms = 1; ms <= m.nslots; ++ms) {
      if (!m.sound(ms) || reached[ms] != 0) continue;
      const uint8_t* s = m.slot(ms);
      const uint32_t ownerdba = load32(s + mptr), prevmem = load32(s + mptr + 4), nextmem = load32(s + mptr + 8);
      const std::string mloc = "slot " + std::to_string(ms);
      // The range is tested before damaged is indexed. An ownerdba beyond the last slot falls
      // through and is reported below.
      if (ownerdba != 0 && ownerdba <= o.nslots && o.damaged[ownerdba])
        continue;  // its owner's slot was reported and not walked
      if (ownerdba != 0)
        add(&m, mloc, "ownerdba" + set, "is " + std::to_string(ownerdba) + ", but that owner's chain does not reach this member");
      else if (prevmem != 0 || nextmem != 0)
        add(&m, mloc, (prevmem ? "prevmem" : "nextmem") + set, "is set in a member connected to no owner");
    }
  }

  void check_sets() {
    for (Type& o : types) {
      // A type's sets are linked through nextmember. The counter k runs along with them, since it
      // and not i gives the place of the set's pointers in the owner slot.
      std::size_t i = o.d->firstmember;
      for (int k = 0; k < o.d->membercount; ++k, i = dict.members[i].nextmember) check_set(o, k, dict.members[i]);
    }
  }

  // ---- Dump ----

  void dump() {
    // Hands over one JSON object per live slot, types in dictionary order and slots ascending.
    // Slots with a wrong header are included and read at the offset the dictionary gives.
    for (const Type& t : types) {
      if (!t.slots_usable) continue;
      for (uint32_t s = 1; s <= t.nslots; ++s) {
        if (!t.live(s)) continue;
        std::string line = "{\"record\":\"" + t.name + "\",\"slot\":" + std::to_string(s) + ",\"fields\":{";
        // Fields lie one after another in dictionary order, so the offset is the sum of the
        // lengths before it: lengths 4, 2 and 8 put the third field at 6.
        int off = 0;
        for (int fi = 0; fi < t.d->fieldcount; ++fi) {
          const DictField& f = field(t.d->firstfield + fi);
          if (fi) line += ',';
          line += '"';
          line += f.fldname;
          line += "\":";
          const uint8_t* p = t.data(s) + off;
          if (is_string(f)) {
            json_string(line, p, f.fldlen);
          } else {
            bool integral = true;
            double v = number(f, p, integral);
            // JSON has no notation for infinity or NaN, so such a float is written as null.
            line += std::isfinite(v) ? number_text(f, p) : "null";
          }
          off += f.fldlen;
        }
        line += "}}";
        opt.dump(line);
      }
    }
  }

  // Reads the dictionary, loads the files of all types and runs the checks. A dictionary that is
  // missing or does not decode ends it with kUnreadable and a text in err, because without it no
  // layout is known.
  int run(const std::string& dict_path, std::string& err) {
    File df = load(dict_path);
    if (!df.exists) {
      err = dict_path + ": " + std::strerror(ENOENT);
      return kUnreadable;
    }
    std::string why;
    if (kdb::dict_decode(df.bytes, dict, why) != 0) {
      err = dict_path + ": " + why;
      return kUnreadable;
    }
    // Sized once here and not resized later, because the checks hold references into it, and a set
    // check holds two at a time.
    types.resize(dict.records.size());
    for (std::size_t r = 0; r < types.size(); ++r) {
      Type& t = types[r];
      t.rec = static_cast<int>(r);
      t.d = &dict.records[r];
      t.name = t.d->recname;
      t.slotsize = kdb::dict_slot_size(dict, t.rec);
      t.dataoffset = kdb::slot_data_offset(t.d->membercount, t.d->ownercount);
      // Files that do not exist are accepted at this point. Because all loading comes before the
      // first check, an Unreadable thrown here leaves the list of violations empty.
      t.dat = load(dir + file_name(t.rec, "dat"));
      t.key = load(dir + file_name(t.rec, "key"));
    }
    // The slot marks of all types have to be ready before the sets are checked, since a set reads
    // the marks of two types.
    for (Type& t : types) check_data(t);
    for (Type& t : types) check_keys(t);
    check_sets();
    // With a limit of 100 and 250 findings this adds "150 more violations not shown". The line is
    // pushed directly, so the list can be one longer than the limit and total does not count it.
    if (total > out.size())
      out.push_back({"", "", "", std::to_string(total - out.size()) + " more violations not shown"});
    if (opt.dump) dump();
    return total ? kUnsound : kSound;
  }
};

}  // namespace

// The entry point: prepares the directory, recovers first if asked to, and runs a Checker. The
// result is kSound, kUnsound with the findings in violations, or kUnreadable with the reason in
// err. Both outputs are cleared first, so nothing from an earlier call remains.
int check(const std::string& dir, const std::string& dict_path, std::vector<Violation>& violations,
          std::string& err, const Options& options) {
  violations.clear();
  err.clear();
  struct stat st {};
  // File names are appended directly to the directory, so it needs a closing slash, and an empty
  // name stands for the current directory.
  std::string d = dir.empty() ? "./" : dir;
  if (d.back() != '/') d += '/';
  if (hostio::stat(d.c_str(), &st) != 0) {
    err = dir + ": " + std::strerror(errno);
    return kUnreadable;
  }
  if (!S_ISDIR(st.st_mode)) {
    err = dir + ": not a directory";
    return kUnreadable;
  }
  // Recovery may change the files, so it has to finish before the Checker loads them; otherwise
  // the check would judge a state that no longer exists on disk.
  if (options.recover) {
    const int r = DbRecover(d.c_str(), dict_path.c_str());
    // A dictionary that cannot be read is the check's to report, in its own words.
    if (r < 0 && !kdb::open_problem().empty()) {
      err = kdb::open_problem();
      return kUnreadable;
    }
    if (r > 0 && options.note)
      options.note(r == 1 ? "journal: a crash left the catalog half-changed; rolled back to its last commit"
                          : "journal: a torn journal left by a crash was removed; nothing of it had reached the files");
  }
  // The Checker keeps references to options and violations, so its findings land directly in the
  // caller's vector.
  Checker c{options, violations};
  c.dir = d;
  try {
    return c.run(dict_path, err);
  } catch (const Unreadable& u) {
    err = u.why;
    return kUnreadable;
  }
}

}  // namespace kdbcheck
