// Dictionary building, encoding and decoding. The decoder is the engine's only reader of
// dictionary bytes: after it returns 0, every count, index, chain and length the engine
// follows is known to lie inside the tables, so no later lookup needs to check again.
#include "engine/dbdict.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace kdb {
namespace {

// Turns a schema into the numbered tables of a dictionary, writes those tables as one run of
// bytes, and reads such bytes back under full checks. Building sorts the records by name before
// anything else, because the owner and member lists refer to records by their position in that
// order; fields are laid out next and the set lists last. Decoding checks in passes, and the order
// matters: table sizes, then each record with its fields, then the set chains, then the agreement
// of both ends of each set. Later passes index the tables without testing again what an earlier
// pass has settled.
bool valid_type(uint8_t t) {
  switch (t) {
    case kTypeChar: case kTypeInt16: case kTypeInt: case kTypeLong: case kTypeFloat:
    case kTypeDouble: case kTypeUChar: case kTypeUInt16: case kTypeUInt: case kTypeULong:
      return true;
    default:
      return false;
  }
}

// The length a value of the type must have; 0 for character fields (any length >= 1).
int type_length(uint8_t t) {
  // Both the build and the decode checks rest on these lengths, so a type added to valid_type
  // needs its length here too, or it is taken for a character type of free length.
  switch (t) {
    case kTypeInt16: case kTypeInt: case kTypeUInt16: case kTypeUInt: return 2;
    case kTypeLong: case kTypeULong: case kTypeFloat: return 4;
    case kTypeDouble: return 8;
    default: return 0;
  }
}

// A value the engine compares (key or sort field) must be readable as its type says.
bool valid_compared_field(uint8_t type, int len) {
  // A wanted length of 0 leaves the length open, so a 12-byte kTypeChar key passes, while
  // kTypeLong passes with 4 bytes only.
  if (!valid_type(type) || len < 1) return false;
  int want = type_length(type);
  return want == 0 || want == len;
}

// Longest key value that still lets a page hold two entries, so a split never leaves an
// empty page.
constexpr int kMaxKeyLen = kPageEntryBytes / 2 - 4;

// The prefix is glued to the database directory: it must not reach another folder.
bool valid_prefix(std::string_view p) {
  // An empty prefix is accepted; the loop below then has nothing to refuse.
  if (p.size() > static_cast<size_t>(kMaxPrefixChars)) return false;
  for (unsigned char c : p)
    if (c <= ' ' || c >= 0x7F || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

// Length of a NUL-terminated name inside a fixed field, or -1 when it has no terminator.
int terminated_length(const char* s, size_t cap) {
  // The search is bounded by cap, so a field without a terminator cannot lead it into the bytes
  // that follow, as strlen could be led.
  const void* nul = std::memchr(s, 0, cap);
  return nul ? static_cast<int>(static_cast<const char*>(nul) - s) : -1;
}

// Schema parts without a line number (0) get a message with no line prefix.
std::string where(int line) { return line > 0 ? "line " + std::to_string(line) + ": " : ""; }

void put_name(char* dst, size_t cap, const std::string& s) {
  // Zeroing the whole field supplies the terminator and gives the unused tail fixed contents, so
  // equal schemas encode to equal bytes. At most cap - 1 bytes are copied, which keeps the last
  // one 0.
  std::memset(dst, 0, cap);
  std::memcpy(dst, s.data(), std::min(s.size(), cap - 1));
}

}  // namespace

int dict_build(const Schema& schema, Dictionary& out, std::string& err) {
  // After a return of 1, out may be partly filled and err says why; only a return of 0 makes it
  // usable.
  out = Dictionary{};
  if (!valid_prefix(schema.fileprefix)) {
    err = "file prefix \"" + schema.fileprefix +
          "\" must be at most 4 printable characters without separators";
    return 1;
  }
  if (schema.records.empty() || schema.records.size() > static_cast<size_t>(kMaxRecords)) {
    err = "a dictionary holds 1 to 256 record types";
    return 1;
  }
  // Sort by name: the record number is the position in strcmp order.
  std::vector<size_t> order(schema.records.size());
  // order maps a record number to a schema position. With ORDER declared before ITEM it becomes
  // {1, 0}: ITEM is record 0 and ORDER record 1.
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::strcmp(schema.records[a].name.c_str(), schema.records[b].name.c_str()) < 0;
  });
  // Gives -1 for an unknown name. The set check below refuses those, so the later passes use the
  // result without testing it.
  auto recnum = [&](const std::string& name) -> int {
    for (size_t i = 0; i < order.size(); ++i)
      if (schema.records[order[i]].name == name) return static_cast<int>(i);
    return -1;
  };

