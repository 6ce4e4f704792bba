// The 16-buffer key page cache and page allocation. Notes on the design:
//  1. pagearray always holds each buffer index 0..15 exactly once, most recently used
//     first; the last place is the next buffer reused. Only the four functions
//     searchmempages, getmempagenbr, updmempagenbr and delmempagenbr change it.
//  2. A buffer is free when its pagenbr is 0, clean when its dirty word is 0, dirty
//     otherwise (predicates below). A free buffer is never dirty.
//  3. A dirty image reaches the disk only when it is flushed (DbFlush, DbClose), when its
//     buffer is reused, when its file is closed to free a handle, or when its page is
//     released (written at once by the key deletion).
//  4. A page read from disk for a key is checked before any use: its number below
//     nextpage, 1 <= keycount <= 502 / entrysize, entrysize = fldlen + 4, the full bit
//     exactly when keycount reaches capacity, links below nextpage. Damage fails the call
//     with EILSEQ and leaves the buffer free, so no later call trusts it.
//  5. Every step from a page to its neighbour checks that the neighbour links back
//     (neighbourpage), and the chain's first page has no left neighbour. A walk from the
//     first page therefore can never come round to a page it has passed, even when the
//     caller steps one entry per call and no budget spans the walk.
#include <cerrno>
#include <cstring>

#include "engine/dbint.h"

