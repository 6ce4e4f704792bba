// First-fit placement over the disk space map held as plain data: which free extent an
// extent of a file goes into, how long it is, and what the map keeps afterwards. The
// writer sizes its extents with CutExtent, the space map's search picks with FirstUsable
// and its cut keeps what Remainder says, and the fill plan runs the same functions over a
// copy of the map, so the plan lays the files out extent by extent as a run would.
// Nothing here reads the catalog or a disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace place {

struct FreeExtent {
  int32_t lOffset;
  int32_t lLength;
};

// One diskette of the catalog: its number, size and free extents in offset order.
struct DiskFree {
  int iDiskNum;
  int32_t lDiskSize;
  std::vector<FreeExtent> free;
};

// The catalog's diskettes in key order: the order first fit tries them.
using SpaceMap = std::vector<DiskFree>;

// The first free extent handed out (at least 1000 bytes), -1 when there is none.
int FirstUsable(std::span<const FreeExtent> free);

// An extent cut from the front of a free extent: its length and the file bytes it
// carries. When the data fits but its 10 closing bytes do not, the extent stops 50 bytes
// short and the last data goes on to the next extent (fStub).
struct ExtentCut {
  int32_t lLength;
  int64_t lData;
  bool fStub;
};
ExtentCut CutExtent(int64_t lRemaining, int iHeader, int32_t lSpaceAvail);

// What stays of a free extent once lTaken bytes are taken from its front; lLength 0 when
// so little is left that it leaves the map.
FreeExtent Remainder(FreeExtent from, int64_t lTaken);

// ---- The fill plan: every tagged file placed in turn, as a run would place them ----

struct FillFile {
  std::string name;   // DOS path, for the lines
  int64_t lSize;      // -1: it cannot be read, the run would fail on it
  int iFirstHeader;   // tracking header of its first extent
  int iLaterHeader;   // ... of every later one
};

struct PlannedExtent {
  int iDiskNum;
  bool fNewDisk;  // on a blank diskette the run adds
  int32_t lStartPos, lEndPos;
  int64_t lData;
};

// NoBlankDisk: a blank diskette would be needed and none can join (999 disks, or blank
// diskettes too small to prepare).
enum class FileOutcome { Placed, Empty, Unreadable, TooLarge, TooManyExtents, NoBlankDisk };

struct PlannedFile {
  std::string name;
  int64_t lSize;
  FileOutcome outcome;
  std::vector<PlannedExtent> extents;  // those the run would keep (none unless Placed)
};

struct FillPlan {
  std::vector<PlannedFile> files;
  SpaceMap before;             // the existing diskettes as the plan found them
  SpaceMap after;              // ... and the map the run would leave, blank diskettes added
  std::vector<int> blankDisks; // numbers of the blank diskettes the run would ask for
  int32_t lMediumSize = 0;     // what each blank diskette was taken to hold
};

// The run's layout of the files, in order, over the map with uNumOfDisks diskettes and
// blank diskettes of lMediumSize bytes. A file the run would give up (too many extents, no
// blank diskette) gives its space back as the run does; the diskettes added for it stay.
FillPlan PlanFill(const SpaceMap& map, std::span<const FillFile> files, unsigned uNumOfDisks,
                  int32_t lMediumSize);

// Gives an extent back to its diskette's free extents and merges touching ones, as the
// space map does when a write is undone.
void GiveBack(SpaceMap& map, int iDiskNum, int32_t lStartPos, int32_t lEndPos);

}  // namespace place
