// The command line's listings of migrated files (see migexport.h).
#include "migfiles/migexport.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catalog/catalog.h"
#include "engine/dbtalk.h"
#include "migfiles/migsearch.h"
#include "platform/dosdate.h"
#include "platform/term/cp437.h"
#include "shell/dates.h"
#include "shell/globals.h"

namespace {

// More than any catalog holds: a longer walk is a damaged set.
constexpr long kMaxWalk = 10'000'000;
// A file with more extents than this is listed with its first 1000, and the walk goes on without
// an error.
constexpr size_t kMaxExtentsListed = 1000;

// DOS text as UTF-8; control bytes stay bytes for the caller to escape.
std::string utf8(std::string_view dos) {
  // Bytes below 0x80 are the same in both encodings and pass through. A higher byte becomes one
  // character of two or more bytes: 0x82, an e with acute accent, comes out as C3 A9.
  std::string out;
  for (char ch : dos) {
    // Where char is signed, a high byte would be negative and pass the test below as if it were
    // ASCII.
    auto b = static_cast<uint8_t>(ch);
    if (b < 0x80) out += ch;
    else cp437::append_utf8(out, cp437::to_unicode(b));
  }
  return out;
}

std::string csv_field(const std::string& s) {
  // Quotes are put round a field only when its content would break the row. Inside them a quote is
  // doubled: 5" disk becomes "5"" disk".
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // Unsigned, so that the bytes of a multi-byte UTF-8 character do not fall under the control
    // range; they are copied as they are.
    auto b = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string text(std::string_view field) { return utf8(field); }

std::string hex32(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

std::string key_text(const rDiskMapType& e) { return std::string(FieldText(e.acDiskKey)); }

}  // namespace

std::string IsoDateTime(unsigned date, unsigned time) {
  // The date alone decides: with date 0 the time is ignored. The CSV row then has an empty field
  // and the JSON line a null.
  if (date == 0) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", dosdate::year(date), dosdate::month(date),
                dosdate::day(date), dosdate::hour(time), dosdate::minute(time), dosdate::second(time));
  return buf;
}

int FindCatalogByNameOrNumber(const std::string& want, rCatalogType* out) {
  // Short digit strings are compared as numbers, so "7" finds the catalog numbered "007". The name
  // is still compared as well, and the first catalog in name order that fits either way wins.
  bool number = !want.empty() && want.size() <= 3 &&
                std::all_of(want.begin(), want.end(), [](char c) { return c >= '0' && c <= '9'; });
  int found = 0;
  rCatalogType c{};
  // The walk moves the rCatalog currency that other code relies on. If none was current before,
  // there is nothing to put back.
  kdb::currency_index saved{};
  bool was_saved = DbRecordGetCurrency("rCatalog", &saved) == kdb::kOk;
  int r = DbRecordGetFirst("rCatalog", "acCatName", &c);
  for (long n = 0; r == kdb::kOk && n < kMaxWalk && found == 0; ++n) {
    bool by_number = number && std::atoi(want.c_str()) == std::atoi(std::string(FieldText(c.acCatNum)).c_str());
    bool by_name = strcasecmp(std::string(FieldText(c.acCatName)).c_str(), want.c_str()) == 0;
    if (by_number || by_name) {
      *out = c;
      found = 1;
    } else {
      r = DbRecordGetNext("rCatalog", "acCatName", &c);
    }
  }
  if (was_saved) DbRecordUpdCurrency("rCatalog", &saved);
  // Running off the end or finding no catalog at all is an ordinary 0; another engine result is
  // passed on in KDB_errno.
  if (found == 0 && r != kdb::kOk && r != kdb::kEnd && r != kdb::kNotFound) {
    KDB_errno = r;
    return -1;
  }
  return found;
}

int ForEachMigratedFile(const rCatalogType* only, const std::function<bool(const ListedFile&)>& fn) {
  kdb::currency_index saved{};
  bool was_saved = DbRecordGetCurrency("rCatalog", &saved) == kdb::kOk;
  // One ListedFile is refilled for each file, so fn must copy what it wants to keep after it
  // returns.
  ListedFile f{};
  int r = only != nullptr ? DbRecordGetByKey("rCatalog", "acCatName", &f.cat, only->acCatName)
                          : DbRecordGetFirst("rCatalog", "acCatName", &f.cat);
  bool go_on = true;
  for (long cats = 0; r == kdb::kOk && go_on && cats < kMaxWalk; ++cats) {
    // The place in name order is noted before the file and extent walks and put back before the
    // next catalog is read, so the step to it does not depend on what they or fn did to the
    // rCatalog currency.
    kdb::currency_index at{};
    r = DbRecordGetCurrency("rCatalog", &at);
    if (r != kdb::kOk) break;
    r = DbSetGetFirst("rCatalog", "rCatFile", &f.file);
    for (long n = 0; r == kdb::kOk && go_on && n < kMaxWalk; ++n) {
      f.extents.clear();
      rDiskMapType e{};
      // The extent set is that of the rCatFile just read, which must still be current here. For
      // the same reason fn must leave the rCatFile currency alone: the next file is found from it.
      int s = DbSetGetFirst("rCatFile", "rDiskMap", &e);
      while (s == kdb::kOk && f.extents.size() < kMaxExtentsListed) {
        f.extents.push_back(e);
        s = DbSetGetNext("rCatFile", "rDiskMap", &e);
      }
      if (s != kdb::kOk && s != kdb::kEnd && s != kdb::kNotFound) {
        // Handing the failure to r and leaving by break, not by return, lets the check after the
        // loop end the catalog walk too and the saved currency be restored.
        r = s;
        break;
      }
      go_on = fn(f);
      r = DbSetGetNext("rCatalog", "rCatFile", &f.file);
    }
    // kEnd after the last file and kNotFound for a catalog without files end only this catalog;
    // the walk goes on to the next.
    if (r != kdb::kOk && r != kdb::kEnd && r != kdb::kNotFound) break;
    if (only != nullptr) {
      r = kdb::kEnd;
      break;
    }
    r = DbRecordUpdCurrency("rCatalog", &at);
    if (r == kdb::kOk) r = DbRecordGetNext("rCatalog", "acCatName", &f.cat);
  }
  if (was_saved) DbRecordUpdCurrency("rCatalog", &saved);
  // The end of the walk and a stop asked for by fn both count as success; only a real engine
  // failure reaches the caller.
  return r == kdb::kEnd || r == kdb::kNotFound || (r == kdb::kOk && !go_on) ? kdb::kOk : r;
}

bool WhereMatches(const rCatFileType& file, const std::string& want) {
  std::string mask;
  // toupper needs a value in the unsigned char range; a DOS letter above 0x7F could be negative as
  // a plain char.
  for (char c : want) mask += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return FileMatches(file, mask, 1, 0, 1, 0, 0, 0, 0);
}

std::string WhereLine(const ListedFile& f) {
  char date[9];
  IntToDate(f.file.iFileDate, date);
  std::string keys;
  for (const rDiskMapType& e : f.extents) keys += (keys.empty() ? "" : ",") + key_text(e);
  char line[64];
  // IntToDate gives the date without separators, and each %.2s takes two characters of it: 051426
  // is printed as 05-14-26.
  std::snprintf(line, sizeof line, "  %ld  %.2s-%.2s-%.2s  ", static_cast<long>(f.file.lFileSize), date, date + 2,
                date + 4);
  return text(FieldText(f.cat.acCatName)) + "  " + text(FieldText(f.file.acOrgPath)) +
         text(FieldText(f.file.acFileName)) + line + (keys.empty() ? "-" : keys) + "\n";
}

std::string ExportCsvHeader() {
  // The names must stay in the order of the fields array in ExportCsvRow; a column added in one
  // has to be added in the other.
  return "catalog,catalog_number,name,path,size,file_date,archive_date,times_retrieved,disks,starting_disk,"
         "update_pending,crc32,description,extents\r\n";
}

std::string ExportCsvRow(const ListedFile& f) {
  const rCatFileType& r = f.file;
  // All extents share one field, joined by semicolons because a comma would force quotes:
  // 001-001:0-999;001-002:0-499.
  std::string extents;
  for (const rDiskMapType& e : f.extents)
    extents += (extents.empty() ? "" : ";") + key_text(e) + ":" + std::to_string(e.lStartPos) + "-" +
               std::to_string(e.lEndPos);
  const std::string fields[] = {
      text(FieldText(f.cat.acCatName)),         text(FieldText(f.cat.acCatNum)),
      text(FieldText(r.acFileName)),            text(FieldText(r.acOrgPath)),
      std::to_string(r.lFileSize),              IsoDateTime(r.iFileDate, r.iFileTime),
      IsoDateTime(r.iFileArchDate, r.iFileArchTime), std::to_string(r.iNumTimesRetrieved),
      std::to_string(r.iNumOfDisks),            std::to_string(r.iStartingDisk),
      r.fUpdate != 0 ? "yes" : "no",           hex32(r.CRC32),
      text(FieldText(r.acFileDescription)),     extents,
  };
  std::string row;
  for (const std::string& s : fields) row += (row.empty() ? "" : ",") + csv_field(s);
  return row + "\r\n";
}

std::string ExportJsonLine(const ListedFile& f) {
  const rCatFileType& r = f.file;
  std::string extents;
  for (const rDiskMapType& e : f.extents)
    extents += std::string(extents.empty() ? "" : ",") + "{\"disk\":" + json_string(key_text(e)) +
               ",\"start\":" + std::to_string(e.lStartPos) + ",\"end\":" + std::to_string(e.lEndPos) + "}";
  // A missing date becomes a bare null, not an empty string.
  auto date = [](unsigned d, unsigned t) {
    std::string s = IsoDateTime(d, t);
    return s.empty() ? std::string("null") : json_string(s);
  };
  // Sizes and counts go out as JSON numbers. The catalog number and the CRC are strings, which
  // keeps their leading zeros.
  return "{\"catalog\":" + json_string(text(FieldText(f.cat.acCatName))) +
         ",\"catalog_number\":" + json_string(text(FieldText(f.cat.acCatNum))) +
         ",\"name\":" + json_string(text(FieldText(r.acFileName))) +
         ",\"path\":" + json_string(text(FieldText(r.acOrgPath))) + ",\"size\":" + std::to_string(r.lFileSize) +
         ",\"file_date\":" + date(r.iFileDate, r.iFileTime) +
         ",\"archive_date\":" + date(r.iFileArchDate, r.iFileArchTime) +
         ",\"times_retrieved\":" + std::to_string(r.iNumTimesRetrieved) +
         ",\"disks\":" + std::to_string(r.iNumOfDisks) + ",\"starting_disk\":" + std::to_string(r.iStartingDisk) +
         ",\"update_pending\":" + (r.fUpdate != 0 ? "true" : "false") + ",\"crc32\":" + json_string(hex32(r.CRC32)) +
         ",\"description\":" + json_string(text(FieldText(r.acFileDescription))) + ",\"extents\":[" + extents +
         "]}\n";
}
