// The DOS tag list and its totals. The totals only ever move by what an entry brought in
// (its size as tagged), so removals can never take them below zero even when the file
// changed or vanished since it was tagged.
#include "dosfiles/dostags.h"

#include <fcntl.h>

#include <algorithm>
#include <climits>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/dos/dos.h"

// Keeps the tagged files as a singly linked list, together with byte totals that move with each
// toggle. AddDosFileToList unlinks a path already present or appends a new one, and ClearDOSTags
// empties the list; both end by calling pfnDosTagsChanged, once list and totals agree.
// GetDiskUsedFreeStats sets iUnitSize, which the cluster total depends on, so after the unit or
// drive changes lActualBytesInUse has to be recomputed through SumDriveTaggedFiles.
rDosFilesList* pBeginDosFiles = nullptr;
char fFilesTagged = 0;
int iNumOfFilesTagged = 0;
unsigned long lTaggedBytes = 0;
char fTaggingForCompress = 0;
unsigned long lDriveTaggedBytes = 0;
unsigned long lActualBytesInUse = 0;
unsigned long lDiskTotalSpace = 0, lDiskUsedSpace = 0, lDiskFreeSpace = 0;
unsigned iUnitSize = 0;
unsigned long lDirSize = 0;
int iCurDrive = 0;
void (*pfnDosTagsChanged)(int) = nullptr;

namespace {

constexpr char kTagMark = 0x10;

// Stops at 0 because an unsigned difference would wrap: taking 300 from 100 gives 0, not a huge
// number.
unsigned long less(unsigned long total, unsigned long by) { return total > by ? total - by : 0; }

// The drive totals count the current drive's entries only.
bool on_current_drive(const rDosFilesList* e) {
  // With iCurDrive 3, '@' + 3 is 'C'; while no drive is set, each entry counts.
  return iCurDrive == 0 ||
         std::toupper(static_cast<unsigned char>(e->acPathFilename[0])) == '@' + iCurDrive;
}

void changed(int cleared) {
  if (pfnDosTagsChanged) pfnDosTagsChanged(cleared);
}

bool same_path_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
      return false;
  // True only when both strings ended together, so a path never matches a longer one it begins.
  return *a == *b;
}

}  // namespace

// With 4096-byte clusters, 5000 becomes 8192 and an empty file still counts 4096.
unsigned long UnitRoundedSize(unsigned long size) {
  unsigned long unit = iUnitSize;
  return unit ? size / unit * unit + unit : size;
}

int AddDosFileToList(const char* searchpath, char* filename) {
  const char* name = filename[0] ? filename + 1 : filename;
  size_t dirlen = std::strlen(searchpath);
  size_t namelen = std::strcspn(name, " ");
  // The >= keeps a byte for the terminator, so at most 79 characters fit.
  if (std::strchr(searchpath, ' ') || dirlen + namelen >= sizeof rDosFilesList::acPathFilename)
    return kTagRefused;
  char path[sizeof rDosFilesList::acPathFilename];
  std::memcpy(path, searchpath, dirlen);
  std::memcpy(path + dirlen, name, namelen);
  path[dirlen + namelen] = '\0';

  // link addresses the pointer that leads to an entry, so removing the head and appending at the
  // tail need no special case.
  rDosFilesList** link = &pBeginDosFiles;
  while (*link && !same_path_nocase((*link)->acPathFilename, path)) link = &(*link)->pNxtFilename;
  if (rDosFilesList* found = *link) {
    --iNumOfFilesTagged;
    lTaggedBytes = less(lTaggedBytes, found->lFileSize);
    if (on_current_drive(found)) {
      lDriveTaggedBytes = less(lDriveTaggedBytes, found->lFileSize);
      lActualBytesInUse = less(lActualBytesInUse, UnitRoundedSize(found->lFileSize));
    }
    *link = found->pNxtFilename;
    delete found;
    filename[0] = ' ';
    // An emptied list zeroes the totals outright, dropping any remainder left by a changed cluster
    // size; compress tagging stays as it was.
    if (!pBeginDosFiles) {
      fFilesTagged = 0;
      iNumOfFilesTagged = 0;
      lTaggedBytes = lDriveTaggedBytes = lActualBytesInUse = 0;
    }
  } else {
    rDosFilesList* e = new (std::nothrow) rDosFilesList{};
    // Nothing has been altered yet: list, totals and tag column stand as before.
    if (!e) return kTagNoMemory;
    std::memcpy(e->acPathFilename, path, dirlen + namelen + 1);
    e->fInCompressList = fTaggingForCompress ? 1 : 0;
    long size = FileSize(path);
    e->lFileSize = size > 0 ? static_cast<unsigned long>(size) : 0;
    *link = e;
    filename[0] = kTagMark;
    fFilesTagged = 1;
    ++iNumOfFilesTagged;
    lTaggedBytes += e->lFileSize;
    if (on_current_drive(e)) {
      lDriveTaggedBytes += e->lFileSize;
      lActualBytesInUse += UnitRoundedSize(e->lFileSize);
    }
  }
  changed(0);
  return kTagDone;
}

