// The chunked row list of dbrows.h. A chunk splits in two when it passes kSplitRows and
// merges with its right neighbour when it falls below a quarter of kChunkRows and the two
// fit in one, so the chunks stay between a few and a few hundred rows.
#include "engine/dbrows.h"

#include <cstring>

namespace kdb {
namespace {

constexpr size_t kChunkRows = 256;
constexpr size_t kSplitRows = 2 * kChunkRows;

size_t rows_in(const RowList& l, size_t c) { return l.chunks[c].size() / l.stride; }

}  // namespace

void rows_reset(RowList& l, size_t stride) {
  l.stride = stride;
  l.count = 0;
  l.chunks.clear();
}

uint8_t* row_at(RowList& l, RowPos p) { return l.chunks[p.chunk].data() + p.row * l.stride; }

RowPos rows_next(const RowList& l, RowPos p) {
  if (p.row + 1 < rows_in(l, p.chunk)) return {p.chunk, p.row + 1};
  return {p.chunk + 1, 0};
}

RowPos rows_prev(const RowList& l, RowPos p) {
  if (p.row > 0) return {p.chunk, p.row - 1};
  return {p.chunk - 1, rows_in(l, p.chunk - 1) - 1};
}

RowPos rows_last(const RowList& l) {
  const size_t c = l.chunks.size() - 1;
  return {c, rows_in(l, c) - 1};
}

void rows_insert(RowList& l, RowPos p, const uint8_t* row) {
  if (l.chunks.empty()) l.chunks.emplace_back();
  if (rows_at_end(l, p)) p = {l.chunks.size() - 1, rows_in(l, l.chunks.size() - 1)};
  std::vector<uint8_t>& c = l.chunks[p.chunk];
  c.insert(c.begin() + static_cast<std::ptrdiff_t>(p.row * l.stride), row, row + l.stride);
  ++l.count;
  if (rows_in(l, p.chunk) > kSplitRows) {
    const auto half = static_cast<std::ptrdiff_t>(kChunkRows * l.stride);
    std::vector<uint8_t> upper(c.begin() + half, c.end());
    c.resize(static_cast<size_t>(half));
    c.shrink_to_fit();
    l.chunks.insert(l.chunks.begin() + static_cast<std::ptrdiff_t>(p.chunk) + 1, std::move(upper));
  }
}

void rows_erase(RowList& l, RowPos p) {
  std::vector<uint8_t>& c = l.chunks[p.chunk];
  const auto at = c.begin() + static_cast<std::ptrdiff_t>(p.row * l.stride);
  c.erase(at, at + static_cast<std::ptrdiff_t>(l.stride));
  --l.count;
  const auto ci = l.chunks.begin() + static_cast<std::ptrdiff_t>(p.chunk);
  if (c.empty()) {
    l.chunks.erase(ci);
    return;
  }
  if (p.chunk + 1 < l.chunks.size() && rows_in(l, p.chunk) < kChunkRows / 4 &&
      rows_in(l, p.chunk) + rows_in(l, p.chunk + 1) <= kChunkRows) {
    std::vector<uint8_t>& n = l.chunks[p.chunk + 1];
    c.insert(c.end(), n.begin(), n.end());
    l.chunks.erase(ci + 1);
  }
}

size_t rows_bytes(const RowList& l) {
  size_t n = l.chunks.capacity() * sizeof(std::vector<uint8_t>);
  for (const std::vector<uint8_t>& c : l.chunks) n += c.capacity();
  return n;
}

}  // namespace kdb
