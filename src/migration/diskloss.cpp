// The loss view (see diskloss.h). A diskette's extents are found through the rDiskMap key
// on the disk key, their files through the set's owner; each file's own extents then tell
// whether it lies wholly on the diskette and where else.
#include "migration/diskloss.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

#include "catalog/catalog.h"
#include "catalog/schema.h"
#include "engine/dbtalk.h"
#include "migration/currency.h"
#include "migration/layout.h"
#include "migration/planwin.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/prompts.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/winput.h"

namespace {

// No diskette holds more extents than this, nor a file; a longer chain is damage.
constexpr size_t kMaxChain = 1L << 20;

// Takes at most 7 characters, so a key that fills its field without a closing NUL is still read
// within bounds.
std::string key_of(const char* acDiskKey) { return std::string(acDiskKey, strnlen(acDiskKey, 7)); }

// The file bytes an extent carries: its length less the header and the closing 10 bytes.
long long data_of(const rDiskMapType& e, const rCatFileType& f, bool first) {
  // Both positions belong to the extent, hence the + 1, and the widening to 64 bits comes before
  // the subtraction so that no pair of positions can overflow. Positions 0 to 999 with a 100-byte
  // header carry 1000 - 100 - 10 = 890 bytes.
  const long long d = int64_t{e.lEndPos} - e.lStartPos + 1 - migdisk::TrackingHeaderSize(f, first) -
                      migdisk::kExtentOverhead;
  // An extent shorter than its own overhead counts as 0, so it cannot lower the file's sum.
  return std::max(d, 0LL);
}

std::string list(const std::vector<std::string>& keys) {
  std::string s;
  for (const std::string& k : keys) s += (s.empty() ? "" : ", ") + k;
  return s;
}

}  // namespace

// Works in two passes: the first walks the diskette's extents in key order and only notes their
// owners, the second visits each owner and walks its own extents. They cannot be merged as they
// stand, because both read into e, and the first walk tests e to see whether it is still on the
// diskette. On a failure *out may be partly filled.
int ReadDiskLoss(const char* acDiskKey, DiskLoss* out) {
  *out = DiskLoss{};
  char key[8] = {};
  std::memcpy(key, acDiskKey, strnlen(acDiskKey, 7));
  out->acDiskKey = key;
  // Restored by the destructors, in reverse order, on each return below, the early ones with an
  // engine error included.
  HeldCurrency disk("rCatDisk"), map("rDiskMap"), file("rCatFile");
  out->fRecorded = DbRecordFindByKey("rCatDisk", "acDiskKey", key) == kdb::kOk;

  // The files with an extent here, each once.
  std::vector<kdb::currency_index> owners;
  // Record addresses of the owners met so far: a file with three extents on this diskette comes up
  // three times in the walk but is listed once.
  std::set<uint32_t> seen;
  rDiskMapType e{};
  int r = DbRecordGetByKey("rDiskMap", "acDiskKey", &e, key);
  // Equal keys lie next to each other in key order, so the first different key ends the walk.
  for (size_t n = 0; r == kdb::kOk && strncasecmp(e.acDiskKey, key, 7) == 0 && n < kMaxChain; ++n) {
    rCatFileType owner{};
    int o = DbSetGetOwner("rCatFile", "rDiskMap", &owner);
    // An extent without an owner is passed over; other failures end the read.
    if (o != kdb::kOk && o != kdb::kNoOwner) return o;
    kdb::currency_index at{};
    if (o == kdb::kOk && (o = DbRecordGetCurrency("rCatFile", &at)) != kdb::kOk) return o;
    if (o == kdb::kOk && seen.insert(static_cast<uint32_t>(at.datadba)).second) owners.push_back(at);
    r = DbRecordGetNext("rDiskMap", "acDiskKey", &e);
  }
  // No such key, a neighbouring key or the end of the index just mean that there are no more
  // extents here.
  if (r != kdb::kOk && r != kdb::kNotFound && r != kdb::kNeighbour && r != kdb::kEnd) return r;

  for (const kdb::currency_index& at : owners) {
    rCatFileType f{};
    // Makes the file current again, which the set walk below needs to find this file's extents.
    if ((r = DbRecordUpdCurrency("rCatFile", &at)) != kdb::kOk) return r;
    if ((r = DbRecordGetCurrent("rCatFile", &f)) != kdb::kOk) return r;
    LossFile lf{std::string(FieldText(f.acFileName)), std::string(FieldText(f.acOrgPath)) + std::string(FieldText(f.acFileName)),
                std::max<long long>(f.lFileSize, 0), 0, {}, at};
    int s = DbSetGetFirst("rCatFile", "rDiskMap", &e);
    for (size_t n = 0; s == kdb::kOk && n < kMaxChain; ++n) {
      const std::string k = key_of(e.acDiskKey);
      // n counts all the file's extents, not just those here, since only the file's very first one
      // has the first header. If that one lies on 001-002, the file's piece on 001-003 is measured
      // with the later header.
      if (strncasecmp(k.c_str(), key, 7) == 0) lf.lBytesHere += data_of(e, f, n == 0);
      else if (std::find(lf.also.begin(), lf.also.end(), k) == lf.also.end()) lf.also.push_back(k);
      s = DbSetGetNext("rCatFile", "rDiskMap", &e);
    }
    if (s != kdb::kOk && s != kdb::kNotFound && s != kdb::kEnd) return s;
    out->files.push_back(std::move(lf));
  }
  // Ignores case; files of the same name from different directories keep the order in which the
  // walk found them.
  std::stable_sort(out->files.begin(), out->files.end(),
                   [](const LossFile& a, const LossFile& b) { return strcasecmp(a.name.c_str(), b.name.c_str()) < 0; });
  return kdb::kOk;
}

