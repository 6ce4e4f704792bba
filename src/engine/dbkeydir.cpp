// The key directory: for each key in use, one row per page of its chain, in chain order:
//
//   OFFSET       SIZE     DESCRIPTION
//      0           2      page number
//      2           2      keycount of the page
//      4         fldlen   the page's first value
//   4 + fldlen   fldlen   the page's last value
//
// It is built by one walk of the chain the first time the key is searched after open and
// follows every insert, split, delete and release. Because the chain's values never
// descend (first <= last of a page <= first of its right neighbour), the page a walk
// stops at is found by binary search on the first values, and the walk's own rule then
// decides between that page and its right neighbour from their rows alone. The directory
// only says where to go: every page it names is read through the cache as a walk would
// read it and checked against its row, and any disagreement sends the key back to walks
// until the next open.
#include <cerrno>
#include <cstring>

#include "engine/dbcache.h"

namespace kdb {
namespace {

enum DirState : uint8_t { kAbsent, kBuilt, kRefused };  // refused: walks serve the key

struct KeyDir {
  DirState state = kAbsent;
  RowList rows;
};

bool g_reference = false;
std::vector<std::array<KeyDir, kMaxKeys>> g_dirs;  // [record number][key number]

int fldlen_of(int fld) { return field_entry(fld).fldlen; }
uint16_t row_page(const uint8_t* r) { uint16_t v; std::memcpy(&v, r, 2); return v; }
uint16_t row_count(const uint8_t* r) { uint16_t v; std::memcpy(&v, r + 2, 2); return v; }
const uint8_t* row_first(const uint8_t* r) { return r + 4; }
const uint8_t* row_last(const uint8_t* r, int len) { return r + 4 + len; }

void fill_row(uint8_t* r, int page, const KeyPage& img, int len) {
  const uint16_t p = static_cast<uint16_t>(page), kc = img.h.keycount;
  const int es = img.h.entrysize;
  std::memcpy(r, &p, 2);
  std::memcpy(r + 2, &kc, 2);
  std::memcpy(r + 4, img.entries + 4, static_cast<size_t>(len));
  std::memcpy(r + 4 + len, img.entries + (kc - 1) * es + 4, static_cast<size_t>(len));
}

// A cached page of the key, without touching the cache's use order.
int peekmempage(int rec, int fld, int page) {
  for (int i = 0; i < kPageBuffers; ++i) {
    const PageBuffer& b = bpage[static_cast<size_t>(i)];
    if (b.pagenbr == page && b.rec == rec && b.field == fld) return i;
  }
  return -1;
}

void refuse(KeyDir& d) {
  d.state = kRefused;
  rows_reset(d.rows, d.rows.stride);
}

// One walk from keyroot. Each page comes from the cache when it is there (its image may be
// newer than the file's), else straight from the file, so building leaves the cache as it
// was; each is checked as a read through the cache would check it.
void build(KeyDir& d, int rec, int fld) {
  const int len = fldlen_of(fld);
  rows_reset(d.rows, static_cast<size_t>(4 + 2 * len));
  std::vector<uint8_t> row(d.rows.stride), last(static_cast<size_t>(len));
  const KeyPageZero& pz = bkeyfile[static_cast<size_t>(rec)];
  unsigned budget = pz.nextpage;
  int page = pz.keyroot[field_entry(fld).keynum], prev = 0;
  bool ascending = true;
  KeyPage raw;
  while (page != 0) {
    if (budget-- == 0) fail(EILSEQ);
    const KeyPage* img = &raw;
    const int b = peekmempage(rec, fld, page);
    if (b >= 0) {
      img = &bpage[static_cast<size_t>(b)].image;
    } else {
      readrawpage(rec, page, raw);
      if (!image_sound(raw, page, rec, fld)) fail(EILSEQ);
    }
    if (img->h.leftpage != prev) fail(EILSEQ);
    fill_row(row.data(), page, *img, len);
    if (datacmp(row_first(row.data()), row_last(row.data(), len), fld) > 0 ||
        (prev != 0 && datacmp(last.data(), row_first(row.data()), fld) > 0))
      ascending = false;
    std::memcpy(last.data(), row_last(row.data(), len), static_cast<size_t>(len));
    rows_insert(d.rows, rows_end(d.rows), row.data());
    prev = page;
    page = img->h.rightpage;
  }
  d.state = kBuilt;
  // A chain out of order (a damaged file) defeats the binary search; walks answer for it.
  if (!ascending) refuse(d);
}

// The key's directory, built on first use; null when walks serve the key.
KeyDir* dir_for(int rec, int fld) {
  if (g_reference) return nullptr;
  if (g_dirs.size() < g_dict.records.size()) g_dirs.resize(g_dict.records.size());
  KeyDir& d = g_dirs[static_cast<size_t>(rec)][field_entry(fld).keynum];
  if (d.state == kAbsent) build(d, rec, fld);
  return d.state == kBuilt && d.rows.count > 0 ? &d : nullptr;
}

// The directory only when it is already built (changes never build one: the next search
// builds it from the pages as they then are).
KeyDir* built_dir(int rec, int fld) {
  if (g_reference || g_dirs.size() <= static_cast<size_t>(rec)) return nullptr;
  KeyDir& d = g_dirs[static_cast<size_t>(rec)][field_entry(fld).keynum];
  return d.state == kBuilt ? &d : nullptr;
}

// Reads the page of row r through the cache and checks that it is what the row says;
// -1, and walks from now on, when it is not.
int page_of_row(KeyDir& d, int rec, int fld, const uint8_t* r) {
  const int len = fldlen_of(fld);
  const int i = getpage(rec, fld, row_page(r));
  if (hdr(i).keycount != row_count(r) ||
      std::memcmp(entry_value(i, 0), row_first(r), static_cast<size_t>(len)) != 0 ||
      std::memcmp(entry_value(i, hdr(i).keycount - 1), row_last(r, len), static_cast<size_t>(len)) != 0) {
    refuse(d);
    return -1;
  }
  return i;
}

}  // namespace

void set_reference_walks(bool on) {
  g_reference = on;
  caches_drop();
}

bool reference_walks() { return g_reference; }

void keydir_clear() { g_dirs.clear(); }

size_t keydir_bytes() {
  size_t n = g_dirs.capacity() * sizeof(g_dirs[0]);
  for (const auto& keys : g_dirs)
    for (const KeyDir& d : keys) n += rows_bytes(d.rows);
  return n;
}

void caches_drop() {
  keydir_clear();
  setidx_clear();
}

// The walk of findrecbykey, as it would run from the chain's first page: it passes every
// page whose first value is below v (j, the last of them), stops at j when v is at most
// j's last value or no page follows, and otherwise stops at the next page when its first
// value equals v, else at j (v lies between the two pages and is absent).
int keydir_find_page(int rec, int fld, const uint8_t* v) {
  KeyDir* d = dir_for(rec, fld);
  if (!d) return -1;
  const int len = fldlen_of(fld);
  RowList& rows = d->rows;
  const RowPos above = rows_first(rows, [&](const uint8_t* r) { return datacmp(row_first(r), v, fld) >= 0; });
  RowPos at = rows_begin();
  if (!rows_at_begin(above)) {
    at = rows_prev(rows, above);
    if (datacmp(v, row_last(row_at(rows, at), len), fld) > 0 && !rows_at_end(rows, above) &&
        datacmp(v, row_first(row_at(rows, above)), fld) == 0)
      at = above;
  }
  return page_of_row(*d, rec, fld, row_at(rows, at));
}

// The target of addkey's walk: the last page whose first value is at most v (the first
// page when there is none); when v is not below that page's last value and a page
// follows, v lies between the two, and goes to the left one unless it is full.
bool keydir_addkey(int rec, int fld, uint32_t addr, const uint8_t* v) {
  KeyDir* d = dir_for(rec, fld);
  if (!d) return false;
  const int len = fldlen_of(fld);
  RowList& rows = d->rows;
  const RowPos above = rows_first(rows, [&](const uint8_t* r) { return datacmp(row_first(r), v, fld) > 0; });
  RowPos at = rows_begin();
  if (!rows_at_begin(above)) {
    at = rows_prev(rows, above);
    const uint8_t* r = row_at(rows, at);
    if (datacmp(v, row_last(r, len), fld) >= 0 && !rows_at_end(rows, above) &&
        row_count(r) >= page_capacity(len + 4))
      at = above;
  }
  const int t = page_of_row(*d, rec, fld, row_at(rows, at));
  if (t < 0) return false;
  const int page = bpage[static_cast<size_t>(t)].pagenbr;
  const bool splits = page_is_full(t);
  insertkey(t, v, addr);
  // The target stays cached through the insert: it was used last, and an insert takes at
  // most two buffers from the back of the use order.
  if (peekmempage(rec, fld, page) != t) {
    refuse(*d);
    return true;
  }
  fill_row(row_at(rows, at), page, bpage[static_cast<size_t>(t)].image, len);
  if (splits) {
    const int right = hdr(t).rightpage;
    const int n = peekmempage(rec, fld, right);
    if (n < 0) {
      refuse(*d);
      return true;
    }
    std::vector<uint8_t> row(rows.stride);
    fill_row(row.data(), right, bpage[static_cast<size_t>(n)].image, len);
    rows_insert(rows, rows_next(rows, at), row.data());
  }
  return true;
}

void keydir_started(int rec, int fld, int i) {
  KeyDir* d = built_dir(rec, fld);
  if (!d) return;
  const int len = fldlen_of(fld);
  rows_reset(d->rows, static_cast<size_t>(4 + 2 * len));
  std::vector<uint8_t> row(d->rows.stride);
  fill_row(row.data(), bpage[static_cast<size_t>(i)].pagenbr, bpage[static_cast<size_t>(i)].image, len);
  rows_insert(d->rows, rows_end(d->rows), row.data());
}

void keydir_deleting(int rec, int fld, int i, int pos) {
  KeyDir* d = built_dir(rec, fld);
  if (!d) return;
  const int len = fldlen_of(fld);
  const int page = bpage[static_cast<size_t>(i)].pagenbr;
  const int kc = hdr(i).keycount;
  const uint8_t* w = entry_value(i, pos - 1);
  RowList& rows = d->rows;
  // The page lies among those whose last value is >= w; before it only pages ending in w.
  RowPos at = rows_first(rows, [&](const uint8_t* r) { return datacmp(row_last(r, len), w, fld) >= 0; });
  while (!rows_at_end(rows, at) && row_page(row_at(rows, at)) != page) {
    if (datacmp(row_first(row_at(rows, at)), w, fld) > 0) break;
    at = rows_next(rows, at);
  }
  if (rows_at_end(rows, at) || row_page(row_at(rows, at)) != page) {
    refuse(*d);
    return;
  }
  if (kc == 1) {
    rows_erase(rows, at);
    return;
  }
  uint8_t* r = row_at(rows, at);
  const uint16_t n = static_cast<uint16_t>(kc - 1);
  std::memcpy(r + 2, &n, 2);
  if (pos == 1) std::memcpy(r + 4, entry_value(i, 1), static_cast<size_t>(len));
  if (pos == kc) std::memcpy(r + 4 + len, entry_value(i, kc - 2), static_cast<size_t>(len));
}

}  // namespace kdb