  for (size_t i = 0; i < order.size(); ++i) {
    const SchemaRecord& r = schema.records[order[i]];
    // A NUL inside a name would end it early for strcmp and in the stored field, so two names that
    // differ in the schema could become the same in the dictionary.
    if (r.name.empty() || r.name.size() >= static_cast<size_t>(kNameLen) ||
        r.name.find('\0') != std::string::npos) {
      err = where(r.line) + "record name \"" + r.name + "\" must be 1 to 31 characters";
      return 1;
    }
    // Sorting has put equal names side by side, so comparing neighbours is enough to find every
    // duplicate.
    if (i > 0 && schema.records[order[i - 1]].name == r.name) {
      err = where(r.line) + "record \"" + r.name + "\" is declared twice";
      return 1;
    }
    if (r.fields.empty()) {
      err = where(r.line) + "record \"" + r.name + "\" has no fields";
      return 1;
    }
  }

  // Sets: validate ends and sort fields, refuse a pair declared twice.
  for (size_t s = 0; s < schema.sets.size(); ++s) {
    const SchemaSet& set = schema.sets[s];
    int o = recnum(set.owner), m = recnum(set.member);
    if (o < 0 || m < 0) {
      err = where(set.line) + "set " + set.owner + " -> " + set.member + ": unknown record \"" +
            (o < 0 ? set.owner : set.member) + "\"";
      return 1;
    }
    if (o == m) {  // one currency per type: owner and member would be the same record
      err = where(set.line) + "set " + set.owner + " -> " + set.member + " needs two record types";
      return 1;
    }
    // The decoder refuses a chain that names the same record twice, so a pair declared twice would
    // give a dictionary that cannot be read back.
    for (size_t t = 0; t < s; ++t)
      if (schema.sets[t].owner == set.owner && schema.sets[t].member == set.member) {
        err = where(set.line) + "set " + set.owner + " -> " + set.member + " is declared twice";
        return 1;
      }
    // For an unsorted set the sort field name is not looked at, even when one is given.
    if (set.sorted) {
      const SchemaRecord& mr = schema.records[order[static_cast<size_t>(m)]];
      auto it = std::find_if(mr.fields.begin(), mr.fields.end(),
                             [&](const SchemaField& f) { return f.name == set.sortfield; });
      if (it == mr.fields.end()) {
        err = where(set.line) + "set " + set.owner + " -> " + set.member + ": sort field \"" +
              set.sortfield + "\" is not a field of " + set.member;
        return 1;
      }
      if (!valid_compared_field(it->type, it->len)) {
        err = where(set.line) + "sort field \"" + set.sortfield + "\" has a bad type or length";
        return 1;
      }
    }
  }

