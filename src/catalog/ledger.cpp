// The volume ledger (ledger.h). Its bytes come from outside: every field is checked on the
// way in, a wrong line is named and left out, and the file is read without following a
// link or waiting on anything but a regular file.
#include "catalog/ledger.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/dosdate.h"
#include "platform/hostio.h"
#include "shell/globals.h"
#include "shell/prompts.h"

namespace {

// 999 lines of at most about 80 bytes, with room for comments.
constexpr size_t kMaxLedgerBytes = 1 << 20;
// These words are the file format. The match is exact, case included, and FormatLedger writes a
// verdict without checking it, so an entry with any other word is written but left out at the next
// read. "damaged" must stay, as LedgerNoteCrcFailure stores it.
constexpr const char* kVerdicts[] = {"sound", "damaged", "unreadable", "missing"};

// Accepts plain decimal digits up to max. from_chars takes no sign or leading blank for an
// unsigned type, and the end test refuses "12x". Over max, *out is already written, so use it only
// on true.
bool number(const std::string& s, unsigned long long max, unsigned long long* out) {
  if (s.empty() || s.size() > 20) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size() && *out <= max;
}

// "YYYY-MM-DD" and "HH:MM:SS" into packed values; "-" and "-" are none.
bool when(const std::string& d, const std::string& t, unsigned* date, unsigned* time) {
  if (d == "-" && t == "-") {
    *date = *time = 0;
    return true;
  }
  int y = 0, mo = 0, dd = 0, h = 0, mi = 0, s = 0;
  char c1 = 0, c2 = 0;
  if (d.size() != 10 || t.size() != 8) return false;
  // The trailing %c catches leftovers: a clean field converts three items, while one more
  // character makes it four and is refused.
  if (std::sscanf(d.c_str(), "%4d-%2d-%2d%c", &y, &mo, &dd, &c1) != 3) return false;
  if (std::sscanf(t.c_str(), "%2d:%2d:%2d%c", &h, &mi, &s, &c2) != 3) return false;
  if (y < dosdate::kFirstYear || y > dosdate::kLastYear || mo < 1 || mo > 12 || dd < 1 || dd > 31 || h > 23 ||
      mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
    return false;
  *date = dosdate::pack_date(y, mo, dd);
  *time = dosdate::pack_time(h, mi, s);
  return true;
}

std::string when_text(unsigned date, unsigned time) {
  // Two dashes, not one, so that the line still splits into eight fields and when() reads them
  // back as 0 and 0.
  if (date == 0) return "- -";
  char s[32];
  std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", dosdate::year(date), dosdate::month(date),
                dosdate::day(date), dosdate::hour(time), dosdate::minute(time), dosdate::second(time));
  return s;
}

// One line into e: empty when it is sound, else what is wrong with it.
std::string parse_line(const std::string& line, LedgerEntry* e) {
  std::istringstream in(line);
  std::vector<std::string> f;
  // Stops after nine words, which is enough to tell a line that is too long.
  for (std::string w; in >> w && f.size() <= 8;) f.push_back(w);
  if (f.size() != 8) return "eight fields expected";
  unsigned long long v = 0;
  // The fields are stored as they pass, so after an error e is half filled and must be dropped, as
  // ParseLedger does.
  if (!number(f[0], 999, &v) || v == 0) return "no disk number 1-999";
  e->disk = static_cast<unsigned>(v);
  if (std::none_of(std::begin(kVerdicts), std::end(kVerdicts), [&](const char* w) { return f[1] == w; }))
    return "unknown verdict";
  e->verdict = f[1];
  if (!number(f[2], 65535, &v)) return "bad file count out of range";
  e->bad_files = static_cast<unsigned>(v);
  if (!number(f[3], 0x7FFFFFFFull, &e->bytes)) return "byte count out of range";
  if (!when(f[4], f[5], &e->date, &e->time)) return "no date and time of the check";
  if (!when(f[6], f[7], &e->crc_date, &e->crc_time)) return "no date and time of the CRC failure";
  return "";
}

// Keeps the ledger sorted with one entry a disk. With disks 1, 3 and 7 present, disk 3 is
// overwritten in place and disk 5 goes in before 7.
void put(Ledger* ledger, const LedgerEntry& e) {
  auto at = std::lower_bound(ledger->begin(), ledger->end(), e.disk,
                             [](const LedgerEntry& a, unsigned d) { return a.disk < d; });
  if (at != ledger->end() && at->disk == e.disk) *at = e;
  else ledger->insert(at, e);
}

}  // namespace

std::string FormatLedger(const Ledger& ledger) {
  std::string out = "# Kestrane volume ledger: disk verdict bad-files bytes-read verified crc-failure\n";
  for (const LedgerEntry& e : ledger) {
    // With values in the ranges parse_line accepts, a line takes at most 72 characters, newline
    // included.
    char line[128];
    std::snprintf(line, sizeof line, "%u %s %u %llu %s %s\n", e.disk, e.verdict.c_str(), e.bad_files, e.bytes,
                  when_text(e.date, e.time).c_str(), when_text(e.crc_date, e.crc_time).c_str());
    out += line;
  }
  return out;
}


std::string LedgerPath(const char* acCatNum) {
  return std::string(acKestranePath) + "ledger." + std::string(acCatNum, strnlen(acCatNum, 3));
}