namespace kdb {
namespace {

bool buffer_is_free(int i) { return bpage[static_cast<size_t>(i)].pagenbr == 0; }
bool buffer_is_dirty(int i) { return (bpage[static_cast<size_t>(i)].dirty & 1) != 0; }

off_t page_offset(int page) { return kPageZeroSize + static_cast<off_t>(page - 1) * kPageSize; }

void check_page_number(int rec, int page) {
  if (page < 1 || page >= bkeyfile[static_cast<size_t>(rec)].nextpage) fail(EILSEQ);
}

bool page_sound(int i, int rec, int fld) {
  return image_sound(bpage[static_cast<size_t>(i)].image, bpage[static_cast<size_t>(i)].pagenbr, rec, fld);
}

void clear_buffer(int i) { std::memset(&bpage[static_cast<size_t>(i)], 0, sizeof(PageBuffer)); }

}  // namespace

bool image_sound(const KeyPage& img, int page, int rec, int fld) {
  const KeyPageHeader& h = img.h;
  const unsigned next = bkeyfile[static_cast<size_t>(rec)].nextpage;
  const int esize = field_entry(fld).fldlen + 4;
  const int cap = page_capacity(esize);
  if (h.entrysize != esize || h.keycount < 1 || h.keycount > cap) return false;
  if (((h.pageflags & kPageFull) != 0) != (h.keycount == cap)) return false;
  if (h.leftpage >= next || h.rightpage >= next) return false;
  return h.leftpage != page && h.rightpage != page;
}

int searchmempages(int rec, int fld, int page) {
  for (int i = 0; i < kPageBuffers; ++i) {
    const PageBuffer& b = bpage[static_cast<size_t>(i)];
    if (buffer_is_free(i) || b.rec != rec || b.field != fld) continue;
    if (page == 0 || b.pagenbr == page) {
      updmempagenbr(i);
      return i;
    }
  }
  return -1;
}

int getmempagenbr() {
  const int i = pagearray[kPageBuffers - 1];
  for (int p = kPageBuffers - 1; p > 0; --p) pagearray[static_cast<size_t>(p)] = pagearray[static_cast<size_t>(p - 1)];
  pagearray[0] = static_cast<uint8_t>(i);
  if (buffer_is_dirty(i)) putdiskpage(i);
  clear_buffer(i);
  return i;
}

void updmempagenbr(int i) {
  int p = 0;
  while (p < kPageBuffers && pagearray[static_cast<size_t>(p)] != i) ++p;
  for (; p > 0; --p) pagearray[static_cast<size_t>(p)] = pagearray[static_cast<size_t>(p - 1)];
  pagearray[0] = static_cast<uint8_t>(i);
}

void delmempagenbr(int i) {
  int p = 0;
  while (p < kPageBuffers && pagearray[static_cast<size_t>(p)] != i) ++p;
  for (; p + 1 < kPageBuffers; ++p) pagearray[static_cast<size_t>(p)] = pagearray[static_cast<size_t>(p + 1)];
  pagearray[kPageBuffers - 1] = static_cast<uint8_t>(i);
}

void getdiskpage(int i, int rec, int fld, int page) {
  PageBuffer& b = bpage[static_cast<size_t>(i)];
  if (file_read(kKeyFile, rec, &b.image, kPageSize, page_offset(page)) != kPageSize) fail(EIO);
  b.rec = static_cast<uint16_t>(rec);
  b.field = static_cast<uint16_t>(fld);
  b.pagenbr = static_cast<uint16_t>(page);
}

void putdiskpage(int i) {
  const PageBuffer& b = bpage[static_cast<size_t>(i)];
  file_write(kKeyFile, b.rec, &b.image, kPageSize, page_offset(b.pagenbr));
}

int getpage(int rec, int fld, int page) {
  int i = searchmempages(rec, fld, page);
  if (i >= 0) return i;
  check_page_number(rec, page);
  i = getmempagenbr();
  getdiskpage(i, rec, fld, page);
  if (!page_sound(i, rec, fld)) {
    clear_buffer(i);
    delmempagenbr(i);
    fail(EILSEQ);
  }
  return i;
}

int getpage_if_sound(int rec, int fld, int page) {
  int i = searchmempages(rec, fld, page);
  if (i >= 0) return i;
  if (page < 1 || page >= bkeyfile[static_cast<size_t>(rec)].nextpage) return -1;
  i = getmempagenbr();
  getdiskpage(i, rec, fld, page);
  if (!page_sound(i, rec, fld)) {
    clear_buffer(i);
    delmempagenbr(i);
    return -1;
  }
  return i;
}

int neighbourpage(int rec, int fld, int i, bool right) {
  const int from = bpage[static_cast<size_t>(i)].pagenbr;
  const int n = getpage(rec, fld, right ? hdr(i).rightpage : hdr(i).leftpage);
  if ((right ? hdr(n).leftpage : hdr(n).rightpage) != from) fail(EILSEQ);
  return n;
}

void readrawpage(int rec, int page, KeyPage& out) {
  check_page_number(rec, page);
  if (file_read(kKeyFile, rec, &out, kPageSize, page_offset(page)) != kPageSize) fail(EIO);
}

void flushpageswithhandle(int h) {
  for (int i = 0; i < kPageBuffers; ++i) {
    if (buffer_is_free(i)) continue;
    if (bkeyhandle[bpage[static_cast<size_t>(i)].rec].handle != h) continue;
    if (buffer_is_dirty(i)) putdiskpage(i);
    clear_buffer(i);
    delmempagenbr(i);
  }
}

void dbflushpages() {
  for (int i = 0; i < kPageBuffers; ++i)
    if (buffer_is_dirty(i)) {
      putdiskpage(i);
      bpage[static_cast<size_t>(i)].dirty = 0;
    }
}

// Released pages are reused last-released first; the released chain was proved finite and
// in range when the file was opened, and every page put on it since is this engine's own.
int getdiskpagenbr(int rec) {
  KeyPageZero& pz = bkeyfile[static_cast<size_t>(rec)];
  if (pz.freepage != 0) {
    const int page = pz.freepage;
    check_page_number(rec, page);
    const int i = getmempagenbr();
    getdiskpage(i, rec, 0, page);
    const int next = hdr(i).rightpage;
    clear_buffer(i);  // free again: the page is about to be rebuilt in another buffer
    delmempagenbr(i);
    if (next >= pz.nextpage || next == page) fail(EILSEQ);
    pz.freepage = static_cast<uint16_t>(next);
    return page;
  }
  if (pz.nextpage == 0xFFFF) fail(EFBIG);  // page numbers are 16-bit
  const int page = pz.nextpage;
  pz.nextpage = static_cast<uint16_t>(page + 1);
  return page;
}

}  // namespace kdb