  // Records and fields, in record-number order.
  for (size_t i = 0; i < order.size(); ++i) {
    const SchemaRecord& r = schema.records[order[i]];
    const int rec = static_cast<int>(i);
    DictRecord dr{};
    put_name(dr.recname, sizeof dr.recname, r.name);
    // A record's fields sit together in the one shared table, right after those of the records
    // before it: following records of 3 and 2 fields, the next one starts at 5.
    dr.firstfield = static_cast<uint16_t>(out.fields.size());
    dr.fieldcount = static_cast<uint16_t>(r.fields.size());

    int reclen = 0;
    std::array<bool, kMaxKeys> used{};
    int nkeys = 0;
    // Explicit key numbers are gathered first, so an automatic one cannot take a number that a
    // later field asks for. Keys given as automatic, 0, automatic come out as 1, 0, 2.
    for (const SchemaField& f : r.fields)
      if (f.key && f.keynum >= 0 && f.keynum < kMaxKeys) used[static_cast<size_t>(f.keynum)] = true;
    for (size_t fi = 0; fi < r.fields.size(); ++fi) {
      const SchemaField& f = r.fields[fi];
      const std::string at = where(f.line ? f.line : r.line) + r.name + "." + f.name + ": ";
      if (f.name.empty() || f.name.size() >= static_cast<size_t>(kNameLen) ||
          f.name.find('\0') != std::string::npos) {
        err = at + "field name must be 1 to 31 characters";
        return 1;
      }
      for (size_t fj = 0; fj < fi; ++fj)
        if (r.fields[fj].name == f.name) {
          err = at + "field is declared twice";
          return 1;
        }
      if (!valid_type(f.type)) {
        err = at + "unknown field type";
        return 1;
      }
      // Applies to plain fields as well as keys: a type with a set length must have exactly that
      // length, and a character field at least 1.
      if (f.len < 1 || (type_length(f.type) != 0 && type_length(f.type) != f.len)) {
        err = at + "length " + std::to_string(f.len) + " does not suit the field's type";
        return 1;
      }
      DictField df{};
      df.fldtype = f.type;
      df.fldlen = f.len;
      put_name(df.fldname, sizeof df.fldname, f.name);
      if (f.key) {
        if (++nkeys > kMaxKeys) {
          err = at + "a record type has at most 8 keys";
          return 1;
        }
        // In a key page each value is stored behind a 4-byte record address, which is why the
        // limit is half a page less 4.
        if (f.len > kMaxKeyLen) {
          err = at + "a key field is at most " + std::to_string(kMaxKeyLen) + " bytes";
          return 1;
        }
        int kn = f.keynum;
        if (kn < 0) {  // the lowest key number no other field claimed
          kn = 0;
          while (kn < kMaxKeys && used[static_cast<size_t>(kn)]) ++kn;
          // Happens when later fields claim everything: an automatic key followed by explicit keys
          // 0 to 7 stops here, before the count of keys has passed 8.
          if (kn == kMaxKeys) {
            err = at + "no key number left";
            return 1;
          }
          // Marked at once, so the next automatic key gets another number.
          used[static_cast<size_t>(kn)] = true;
        } else if (kn >= kMaxKeys) {
          err = at + "key number must be 0 to 7";
          return 1;
        } else {
          // used cannot reveal a repeat, because the first pass already set this field's own
          // number. Earlier fields are compared instead; automatic ones still hold a negative
          // keynum in the schema, so they do not match, and they were steered around claimed
          // numbers anyway.
          for (size_t fj = 0; fj < fi; ++fj)
            if (r.fields[fj].key && r.fields[fj].keynum == kn) {
              err = at + "key number " + std::to_string(kn) + " is used twice";
              return 1;
            }
        }
        df.keynum = static_cast<uint16_t>(kn);
        df.fldflags = kFieldIsKey;
      }
      reclen += f.len;
      out.fields.push_back(df);
    }

    // ownercount is the number of sets this record joins as a member, membercount the number it
    // owns. Both add to the slot size, since a slot carries chain pointers for each set beside the
    // data.
    int ownercount = 0, membercount = 0;
    for (const SchemaSet& set : schema.sets) {
      if (recnum(set.member) == rec) ++ownercount;
      if (recnum(set.owner) == rec) ++membercount;
    }
    if (reclen > 0xFFFF || slot_size(membercount, ownercount, reclen) > kMaxSlot) {
      err = where(r.line) + "record \"" + r.name + "\": slot of " +
            std::to_string(slot_size(membercount, ownercount, reclen)) +
            " bytes exceeds 1024";
      return 1;
    }
    // firstfield and the header count are 16 bits wide. Testing after each record keeps the next
    // record's firstfield in range.
    if (out.fields.size() > 0xFFFF) {
      err = where(r.line) + "too many fields";
      return 1;
    }
    dr.reclen = static_cast<uint16_t>(reclen);
    out.records.push_back(dr);
  }

