// What a diskette holds and what its loss would cost: every file with bytes on it, wholly
// or partly (and where else it lies), and the files that could not be restored without it.
// ReadDiskLoss and DiskLossLines read the catalog only and draw nothing, so a command-line
// verb can print the same lines the screens show.
#pragma once

#include <string>
#include <vector>

#include "engine/dblayout.h"

struct LossFile {
  std::string name;        // acFileName
  std::string path;        // acOrgPath and the name
  long long lSize;         // the file's size
  long long lBytesHere;    // its bytes on the diskette
  std::vector<std::string> also;  // the other diskettes holding its bytes, in data order
  kdb::currency_index rCurrency;  // leads back to the file (its record address)
};

struct DiskLoss {
  std::string acDiskKey;   // "001-003"
  bool fRecorded = false;  // the catalog has a record of the diskette
  std::vector<LossFile> files;  // by name
};

// Reads what diskette acDiskKey holds. Puts back every currency it moves. 0, or the
// engine result that stopped it.
int ReadDiskLoss(const char* acDiskKey, DiskLoss* out);
// The view's lines: a heading, one line a file ("wholly on it" or "partly on it (also on
// 001-002, 001-004)", with its bytes there), and the cost of the loss last.
std::vector<std::string> DiskLossLines(const DiskLoss& loss);
// Both at once, for the command line: 0 with the lines, or the engine result.
int DiskLossReport(const char* acDiskKey, std::vector<std::string>* lines);

// Shows the loss view of disk iDiskNum of the current catalog. With fOfferTagging the
// view says that Enter tags its files, and 1 means the user pressed it (*out then holds
// them); 0 otherwise, or after a failure that was shown.
char ShowDiskLoss(unsigned iDiskNum, char fOfferTagging, DiskLoss* out = nullptr);
// On a page of the catalog map: the key L shows the loss view of the diskette of the page's
// last line. 1 when uKey was that key.
char MapLossKey(unsigned uKey, unsigned iDiskNum);
// Asks for a disk number of the current catalog in the input form acFormat, preset to
// uPreset: 0 after Esc, else the number typed and at least uLeast.
unsigned AskDiskNumber(unsigned uPreset, const char* acFormat = "'         Disk number:'###",
                       unsigned uLeast = 0);