int ReadLedger(const char* acCatNum, Ledger* out, std::string* problem) {
  out->clear();
  problem->clear();
  const std::string path = LedgerPath(acCatNum);
  std::string text;
  if (hostio::read_file(path.c_str(), kMaxLedgerBytes, &text, /*follow=*/false) != 0) {
    // No file yet is a normal state: the ledger and the problem text both stay empty.
    if (errno == ENOENT) return 1;
    *problem = path + ": " + (errno == ELOOP    ? "a symbolic link, not read"
                              : errno == EINVAL ? "not a regular file, not read"
                                                : std::strerror(errno));
    return -1;
  }
  return ParseLedger(text, out, problem, path);
}

int ParseLedger(std::string_view text, Ledger* out, std::string* problem, const std::string& name) {
  out->clear();
  problem->clear();
  std::istringstream in{std::string(text)};
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    // Blank and comment lines count too, so the number reported is the line's place in the file.
    ++n;
    if (line.empty() || line[0] == '#') continue;
    LedgerEntry e;
    std::string wrong = parse_line(line, &e);
    // The first line of a disk wins; a later one is reported and skipped before put could
    // overwrite it.
    if (wrong.empty() && LedgerFind(*out, e.disk) != nullptr) wrong = "disk listed twice";
    if (!wrong.empty()) {
      // Just the first wrong line is named, though each one is left out.
      if (problem->empty()) *problem = name + " line " + std::to_string(n) + ": " + wrong + " (line left out)";
      continue;
    }
    put(out, e);
  }
  return problem->empty() ? 1 : 0;
}

int StoreLedgerEntries(const char* acCatNum, std::span<const LedgerEntry> entries, std::string* problem) {
  Ledger ledger;
  // Lines that do not read are dropped from the new file (the reader of the ledger was
  // told of them); a file that cannot be read at all is not replaced.
  if (ReadLedger(acCatNum, &ledger, problem) < 0) return 0;
  for (const LedgerEntry& e : entries) put(&ledger, e);
  const std::string path = LedgerPath(acCatNum);
  if (hostio::replace_file(path.c_str(), FormatLedger(ledger)) != 0) {
    *problem = path + ": " + std::strerror(errno);
    return 0;
  }
  // ReadLedger may have left the text of a dropped line here; success must not come with a
  // problem.
  problem->clear();
  return 1;
}

int RemoveLedger(const char* acCatNum, std::string* problem) {
  const std::string path = LedgerPath(acCatNum);
  if (hostio::unlink(path.c_str()) != 0 && errno != ENOENT) {
    *problem = path + ": " + std::strerror(errno);
    return 0;
  }
  // The ledger is already gone at this point, so a 0 from here does not mean that the file is
  // still there.
  if (hostio::sync_parent_dir(path.c_str()) != 0) {
    *problem = path + ": " + std::strerror(errno);
    return 0;
  }
  return 1;
}

void LedgerNoteCrcFailure(const char* acCatNum, std::span<const rDiskMapType> extents) {
  Ledger ledger;
  std::string problem;
  // The result needs no test: if the file cannot be read, the ledger is empty and
  // StoreLedgerEntries, which reads it again, reports the failure.
  ReadLedger(acCatNum, &ledger, &problem);
  const unsigned date = dosdate::today(), time = dosdate::time_now();
  std::vector<LedgerEntry> marks;
  for (const rDiskMapType& x : extents) {
    // Keys of another catalog count as malformed. For catalog "001", "001-012" gives 12 and
    // "002-012" gives -1.
    const int d = std::strncmp(x.acDiskKey, acCatNum, 3) == 0 ? ParseDiskNum(x.acDiskKey) : -1;
    // A file can have several extents on one diskette; one mark is enough.
    if (d <= 0 || std::any_of(marks.begin(), marks.end(), [d](const LedgerEntry& m) { return m.disk == unsigned(d); }))
      continue;
    const LedgerEntry* old = LedgerFind(ledger, static_cast<unsigned>(d));
    // Starting from the old entry keeps its verify date and byte count. A disk without one gets
    // date 0, never verified.
    LedgerEntry e = old != nullptr ? *old : LedgerEntry{static_cast<unsigned>(d)};
    e.verdict = "damaged";
    // Raises 0 to 1 but leaves 4 at 4, so repeated failures do not add up.
    e.bad_files = std::max(e.bad_files, 1u);
    e.crc_date = date;
    e.crc_time = time;
    marks.push_back(e);
  }
  if (marks.empty() || StoreLedgerEntries(acCatNum, marks, &problem)) return;
  VerifyCR(("The CRC failure could not be noted in the volume ledger:\n" + problem).c_str());
}

// The pointer leads into the ledger's own storage and is good only until the ledger is changed.
const LedgerEntry* LedgerFind(const Ledger& ledger, unsigned disk) {
  for (const LedgerEntry& e : ledger)
    if (e.disk == disk) return &e;
  return nullptr;
}

std::string LedgerWhen(unsigned date, unsigned time) {
  // The date alone decides; a time of 0 is midnight, not a missing value.
  if (date == 0) return "never";
  char s[24];
  std::snprintf(s, sizeof s, "%02d/%02d/%04d %02d:%02d", dosdate::month(date), dosdate::day(date), dosdate::year(date),
                dosdate::hour(time), dosdate::minute(time));
  return s;
}
