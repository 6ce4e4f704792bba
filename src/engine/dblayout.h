// Every byte layout the KDB engine reads or writes: the dictionary file, page zero of the
// data and key files, the 512-byte key page, the data slot, the currency, and the engine's
// fixed limits. All integers on disk are little-endian whatever the host; every struct here
// has alignment 1 and its size checked, so it may overlay any byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bytes.h"

namespace kdb {

// ---- Limits --------------------------------------------------------------------------

inline constexpr int kPageBuffers = 16;        // key pages cached at once
inline constexpr int kMaxOpenFiles = 12;       // engine files open at once
inline constexpr int kGrowBlock = 2048;        // a data file grows by this many zero bytes
inline constexpr int kMaxSlot = 1024;          // largest data slot (one slot work buffer)
inline constexpr int kSlotBuffers = 4;         // slot work buffers 0..3
inline constexpr int kMaxKeys = 8;             // key fields per record type
inline constexpr int kMaxRecords = 256;        // record types per dictionary
inline constexpr int kPageSize = 512;          // key page on disk
inline constexpr int kPageHeader = 10;         // key page header
inline constexpr int kPageEntryBytes = kPageSize - kPageHeader;  // 502
inline constexpr int kPageZeroSize = 32;       // page zero of a data or key file
inline constexpr int kDictHeaderSize = 128;
inline constexpr int kNameLen = 32;            // recname, fldname (NUL-terminated)
inline constexpr int kPrefixLen = 24;          // fileprefix field (NUL-terminated)
inline constexpr int kMaxPrefixChars = 4;      // prefix + 4 digits + ".dat" fits 12 chars
inline constexpr int kFileNameLen = 12;        // filename field of page zero
inline constexpr int kSlotHeader = 6;          // dataoffset + nextfree
inline constexpr int kOwnerPtrSize = 8;        // firstmem, lastmem
inline constexpr int kMemberPtrSize = 12;      // ownerdba, prevmem, nextmem
inline constexpr int kCurrencySize = 36;

// Field type codes.
inline constexpr uint8_t kTypeChar = 0x01;
inline constexpr uint8_t kTypeInt16 = 0x02;
inline constexpr uint8_t kTypeInt = 0x04;
inline constexpr uint8_t kTypeLong = 0x08;
inline constexpr uint8_t kTypeFloat = 0x10;
inline constexpr uint8_t kTypeDouble = 0x20;
inline constexpr uint8_t kTypeUChar = 0x81;
inline constexpr uint8_t kTypeUInt16 = 0x82;
inline constexpr uint8_t kTypeUInt = 0x84;
inline constexpr uint8_t kTypeULong = 0x88;

inline constexpr uint16_t kFieldIsKey = 0x01;    // fldflags bit 0
inline constexpr uint16_t kSetSorted = 0x01;     // setflags bit 0
inline constexpr uint16_t kPageFull = 0x01;      // pageflags bit 0

// ---- Little-endian integers ----------------------------------------------------------
// The shared codec's byte-array fields, so a layout reads the same on any host and no
// access is ever misaligned.

using bytes::le16;
using bytes::le32;
using bytes::le64;

#pragma pack(push, 1)

// ---- Dictionary file -----------------------------------------------------------------
//
//   OFFSET          SIZE             DESCRIPTION
//      0              128            DictHeader
//    128       46 x nrecords         record table (DictRecord), sorted by recname (strcmp)
//    then       4 x nowners          owner list (DictOwner); absent when nowners is 0
//    then       8 x nmembers         member list (DictMember); absent when nmembers is 0
//    then      40 x nfields          field table (DictField)
//
// The file ends after the field table; the engine reads nothing beyond it.

// Dictionary header, 128 bytes.
//   OFFSET SIZE DESCRIPTION
//      0    96  reserved, not interpreted by the engine
//     96     2  nrecords: number of record types (1..256)
//     98     2  nowners: owner-list entries
//    100     2  nmembers: member-list entries
//    102     2  nfields: field-table entries
//    104    24  fileprefix: NUL-terminated prefix of data and key file names (<= 4 chars)
struct DictHeader {
  uint8_t reserved[96];
  le16 nrecords;
  le16 nowners;
  le16 nmembers;
  le16 nfields;
  char fileprefix[kPrefixLen];
};
static_assert(sizeof(DictHeader) == kDictHeaderSize);

// Record entry, 46 bytes; its index in the table is the record number.
//   OFFSET SIZE DESCRIPTION
//      0     2  firstowner: owner-list index of the first set this type is member of
//      2     2  ownercount: sets in which this type is the member
//      4     2  firstmember: member-list index of the first set this type owns
//      6     2  membercount: sets this type owns
//      8     2  firstfield: field-table index of the first field
//     10     2  fieldcount: number of fields
//     12     2  reclen: bytes of record data (sum of the fields' fldlen)
//     14    32  recname: NUL-terminated
struct DictRecord {
  le16 firstowner;
  le16 ownercount;
  le16 firstmember;
  le16 membercount;
  le16 firstfield;
  le16 fieldcount;
  le16 reclen;
  char recname[kNameLen];
};
static_assert(sizeof(DictRecord) == 46);

// Owner-list entry, 4 bytes: one per set in which a record type is the member; a record
// type's chain starts at firstowner and is walked for exactly ownercount entries. The
// position in the chain is the set's membership ordinal.
//   OFFSET SIZE DESCRIPTION
//      0     2  nextowner: next owner-list entry of the same record type
//      2     2  ownerrec: record number of the owning record type
struct DictOwner {
  le16 nextowner;
  le16 ownerrec;
};
static_assert(sizeof(DictOwner) == 4);

// Member-list entry, 8 bytes: one per set a record type owns; chain from firstmember,
// membercount entries. The position in the chain is the set's ownership ordinal.
//   OFFSET SIZE DESCRIPTION
//      0     2  nextmember: next member-list entry of the same record type
//      2     2  memberrec: record number of the member record type
//      4     2  sortfield: 0-based position of the sort field among the member's fields
//      6     2  setflags: bit 0 sorted on sortfield; clear: connection order
struct DictMember {
  le16 nextmember;
  le16 memberrec;
  le16 sortfield;
  le16 setflags;
};
static_assert(sizeof(DictMember) == 8);

// Field entry, 40 bytes; its index in the table is the field number.
//   OFFSET SIZE DESCRIPTION
//      0     1  fldtype: type code (kType*)
//      1     2  fldlen: bytes
//      3     2  reserved, not interpreted by the engine
//      5    32  fldname: NUL-terminated
//     37     2  keynum: 0..7 within the record type (key fields only)
//     39     1  fldflags: bit 0 the field is a key and is indexed
struct DictField {
  uint8_t fldtype;
  le16 fldlen;
  le16 reserved;
  char fldname[kNameLen];
  le16 keynum;
  uint8_t fldflags;
};
static_assert(sizeof(DictField) == 40);

// ---- Key file ------------------------------------------------------------------------
//
//   OFFSET                 SIZE  DESCRIPTION
//      0                    32   KeyPageZero
//   32 + (n-1) x 512       512   key page n (n >= 1); page number 0 means no page
//
// A key file may be shorter than its highest page: pages reach the file only when their
// cache buffer is written.

// Key file page zero, 32 bytes.
//   OFFSET SIZE DESCRIPTION
//      0    12  filename: the file's own name, NUL-padded (no NUL when exactly 12)
//     12     2  nextpage: next page number never used yet; 1 in a new file
//     14     2  freepage: first page of the released-page chain; 0 when none
//     16    16  keyroot[8]: first page of key k's chain; 0 while key k is empty
struct KeyPageZero {
  char filename[kFileNameLen];
  le16 nextpage;
  le16 freepage;
  le16 keyroot[kMaxKeys];
};
static_assert(sizeof(KeyPageZero) == kPageZeroSize);

// Key page header, the first 10 bytes of a 512-byte key page.
//   OFFSET SIZE DESCRIPTION
//      0     2  leftpage: neighbour with smaller keys; 0 for the first page
//      2     2  rightpage: neighbour with greater keys; 0 for the last page.
//               In a released page: the next released page.
//      4     2  keycount: entries in the page
//      6     2  entrysize: fldlen of the key + 4
//      8     2  pageflags: bit 0 the page is full (keycount == 502 / entrysize)
//     10   502  entries, then zero bytes
// Entry: record address (4 bytes) followed by the key value (fldlen bytes).
struct KeyPageHeader {
  le16 leftpage;
  le16 rightpage;
  le16 keycount;
  le16 entrysize;
  le16 pageflags;
};
static_assert(sizeof(KeyPageHeader) == kPageHeader);

struct KeyPage {
  KeyPageHeader h;
  uint8_t entries[kPageEntryBytes];
};
static_assert(sizeof(KeyPage) == kPageSize);

// Entries a page of this entry size holds; it is full when it holds that many.
constexpr int page_capacity(int entrysize) { return entrysize > 0 ? kPageEntryBytes / entrysize : 0; }
static_assert(page_capacity(13 + 4) == 29 && page_capacity(21 + 4) == 20 &&
              page_capacity(8 + 4) == 41);

// ---- Data file -----------------------------------------------------------------------
//
//   OFFSET                     SIZE      DESCRIPTION
//      0                        32       DataPageZero
//   32 + (n-1) x slotsize    slotsize    slot n (n >= 1, unsigned 32-bit); 0 = no record
//
// The file grows in blocks of 2048 zero bytes: its length is 32 + a multiple of 2048.

// Data file page zero, 32 bytes.
//   OFFSET SIZE DESCRIPTION
//      0    12  filename: as in the key file
//     12     4  nextslot: next slot never used yet; 1 in a new file
//     16     4  freeslot: first slot of the released-slot chain; 0 when none
//     20     2  slotsize: 6 + 12 x ownercount + 8 x membercount + reclen, fixed at creation
//     22    10  reserved, zero
struct DataPageZero {
  char filename[kFileNameLen];
  le32 nextslot;
  le32 freeslot;
  le16 slotsize;
  uint8_t reserved[10];
};
static_assert(sizeof(DataPageZero) == kPageZeroSize);

// Data slot, slotsize bytes (at most 1024).
//   OFFSET              SIZE               DESCRIPTION
//      0                  2                dataoffset: 6 + 8 x membercount + 12 x ownercount
//      2                  4                nextfree: next released slot; 0 in a live slot
//      6          8 x membercount          OwnerPointers, one per set owned (ownership ordinal)
//   then         12 x ownercount           MemberPointers, one per set joined (membership ordinal)
//   dataoffset        reclen               record data, fields in dictionary order
struct SlotHeader {
  le16 dataoffset;
  le32 nextfree;
};
static_assert(sizeof(SlotHeader) == kSlotHeader);

//   OFFSET SIZE DESCRIPTION
//      0     4  firstmem: address of the first member; 0 when the set is empty
//      4     4  lastmem: address of the last member
struct OwnerPointers {
  le32 firstmem;
  le32 lastmem;
};
static_assert(sizeof(OwnerPointers) == kOwnerPtrSize);

//   OFFSET SIZE DESCRIPTION
//      0     4  ownerdba: the owner's address; 0 when not connected
//      4     4  prevmem: previous member; 0 for the first
//      8     4  nextmem: next member; 0 for the last
struct MemberPointers {
  le32 ownerdba;
  le32 prevmem;
  le32 nextmem;
};
static_assert(sizeof(MemberPointers) == kMemberPtrSize);

// Offsets inside a slot, from the record type's set counts.
constexpr int slot_owner_ptr(int ordinal) { return kSlotHeader + kOwnerPtrSize * ordinal; }
constexpr int slot_member_ptr(int membercount, int ordinal) {
  return kSlotHeader + kOwnerPtrSize * membercount + kMemberPtrSize * ordinal;
}
constexpr int slot_data_offset(int membercount, int ownercount) {
  return kSlotHeader + kOwnerPtrSize * membercount + kMemberPtrSize * ownercount;
}
constexpr int slot_size(int membercount, int ownercount, int reclen) {
  return slot_data_offset(membercount, ownercount) + reclen;
}
static_assert(slot_size(1, 1, 158) == 184 && slot_size(1, 0, 83) == 97);

// ---- Journal -------------------------------------------------------------------------
//
// <fileprefix>.jnl beside the data and key files: the old bytes of everything the open
// transaction changes, so that a crash can be undone (design notes in dbjrnl.cpp).
//
//   OFFSET   SIZE          DESCRIPTION
//      0      48           JournalSegment, sequence 0
//     48    payload        its records
//   then      48           JournalSegment, sequence 1 (a later spill of the same transaction)
//   ...
// A segment whose header or payload fails its CRC, or that is cut short, ends the journal:
// it and everything after it are never applied. An empty file is no journal.

inline constexpr char kJournalMagic[8] = {'K', 'D', 'B', 'J', 'R', 'N', 'L', 0};
inline constexpr uint16_t kJournalVersion = 1;
inline constexpr uint32_t kJournalMaxRegion = 1u << 20;  // larger than any one transfer

// Segment header, 48 bytes.
//   OFFSET SIZE DESCRIPTION
//      0     8  magic "KDBJRNL\0"
//      8     2  version: 1
//     10     2  headersize: 48
//     12     4  nonce: the same in every segment of one transaction
//     16     4  sequence: 0, 1, 2 ... in file order
//     20     4  dictcrc: CRC-32 of the dictionary file the database was opened with
//     24     2  nrecords: record types of that dictionary
//     26     2  reserved, zero
//     28     4  count: records in the payload
//     32     4  payload: bytes of records after the header
//     36     4  payloadcrc: CRC-32 of those bytes
//     40     4  reserved, zero
//     44     4  headercrc: CRC-32 of bytes 0..43
struct JournalSegment {
  char magic[8];
  le16 version;
  le16 headersize;
  le32 nonce;
  le32 sequence;
  le32 dictcrc;
  le16 nrecords;
  le16 reserved1;
  le32 count;
  le32 payload;
  le32 payloadcrc;
  le32 reserved2;
  le32 headercrc;
};
static_assert(sizeof(JournalSegment) == 48);

inline constexpr uint8_t kJournalFile = 1;
inline constexpr uint8_t kJournalRegion = 2;

// File record, 16 bytes: a file the transaction changes, before its first change.
//   OFFSET SIZE DESCRIPTION
//      0     1  type: 1
//      1     1  kind: 0 key file, 1 data file
//      2     2  rec: record number
//      4     1  created: 1 when the transaction creates the file (rollback removes it)
//      5     3  reserved, zero
//      8     8  origlen: the file's length at the last commit point (rollback cuts it back)
struct JournalFileRec {
  uint8_t type;
  uint8_t kind;
  le16 rec;
  uint8_t created;
  uint8_t reserved[3];
  le64 origlen;
};
static_assert(sizeof(JournalFileRec) == 16);

// Region record, 16 bytes then len bytes: the old bytes of [offset, offset + len) of a
// file named by an earlier file record, all below its origlen.
//   OFFSET SIZE DESCRIPTION
//      0     1  type: 2
//      1     1  kind
//      2     2  rec
//      4     4  len: 1 .. kJournalMaxRegion
//      8     8  offset
//     16   len  the bytes as they were at the last commit point
struct JournalRegionRec {
  uint8_t type;
  uint8_t kind;
  le16 rec;
  le32 len;
  le64 offset;
};
static_assert(sizeof(JournalRegionRec) == 16);

// ---- Currency (in memory, handed to the application) ---------------------------------
//
//   OFFSET SIZE DESCRIPTION
//      0    32  keydba[8]: {page, slot} words: the key page and 1-based position of the
//               current record's entry in key k
//     32     4  datadba: address of the current record; 0 = none
// Two saved currencies stand for the same record when all 36 bytes are equal.
struct KeyDba {
  le16 page;
  le16 slot;
};
struct currency_index {
  KeyDba keydba[kMaxKeys];
  le32 datadba;
};
static_assert(sizeof(currency_index) == kCurrencySize);

// ---- Page cache buffer (in memory) ---------------------------------------------------
//
//   OFFSET SIZE DESCRIPTION
//      0     2  rec: record number whose key file the page belongs to
//      2     2  field: field number of the key
//      4     2  pagenbr: page number in the key file; 0 marks a free buffer
//      6   512  image: the page exactly as on disk
//    518     2  dirty: bit 0 the image differs from the disk
struct PageBuffer {
  le16 rec;
  le16 field;
  le16 pagenbr;
  KeyPage image;
  le16 dirty;
};
static_assert(sizeof(PageBuffer) == 520);

#pragma pack(pop)

}  // namespace kdb