  // Owner list grouped by member record, member list grouped by owner record; each group
  // in set order, chained through next*, the last link 0.
  for (size_t rec = 0; rec < out.records.size(); ++rec) {
    DictRecord& dr = out.records[rec];
    std::vector<const SchemaSet*> joined, owned;
    for (const SchemaSet& set : schema.sets) {
      if (recnum(set.member) == static_cast<int>(rec)) joined.push_back(&set);
      if (recnum(set.owner) == static_cast<int>(rec)) owned.push_back(&set);
    }
    // firstowner stays 0 for a record that joins no set. Entry 0 is also a real entry, so the
    // count, not this index, tells whether there is a chain.
    if (!joined.empty()) dr.firstowner = static_cast<uint16_t>(out.owners.size());
    dr.ownercount = static_cast<uint16_t>(joined.size());
    for (size_t k = 0; k < joined.size(); ++k) {
      DictOwner o{};
      o.ownerrec = static_cast<uint16_t>(recnum(joined[k]->owner));
      // Before the push, the table size is this entry's own index, so its successor is one more. A
      // group of 3 starting at 5 gets the links 6, 7 and 0. The closing 0 is no end test, as it
      // also names the first entry; walks go by count.
      o.nextowner = k + 1 < joined.size() ? static_cast<uint16_t>(out.owners.size() + 1) : 0;
      out.owners.push_back(o);
    }
    if (!owned.empty()) dr.firstmember = static_cast<uint16_t>(out.members.size());
    dr.membercount = static_cast<uint16_t>(owned.size());
    for (size_t k = 0; k < owned.size(); ++k) {
      const SchemaSet& set = *owned[k];
      DictMember m{};
      int mrec = recnum(set.member);
      m.memberrec = static_cast<uint16_t>(mrec);
      if (set.sorted) {
        const SchemaRecord& mr = schema.records[order[static_cast<size_t>(mrec)]];
        // The stored number counts from the member record's first field, not from the start of the
        // field table; users add that record's firstfield. The set check has already made sure
        // that the name is found.
        for (size_t fi = 0; fi < mr.fields.size(); ++fi)
          if (mr.fields[fi].name == set.sortfield) m.sortfield = static_cast<uint16_t>(fi);
        m.setflags = kSetSorted;
      }
      m.nextmember = k + 1 < owned.size() ? static_cast<uint16_t>(out.members.size() + 1) : 0;
      out.members.push_back(m);
    }
  }

  out.header.nrecords = static_cast<uint16_t>(out.records.size());
  out.header.nowners = static_cast<uint16_t>(out.owners.size());
  out.header.nmembers = static_cast<uint16_t>(out.members.size());
  out.header.nfields = static_cast<uint16_t>(out.fields.size());
  put_name(out.header.fileprefix, sizeof out.header.fileprefix, schema.fileprefix);
  return 0;
}

std::vector<uint8_t> dict_encode(const Dictionary& dict) {
  // The counts are taken from the vectors on a copy, so the written header matches the tables even
  // when the caller's header is out of date, and dict stays unchanged.
  DictHeader h = dict.header;
  h.nrecords = static_cast<uint16_t>(dict.records.size());
  h.nowners = static_cast<uint16_t>(dict.owners.size());
  h.nmembers = static_cast<uint16_t>(dict.members.size());
  h.nfields = static_cast<uint16_t>(dict.fields.size());
  const size_t total = sizeof h + dict.records.size() * sizeof(DictRecord) +
                       dict.owners.size() * sizeof(DictOwner) + dict.members.size() * sizeof(DictMember) +
                       dict.fields.size() * sizeof(DictField);
  std::vector<uint8_t> out(total);
  size_t at = 0;
  auto append = [&out, &at](const void* p, size_t n) {
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(out.data() + at, p, n);
    at += n;
  };
  // Records, owners, members, fields: dict_decode reads the tables in this same order, and nothing
  // in the bytes marks where one ends, so both must change together.
  append(&h, sizeof h);
  append(dict.records.data(), dict.records.size() * sizeof(DictRecord));
  append(dict.owners.data(), dict.owners.size() * sizeof(DictOwner));
  append(dict.members.data(), dict.members.size() * sizeof(DictMember));
  append(dict.fields.data(), dict.fields.size() * sizeof(DictField));
  return out;
}

int dict_field_offset(const Dictionary& dict, int rec, int fld) {
  const DictRecord& r = dict.records[static_cast<size_t>(rec)];
  int off = 0;
  // fld is an index into the whole field table. With firstfield 5 and lengths 4 and 10, field 7
  // lies at 14. The result counts from the start of the record's data, so callers add the data
  // offset to reach it within a slot.
  for (int f = r.firstfield; f < fld; ++f) off += dict.fields[static_cast<size_t>(f)].fldlen;
  return off;
}

int dict_slot_size(const Dictionary& dict, int rec) {
  const DictRecord& r = dict.records[static_cast<size_t>(rec)];
  return slot_size(r.membercount, r.ownercount, r.reclen);
}

