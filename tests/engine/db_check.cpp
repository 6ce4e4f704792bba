// The tests' database check: the kdbcheck library when it is built, else the local check
// below. The local one reads the files raw and needs the database open on the same
// dictionary (it compares values with the engine's own datacmp).
#include "engine/db_check.h"

#if KESTRANE_HAVE_KDBCHECK

#include "kdbcheck/check.h"

namespace kdb {

int db_check(const std::string& dir, const std::string& dict_path, std::vector<std::string>& problems) {
  std::vector<kdbcheck::Violation> found;
  std::string err;
  const int r = kdbcheck::check(dir, dict_path, found, err);
  for (const kdbcheck::Violation& v : found) problems.push_back(kdbcheck::format(v));
  if (!err.empty()) problems.push_back(err);
  return r;
}

}  // namespace kdb

#else

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/dbint.h"

namespace kdb {
namespace {

std::vector<uint8_t> slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Checker {
  std::vector<std::string>& problems;
  void bad(const std::string& rec, const std::string& what) { problems.push_back(rec + ": " + what); }

  void record(const std::string& dir, int rec) {
    const DictRecord& r = rec_entry(rec);
    const std::string name = r.recname;
    const std::vector<uint8_t> dat = slurp(dir + file_name(rec, "dat"));
    if (dat.empty()) return;
    DataPageZero pz;
    if (dat.size() < sizeof pz) return bad(name, "data file shorter than page zero");
    std::memcpy(&pz, dat.data(), sizeof pz);
    const int size = slotsize_of(rec);
    if (pz.slotsize != size) return bad(name, "slotsize");
    if ((dat.size() - 32) % kGrowBlock != 0) bad(name, "data file length not 32 + blocks");
    if (dat.size() < 32 + size_t{pz.nextslot - 1} * static_cast<size_t>(size)) return bad(name, "data file too short");
    auto slot = [&](uint32_t a) { return dat.data() + 32 + size_t{a - 1} * static_cast<size_t>(size); };
    std::set<uint32_t> freed;
    for (uint32_t a = pz.freeslot; a; a = load32(slot(a) + 2)) {
      if (a >= pz.nextslot || !freed.insert(a).second) return bad(name, "free slot chain broken");
    }
    std::set<uint32_t> live;
    for (uint32_t a = 1; a < pz.nextslot; ++a)
      if (!freed.count(a)) {
        live.insert(a);
        if ((slot(a)[0] | (slot(a)[1] << 8)) != dataoffset_of(rec)) bad(name, "slot " + std::to_string(a) + " dataoffset");
        if (load32(slot(a) + 2) != 0) bad(name, "live slot " + std::to_string(a) + " has nextfree");
      }

    // Keys.
    const std::vector<uint8_t> key = slurp(dir + file_name(rec, "key"));
    for (int f = r.firstfield; f < r.firstfield + r.fieldcount; ++f) {
      const DictField& fe = field_entry(f);
      if (!(fe.fldflags & kFieldIsKey)) continue;
      const std::string kname = name + "." + fe.fldname;
      KeyPageZero kz{};
      if (key.size() >= sizeof kz) std::memcpy(&kz, key.data(), sizeof kz);
      std::set<uint32_t> seen;
      const uint8_t* prev = nullptr;
      int left = 0;
      unsigned pages = 0;
      const int foff = dict_field_offset(g_dict, rec, f);
      for (int p = kz.keyroot[fe.keynum]; p; ) {
        if (++pages >= kz.nextpage) return bad(kname, "key chain loops");
        const size_t off = 32 + size_t(p - 1) * kPageSize;
        if (key.size() < off + kPageSize) return bad(kname, "page " + std::to_string(p) + " past the file");
        KeyPage pg;
        std::memcpy(&pg, key.data() + off, sizeof pg);
        const int es = fe.fldlen + 4, cap = page_capacity(es);
        if (pg.h.entrysize != es || pg.h.keycount < 1 || pg.h.keycount > cap) return bad(kname, "page header");
        if (((pg.h.pageflags & 1) != 0) != (pg.h.keycount == cap)) bad(kname, "full bit");
        if (pg.h.leftpage != left) bad(kname, "leftpage of " + std::to_string(p));
        for (int e = 0; e < pg.h.keycount; ++e) {
          const uint8_t* ent = key.data() + off + kPageHeader + static_cast<size_t>(e * es);
          const uint32_t a = load32(ent);
          if (!live.count(a) || !seen.insert(a).second) bad(kname, "entry address " + std::to_string(a));
          else if (datacmp(ent + 4, slot(a) + dataoffset_of(rec) + foff, f) != 0) bad(kname, "entry value");
          if (prev && datacmp(prev, ent + 4, f) > 0) bad(kname, "entries out of order");
          prev = ent + 4;
        }
        left = p;
        p = pg.h.rightpage;
      }
      if (seen.size() != live.size()) bad(kname, "entries do not match live records");
    }

    // Sets this record type owns.
    size_t mi = r.firstmember;
    for (int k = 0; k < r.membercount; ++k) {
      const DictMember& me = g_dict.members[mi];
      mi = me.nextmember;
      const int mrec = me.memberrec;
      const std::vector<uint8_t> mdat = slurp(dir + file_name(mrec, "dat"));
      const int msize = slotsize_of(mrec);
      int ordinal = 0;  // membership ordinal of this set in the member's chain
      size_t oi = rec_entry(mrec).firstowner;
      for (int q = 0; q < rec_entry(mrec).ownercount; ++q, oi = g_dict.owners[oi].nextowner)
        if (g_dict.owners[oi].ownerrec == rec) ordinal = q;
      auto mptr = [&](uint32_t a) {
        MemberPointers m{};
        const size_t off = 32 + size_t{a - 1} * static_cast<size_t>(msize) +
                           static_cast<size_t>(slot_member_ptr(rec_entry(mrec).membercount, ordinal));
        if (a && mdat.size() >= off + sizeof m) std::memcpy(&m, mdat.data() + off, sizeof m);
        return m;
      };
      const int sortfld = rec_entry(mrec).firstfield + me.sortfield;
      const int soff = dataoffset_of(mrec) + dict_field_offset(g_dict, mrec, sortfld);
      for (uint32_t o : live) {
        OwnerPointers op;
        std::memcpy(&op, slot(o) + slot_owner_ptr(k), sizeof op);
        uint32_t prevm = 0, steps = 0;
        for (uint32_t a = op.firstmem; a; a = mptr(a).nextmem) {
          if (++steps > 100000 || 32 + size_t{a} * static_cast<size_t>(msize) > mdat.size() + msize)
            return bad(name, "member chain broken");
          const MemberPointers m = mptr(a);
          if (m.ownerdba != o) bad(name, "ownerdba of member " + std::to_string(a));
          if (m.prevmem != prevm) bad(name, "prevmem of member " + std::to_string(a));
          if ((me.setflags & kSetSorted) && prevm) {
            const uint8_t* pv = mdat.data() + 32 + size_t{prevm - 1} * static_cast<size_t>(msize) + soff;
            const uint8_t* cv = mdat.data() + 32 + size_t{a - 1} * static_cast<size_t>(msize) + soff;
            if (datacmp(pv, cv, sortfld) > 0) bad(name, "sorted set out of order");
          }
          prevm = a;
        }
        if (op.lastmem != prevm) bad(name, "lastmem of owner " + std::to_string(o));
      }
    }
  }
};

}  // namespace

int db_check(const std::string& dir, const std::string&, std::vector<std::string>& problems) {
  Checker c{problems};
  for (int rec = 0; rec < static_cast<int>(g_dict.records.size()); ++rec) c.record(dir, rec);
  return problems.empty() ? 0 : 1;
}

}  // namespace kdb

#endif