// Adds up two different amounts: the bytes lying here, and the full size of each file touched,
// because a file missing one piece cannot be restored. A 5,000-byte file with 2,000 bytes here
// adds 2,000 to the heading and 5,000 to the cost.
std::vector<std::string> DiskLossLines(const DiskLoss& loss) {
  std::vector<std::string> out;
  const std::string& k = loss.acDiskKey;
  if (loss.files.empty()) {
    out.push_back(" Disk " + k + (loss.fRecorded ? " holds no file: its loss costs nothing." : " is not in the catalog."));
    return out;
  }
  long long here = 0, cost = 0, whole = 0;
  for (const LossFile& f : loss.files) {
    here += f.lBytesHere;
    cost += f.lSize;
    if (f.also.empty()) ++whole;
  }
  out.push_back(" Disk " + k + " holds " + GroupedNumber(here) + " bytes of " + std::to_string(loss.files.size()) +
                (loss.files.size() == 1 ? " file" : " files") + ":");
  for (const LossFile& f : loss.files) {
    std::string name = "   " + f.name;
    // Pads to column 17, or by one blank if the name reaches that far: a 12-character name makes
    // 15 with its indent and gets two blanks.
    name.resize(std::max<size_t>(name.size() + 1, 17), ' ');
    if (f.also.empty())
      out.push_back(name + GroupedNumber(f.lBytesHere) + " bytes, wholly on it");
    else
      out.push_back(name + GroupedNumber(f.lBytesHere) + " of " + GroupedNumber(f.lSize) +
                    " bytes, partly on it (also on " + list(f.also) + ")");
  }
  out.push_back("");
  out.push_back(" Without it " + std::to_string(loss.files.size()) + (loss.files.size() == 1 ? " file" : " files") +
                " could not be restored: " + GroupedNumber(cost) + " bytes (" + std::to_string(whole) +
                " wholly on it).");
  return out;
}

// On a failure *lines keeps what it held.
int DiskLossReport(const char* acDiskKey, std::vector<std::string>* lines) {
  DiskLoss loss;
  const int r = ReadDiskLoss(acDiskKey, &loss);
  if (r == kdb::kOk) *lines = DiskLossLines(loss);
  return r;
}

// *out is written only after a successful read, whichever key closed the view. The result is 1
// only if tagging was really offered, so an empty diskette gives 0 even when the caller asked for
// the offer.
char ShowDiskLoss(unsigned iDiskNum, char fOfferTagging, DiskLoss* out) {
  char key[8];
  MakeCatKey(rCatalog.acCatNum, iDiskNum, key);
  DiskLoss loss;
  KDB_errno = ReadDiskLoss(key, &loss);
  if (KDB_errno != kdb::kOk) {
    ReportKDBError();
    return 0;
  }
  std::vector<std::string> lines = DiskLossLines(loss);
  const bool offer = fOfferTagging && !loss.files.empty();
  const char r = ShowPlanLines("What disk " + loss.acDiskKey + " holds", offer ? "Enter tags these files, Esc leaves" : "Esc to close",
                               lines, fOfferTagging ? help::MigratedFiles : help::CatalogDiskMap);
  // Moved last, since the title and the lines above are made from loss.
  if (out != nullptr) *out = std::move(loss);
  return offer && r ? 1 : 0;
}

// The character is in the low byte of the key code, and either case counts. The result is 1 even
// if the view failed, as the key has been used up.
char MapLossKey(unsigned uKey, unsigned iDiskNum) {
  const unsigned ch = uKey & 0xFF;
  if (ch != 'L' && ch != 'l') return 0;
  ShowDiskLoss(iDiskNum, 0);
  return 1;
}

// The prompt runs even when its window cannot be opened; only the frame and the closing are left
// out.
unsigned AskDiskNumber(unsigned uPreset, const char* acFormat, unsigned uLeast) {
  const bool shown = wCopen(37, 5, BT_SINGLE, 0x1E, 0x13) != 0;
  if (shown) {
    AddShadow();
    wputs("\n");
  }
  // Room for three digits and the NUL, so a preset above 999 is cut to 999.
  char acDisk[4];
  std::snprintf(acDisk, sizeof acDisk, "%u", std::min(uPreset, 999u));
  const int r = winputsf(acDisk, acFormat);
  if (shown) wclose();
  if (r == W_ESCPRESS) return 0;
  // Characters other than digits are skipped, so blanks around the number do no harm.
  unsigned n = 0;
  for (char c : std::string_view(acDisk))
    if (c >= '0' && c <= '9') n = n * 10 + static_cast<unsigned>(c - '0');
  // An entry without digits gives 0, raised to uLeast. With uLeast 0 the caller cannot tell it
  // from Esc; with uLeast 1 a 0 can only mean Esc.
  return std::max(n, uLeast);
}