namespace {

// Reads count entries of T at offset; false when the bytes run out.
template <typename T>
bool read_table(std::span<const uint8_t> bytes, size_t& offset, size_t count, std::vector<T>& out) {
  const size_t n = count * sizeof(T);
  // The first comparison keeps the subtraction from wrapping. On false neither offset nor out has
  // changed.
  if (bytes.size() < offset || bytes.size() - offset < n) return false;
  out.resize(count);
  if (n) std::memcpy(out.data(), bytes.data() + offset, n);
  offset += n;
  return true;
}

// Reads the name as a C string, so it may be used only once the name's terminator has been
// checked; the message for a bad name gives the number alone.
std::string recname(const Dictionary& d, size_t r) {
  return "record " + std::to_string(r) + " (" + d.records[r].recname + ")";
}

}  // namespace

int dict_decode(std::span<const uint8_t> bytes, Dictionary& out, std::string& err) {
  // A return of 1 can leave unchecked tables in out, so a caller must not use it then.
  out = Dictionary{};
  if (bytes.size() < sizeof(DictHeader)) {
    err = "dictionary shorter than its 128-byte header";
    return 1;
  }
  std::memcpy(&out.header, bytes.data(), sizeof(DictHeader));
  const DictHeader& h = out.header;
  if (h.nrecords < 1 || h.nrecords > kMaxRecords) {
    err = "nrecords " + std::to_string(h.nrecords) + " is not 1 to 256";
    return 1;
  }
  int plen = terminated_length(h.fileprefix, sizeof h.fileprefix);
  if (plen < 0 || !valid_prefix(std::string_view(h.fileprefix, static_cast<size_t>(plen)))) {
    err = "file prefix must be at most 4 printable characters without separators";
    return 1;
  }
  // off moves past each table as it is read, so the first one that runs short ends the reading.
  size_t off = sizeof(DictHeader);
  if (!read_table(bytes, off, h.nrecords, out.records) ||
      !read_table(bytes, off, h.nowners, out.owners) ||
      !read_table(bytes, off, h.nmembers, out.members) ||
      !read_table(bytes, off, h.nfields, out.fields)) {
    err = "dictionary shorter than its tables";
    return 1;
  }

  const size_t nrec = out.records.size();
  for (size_t r = 0; r < nrec; ++r) {
    const DictRecord& dr = out.records[r];
    if (terminated_length(dr.recname, sizeof dr.recname) < 1) {
      err = "record " + std::to_string(r) + ": name empty or not terminated";
      return 1;
    }
    // The name lookup stops at the first entry sorting after the name it looks for, so an
    // unsorted table would hide record types.
    if (r > 0 && std::strcmp(out.records[r - 1].recname, dr.recname) >= 0) {
      err = recname(out, r) + ": record table not sorted by name";
      return 1;
    }
    // Must come before the loop below, which indexes the field table by this range. With 12 fields
    // in the table, a record starting at 10 with 3 fields is refused, as 13 > 12.
    if (static_cast<size_t>(dr.firstfield) + dr.fieldcount > out.fields.size()) {
      err = recname(out, r) + ": fields lie outside the field table";
      return 1;
    }
    int sum = 0;
    unsigned keys_seen = 0;
    for (int f = dr.firstfield; f < dr.firstfield + dr.fieldcount; ++f) {
      const DictField& df = out.fields[static_cast<size_t>(f)];
      if (terminated_length(df.fldname, sizeof df.fldname) < 1) {
        err = recname(out, r) + ": field " + std::to_string(f) + " name empty or not terminated";
        return 1;
      }
      sum += df.fldlen;
      // The type and length are matched only for fields the engine compares: keys here, sort
      // fields in the chain pass. A plain field's type is not judged.
      if (df.fldflags & kFieldIsKey) {
        if (!valid_compared_field(df.fldtype, df.fldlen) || df.fldlen > kMaxKeyLen) {
          err = recname(out, r) + ": key field " + df.fldname + " has a bad type or length";
          return 1;
        }
        // The range test comes first, so the shift stays below 8. Keys 0 and 3 leave keys_seen at
        // 1 + 8 = 9, and a second key 3 then meets the bit of value 8.
        if (df.keynum >= kMaxKeys || (keys_seen & (1u << df.keynum))) {
          err = recname(out, r) + ": key field " + df.fldname + " has a bad or repeated key number";
          return 1;
        }
        keys_seen |= 1u << df.keynum;  // distinct numbers below 8: at most 8 keys
      }
    }
    // Adding a record copies reclen bytes but finds its keys by summing field lengths, so a
    // mismatch could place a key value outside the record's data.
    if (sum != dr.reclen) {
      err = recname(out, r) + ": fields add up to " + std::to_string(sum) + ", reclen is " +
            std::to_string(dr.reclen);
      return 1;
    }
    if (slot_size(dr.membercount, dr.ownercount, dr.reclen) > kMaxSlot) {
      err = recname(out, r) + ": slot larger than 1024 bytes";
      return 1;
    }
  }

  // Chains: each walked for exactly its count, every link inside its table, no entry twice,
  // and every set present at both ends. Counts are bounded by the table sizes, so each walk
  // ends.
  for (size_t r = 0; r < nrec; ++r) {
    const DictRecord& dr = out.records[r];
    if (dr.ownercount > out.owners.size() || dr.membercount > out.members.size()) {
      err = recname(out, r) + ": set count larger than its list";
      return 1;
    }
    // Holds record numbers, not entry indexes. A chain that loops back comes to an entry again,
    // hence to the same owner, and is refused by the repeat test.
    std::vector<int> seen;
    size_t i = dr.firstowner;
    for (int k = 0; k < dr.ownercount; ++k) {
      if (i >= out.owners.size()) {
        err = recname(out, r) + ": owner chain leaves the owner list";
        return 1;
      }
      int o = out.owners[i].ownerrec;
      if (o >= static_cast<int>(nrec) || std::count(seen.begin(), seen.end(), o)) {
        err = recname(out, r) + ": owner entry " + std::to_string(i) + " names a bad or repeated owner";
        return 1;
      }
      seen.push_back(o);
      // The link of the last counted entry is read but never followed, so its value does not
      // matter.
      i = out.owners[i].nextowner;
    }
    seen.clear();
    i = dr.firstmember;
    for (int k = 0; k < dr.membercount; ++k) {
      if (i >= out.members.size()) {
        err = recname(out, r) + ": member chain leaves the member list";
        return 1;
      }
      const DictMember& m = out.members[i];
      // The range test must pass before memberrec is used as an index just below.
      if (m.memberrec >= nrec || std::count(seen.begin(), seen.end(), m.memberrec)) {
        err = recname(out, r) + ": member entry " + std::to_string(i) + " names a bad or repeated member";
        return 1;
      }
      seen.push_back(m.memberrec);
      const DictRecord& mr = out.records[m.memberrec];
      if (m.setflags & kSetSorted) {
        // sortfield is relative to the member record, whose own field range was checked in the
        // pass above. That pass covers all records first because a member may have a higher number
        // than its owner.
        if (m.sortfield >= mr.fieldcount) {
          err = recname(out, r) + ": sort field outside " + mr.recname + "'s fields";
          return 1;
        }
        const DictField& sf = out.fields[static_cast<size_t>(mr.firstfield + m.sortfield)];
        if (!valid_compared_field(sf.fldtype, sf.fldlen)) {
          err = recname(out, r) + ": sort field " + sf.fldname + " has a bad type or length";
          return 1;
        }
      }
      i = m.nextmember;
    }
  }
  // Both ends: every member-list entry of owner r naming m has an owner-list entry of m
  // naming r, and the two lists hold the same number of sets.
  size_t owned_total = 0, joined_total = 0;
  for (size_t r = 0; r < nrec; ++r) {
    const DictRecord& dr = out.records[r];
    owned_total += dr.membercount;
    joined_total += dr.ownercount;
    size_t i = dr.firstmember;
    for (int k = 0; k < dr.membercount; ++k) {
      // These indexes need no test here: the pass before has walked the same chains for the same
      // counts.
      const DictRecord& mr = out.records[out.members[i].memberrec];
      bool found = false;
      size_t j = mr.firstowner;
      for (int q = 0; q < mr.ownercount; ++q) {
        if (out.owners[j].ownerrec == r) found = true;
        j = out.owners[j].nextowner;
      }
      if (!found) {
        err = "set " + std::string(dr.recname) + " -> " + mr.recname + " missing from the member's owner chain";
        return 1;
      }
      i = out.members[i].nextmember;
    }
  }
  // The loop proves only that each owned set has its owner entry. Since no chain repeats a record,
  // those entries are all different, so equal totals leave none over. With 3 owned and 4 joined,
  // one owner entry would name a set its owner does not list.
  if (owned_total != joined_total) {
    err = "owner and member chains do not describe the same sets";
    return 1;
  }
  return 0;
}

}  // namespace kdb