// Case must match exactly here, unlike in the toggle; the length test rejects mere prefixes.
char DosFileInTagList(const char* pPathFilename) {
  size_t n = std::strcspn(pPathFilename, " ");
  for (const rDosFilesList* e = pBeginDosFiles; e; e = e->pNxtFilename)
    if (std::strlen(e->acPathFilename) == n && std::memcmp(e->acPathFilename, pPathFilename, n) == 0)
      return 1;
  return 0;
}

// Only lActualBytesInUse is stored; the caller must keep the returned sum itself if
// lDriveTaggedBytes is to follow.
unsigned long SumDriveTaggedFiles(int iDrvId) {
  unsigned long sum = 0;
  lActualBytesInUse = 0;
  for (const rDosFilesList* e = pBeginDosFiles; e; e = e->pNxtFilename) {
    if (iDrvId != 0 && e->acPathFilename[0] != iDrvId) continue;
    sum += e->lFileSize;
    lActualBytesInUse += UnitRoundedSize(e->lFileSize);
  }
  return sum;
}

void ClearDOSTags() {
  while (rDosFilesList* e = pBeginDosFiles) {
    pBeginDosFiles = e->pNxtFilename;
    delete e;
  }
  iNumOfFilesTagged = 0;
  lTaggedBytes = lDriveTaggedBytes = lActualBytesInUse = 0;
  fFilesTagged = 0;
  fTaggingForCompress = 0;
  changed(1);
}

void GetDiskUsedFreeStats(int iDrvId) {
  // The figures before any cap: used space is total less free only while neither was cut
  // to a 32-bit field (a large disk would show nothing used). The screen caps each figure
  // to its field when it shows it.
  dos::DiskSpace s{};
  // A failed query zeroes the whole struct, so iUnitSize becomes 0 and UnitRoundedSize returns
  // sizes unrounded.
  if (dos::diskspace(iDrvId, &s) != 0) s = dos::DiskSpace{};
  auto fit = [](unsigned long long v) {
    return static_cast<unsigned long>(std::min<unsigned long long>(v, ULONG_MAX));
  };
  lDiskFreeSpace = fit(s.avail);
  lDiskTotalSpace = fit(s.total);
  // The min keeps the subtraction from wrapping should avail exceed total.
  lDiskUsedSpace = fit(s.total - std::min(s.avail, s.total));
  iUnitSize = s.cluster;
}

long FileSize(const char* pPathFilename) {
  char name[dos::kMaxPath + 2];
  size_t n = std::strcspn(pPathFilename, " ");
  // An overlong name is turned down, since a cut one could measure another file.
  if (n >= sizeof name) return 0;
  std::memcpy(name, pPathFilename, n);
  name[n] = '\0';
  int h = dos::open(name, O_RDONLY);
  if (h < 0) return 0;
  long len = dos::filelength(h);
  dos::close(h);
  return len > 0 ? len : 0;
}
