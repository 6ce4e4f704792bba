// An ordered list of fixed-size rows held in chunks of a few hundred rows, for the
// engine's in-memory directories. Inserting or removing a row moves at most one chunk's
// bytes; a monotone predicate is found by two binary searches, over the chunks and then
// inside one. Positions stay valid until the list next changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kdb {

struct RowPos {
  size_t chunk = 0;  // chunks.size() at the end
  size_t row = 0;    // row inside the chunk
};

struct RowList {
  size_t stride = 0;                         // bytes per row
  size_t count = 0;                          // rows in all chunks
  std::vector<std::vector<uint8_t>> chunks;  // none empty
};

void rows_reset(RowList& l, size_t stride);
inline RowPos rows_begin() { return {}; }
inline RowPos rows_end(const RowList& l) { return {l.chunks.size(), 0}; }
inline bool rows_at_end(const RowList& l, RowPos p) { return p.chunk >= l.chunks.size(); }
inline bool rows_at_begin(RowPos p) { return p.chunk == 0 && p.row == 0; }
uint8_t* row_at(RowList& l, RowPos p);
RowPos rows_next(const RowList& l, RowPos p);
RowPos rows_prev(const RowList& l, RowPos p);  // p is not the first row
RowPos rows_last(const RowList& l);            // the list is not empty
// Puts a copy of row before p (p may be the end); returns nothing, positions are stale.
void rows_insert(RowList& l, RowPos p, const uint8_t* row);
void rows_erase(RowList& l, RowPos p);
// Heap bytes the list holds.
size_t rows_bytes(const RowList& l);

// The first row for which pred holds, pred being false for a front part of the list and
// true for the rest; the end when it holds for none.
template <typename Pred>
RowPos rows_first(RowList& l, Pred pred) {
  size_t lo = 0, hi = l.chunks.size();
  while (lo < hi) {  // first chunk whose last row holds
    const size_t mid = lo + (hi - lo) / 2;
    const std::vector<uint8_t>& c = l.chunks[mid];
    if (pred(c.data() + c.size() - l.stride)) hi = mid; else lo = mid + 1;
  }
  if (lo == l.chunks.size()) return rows_end(l);
  const std::vector<uint8_t>& c = l.chunks[lo];
  size_t a = 0, b = c.size() / l.stride;
  while (a < b) {
    const size_t mid = a + (b - a) / 2;
    if (pred(c.data() + mid * l.stride)) b = mid; else a = mid + 1;
  }
  return {lo, a};
}

}  // namespace kdb
