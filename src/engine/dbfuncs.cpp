// Name lookups, value comparison and DbFlush. Lookups only read the decoded dictionary,
// whose chains the decoder has already proved to stay inside their tables; a null name is
// simply not found.
#include <bit>
#include <cstring>

#include "engine/dbint.h"

namespace kdb {

// The record table is sorted by name, so the walk stops at the first entry after the name.
int getrecname(const char* name) {
  if (!name) return 1;
  for (size_t r = 0; r < g_dict.records.size(); ++r) {
    int c = std::strcmp(name, g_dict.records[r].recname);
    if (c == 0) {
      precord = static_cast<int>(r);
      pcurrency = &bcurrency[r];
      return 0;
    }
    if (c < 0) return 1;
  }
  return 1;
}

int getfldname(const char* name) {
  if (!name) return 1;
  const DictRecord& r = rec_entry(precord);
  for (int f = r.firstfield; f < r.firstfield + r.fieldcount; ++f)
    if (std::strcmp(name, field_entry(f).fldname) == 0) {
      pfield = f;
      return 0;
    }
  return 1;
}

int getownname(const char* owner_name) {
  if (!owner_name) return 1;
  const DictRecord& r = rec_entry(precord);
  size_t i = r.firstowner;
  for (int k = 0; k < r.ownercount; ++k) {
    if (std::strcmp(owner_name, rec_entry(g_dict.owners[i].ownerrec).recname) == 0) {
      powner = k;
      return 0;
    }
    i = g_dict.owners[i].nextowner;
  }
  return 1;
}

int getmemname(const char* member_name) {
  if (!member_name) return 1;
  const DictRecord& r = rec_entry(precord);
  size_t i = r.firstmember;
  for (int k = 0; k < r.membercount; ++k) {
    if (std::strcmp(member_name, rec_entry(g_dict.members[i].memberrec).recname) == 0) {
      pmember = k;
      return 0;
    }
    i = g_dict.members[i].nextmember;
  }
  return 1;
}

int lookup_set(const char* owner, const char* member, int& owner_rec, int& member_rec) {
  if (getrecname(owner)) return kNoRecordType;
  owner_rec = precord;
  if (getmemname(member)) return kNoSet;
  if (getrecname(member)) return kNoRecordType;
  member_rec = precord;
  if (getownname(owner)) return kNoSet;
  return kOk;
}

namespace {


template <typename T>
int cmp_value(T x, T y) { return x < y ? -1 : (y < x ? 1 : 0); }

int cmp_int(int64_t x, int64_t y) { return x < y ? -1 : (y < x ? 1 : 0); }

}  // namespace

int datacmp(const uint8_t* a, const uint8_t* b, int fld) {
  const DictField& f = field_entry(fld);
  const int len = f.fldlen;
  switch (f.fldtype) {
    case kTypeChar:
    case kTypeUChar:
      if (len > 1) {
        // Case-insensitive, at most fldlen bytes, a string that ends first sorts first.
        for (int i = 0; i < len; ++i) {
          int ca = a[i], cb = b[i];
          if (ca >= 'a' && ca <= 'z') ca -= 'a' - 'A';
          if (cb >= 'a' && cb <= 'z') cb -= 'a' - 'A';
          if (ca != cb) return ca - cb;
          if (ca == 0) return 0;
        }
        return 0;
      }
      if (f.fldtype == kTypeChar) return cmp_int(static_cast<int8_t>(a[0]), static_cast<int8_t>(b[0]));
      return cmp_int(a[0], b[0]);
    case kTypeInt16:
    case kTypeInt:
      return cmp_int(static_cast<int16_t>(bytes::load16(a)), static_cast<int16_t>(bytes::load16(b)));
    case kTypeLong:
      return cmp_int(static_cast<int32_t>(load32(a)), static_cast<int32_t>(load32(b)));
    case kTypeUInt16:
    case kTypeUInt:
      return cmp_int(bytes::load16(a), bytes::load16(b));
    case kTypeULong:
      return cmp_int(load32(a), load32(b));
    case kTypeFloat:
      return cmp_value(std::bit_cast<float>(load32(a)), std::bit_cast<float>(load32(b)));
    case kTypeDouble:
      return cmp_value(std::bit_cast<double>(bytes::load_le(a, 8)), std::bit_cast<double>(bytes::load_le(b, 8)));
    default:
      return 0;  // the decoder admits no other type for a compared field
  }
}

int db_flush(int, const Args&) {
  dbflushpages();
  dbflushfiles();
  return kOk;
}

}  // namespace kdb
