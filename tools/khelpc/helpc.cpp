// The help compiler: turns the help source (data/kestrane.hlp.src) into KESTRANE.HLP.
// Nothing is produced unless the whole source is sound, so the help window never shows a
// half-compiled topic.
//
// Help source format:
//   - A line beginning with '#' is a comment. Blank lines inside a topic are kept; blank
//     lines at the end of a topic (before the next @topic) are dropped.
//   - "@topic N Title" starts the topic of help category N (decimal, 0-32767). The title,
//     the rest of the line (may be empty, at most 64 characters), shows on the help
//     window's top border.
//   - Every following line, up to the next @topic or the end of the file, is the topic's
//     text, shown as written (trailing blanks dropped, tabs expanded to stops of 8). At most
//     68 visible characters a line: the help window's inside is 69 columns.
//   - "{Shown text|N}" inside a line is a cross-reference to category N, shown as "Shown
//     text"; only the shown text counts toward the 68. "{{" and "}}" are literal braces; a
//     brace inside a cross-reference's shown text is not allowed.
//   - The source is ASCII or UTF-8. Characters outside ASCII are mapped to code page 437
//     (box drawing, shades, arrows, accented letters...); one that CP437 lacks is an error.
//   - Errors, each naming its line: a category defined twice, a reference to a category
//     with no topic, a line too wide, text before the first @topic, a malformed @topic line
//     or cross-reference, an unmappable character or bad UTF-8, a control character.
#include "tools/khelpc/helpc.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "platform/term/cp437.h"
#include "shell/textwin/whelpfile.h"

namespace khelpc {

namespace {

using whelpfile::kMaxCategory;
using whelpfile::kMaxLineWidth;
using whelpfile::kMaxTitle;

// Decodes one UTF-8 sequence at s[i]; advances i. Returns nullopt for a malformed,
// overlong or surrogate sequence.
std::optional<char32_t> next_utf8(std::string_view s, size_t& i) {
  auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int n;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) { n = 1; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { n = 2; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { n = 3; cp = b0 & 0x07; min = 0x10000; }
  else return std::nullopt;
  if (s.size() - i <= static_cast<size_t>(n)) return std::nullopt;
  for (int k = 1; k <= n; ++k) {
    auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += n + 1;
  return cp;
}

struct Compiler {
  std::string_view name;
  std::vector<std::string>& errors;
  std::vector<whelpfile::Topic> topics;
  std::map<int, int> defined_at;  // category -> line of its @topic
  struct PendingRef { int category; int line; };
  std::vector<PendingRef> refs;

  void error(int line, const std::string& msg) {
    errors.push_back(std::string(name) + ":" + std::to_string(line) + ": " + msg);
  }

  // Converts text to shown CP437 with cross-references; false after reporting an error.
  bool convert(std::string_view text, int lineno, bool allow_refs, whelpfile::Line& out) {
    std::string shown;
    size_t i = 0;
    std::optional<whelpfile::Ref> open;  // inside "{...", before '|'
    while (i < text.size()) {
      char c = text[i];
      if (allow_refs && c == '{' && !open) {
        if (i + 1 < text.size() && text[i + 1] == '{') {
          shown += '{';
          i += 2;
          continue;
        }
        open = whelpfile::Ref{static_cast<int>(shown.size()), 0, 0};
        ++i;
        continue;
      }
      if (allow_refs && c == '}' && !open) {
        if (i + 1 < text.size() && text[i + 1] == '}') {
          shown += '}';
          i += 2;
          continue;
        }
        error(lineno, "a lone '}' (write '}}' for a brace)");
        return false;
      }
      if (open && (c == '{' || c == '}')) {
        error(lineno, "a brace inside a cross-reference's text");
        return false;
      }
      if (open && c == '|') {
        size_t j = i + 1;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i <= 6) ++j;
        if (j == i + 1 || j >= text.size() || text[j] != '}') {
          error(lineno, "a cross-reference must end with '|' and a category number, then '}'");
          return false;
        }
        long cat = std::stol(std::string(text.substr(i + 1, j - i - 1)));
        if (cat > kMaxCategory) {
          error(lineno, "category " + std::to_string(cat) + " is out of range (0-32767)");
          return false;
        }
        open->length = static_cast<int>(shown.size()) - open->column;
        open->category = static_cast<int>(cat);
        if (open->length == 0) {
          error(lineno, "a cross-reference with no text to show");
          return false;
        }
        out.refs.push_back(*open);
        refs.push_back({open->category, lineno});
        open.reset();
        i = j + 1;
        continue;
      }
      if (c == '\t') {
        do shown += ' '; while (shown.size() % 8 != 0);
        ++i;
        continue;
      }
      auto cp = next_utf8(text, i);
      if (!cp) {
        error(lineno, "the line is not valid UTF-8");
        return false;
      }
      if (*cp < 0x20 || *cp == 0x7F) {
        error(lineno, "a control character (code " + std::to_string(*cp) + ")");
        return false;
      }
      int b = to_cp437(*cp);
      if (b < 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(*cp));
        error(lineno, std::string("character ") + buf + " has no code page 437 equivalent");
        return false;
      }
      shown += static_cast<char>(b);
    }
    if (open) {
      error(lineno, "a cross-reference is not closed");
      return false;
    }
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    // References never cover the dropped blanks: each ends on shown text.
    for (auto& r : out.refs)
      if (r.column + r.length > static_cast<int>(shown.size()))
        r.length = static_cast<int>(shown.size()) - r.column;
    std::erase_if(out.refs, [](const whelpfile::Ref& r) { return r.length <= 0; });
    out.text = std::move(shown);
    return true;
  }

  void start_topic(std::string_view rest, int lineno) {
    // rest follows "@topic": blanks, the number, optionally blanks and the title.
    size_t i = 0;
    if (i >= rest.size() || (rest[i] != ' ' && rest[i] != '\t')) {
      error(lineno, "expected \"@topic N Title\"");
      return;
    }
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    size_t d = i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i - d < 6) ++i;
    bool ends = i == rest.size() || rest[i] == ' ' || rest[i] == '\t';
    if (i == d || !ends) {
      error(lineno, "@topic needs a category number (0-32767)");
      return;
    }
    long cat = std::stol(std::string(rest.substr(d, i - d)));
    if (cat > kMaxCategory) {
      error(lineno, "category " + std::to_string(cat) + " is out of range (0-32767)");
      return;
    }
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    whelpfile::Line title;
    if (!convert(rest.substr(i), lineno, false, title)) return;
    if (title.text.size() > static_cast<size_t>(kMaxTitle)) {
      error(lineno, "the title is " + std::to_string(title.text.size()) +
                        " characters; at most " + std::to_string(kMaxTitle) + " fit the border");
      return;
    }
    auto [it, fresh] = defined_at.emplace(static_cast<int>(cat), lineno);
    if (!fresh) {
      error(lineno, "category " + std::to_string(cat) + " is already defined on line " +
                        std::to_string(it->second));
      return;
    }
    whelpfile::Topic t;
    t.category = static_cast<int>(cat);
    t.title = title.text;
    topics.push_back(std::move(t));
  }

  void finish_topic() {
    if (topics.empty()) return;
    auto& lines = topics.back().lines;
    while (!lines.empty() && lines.back().text.empty()) lines.pop_back();
  }
};

}  // namespace

int to_cp437(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  uint8_t b = cp437::from_unicode(cp);
  return b == 0 ? -1 : b;
}

int compile(std::string_view source, std::string_view name, std::vector<uint8_t>& out,
            std::vector<std::string>& errors) {
  out.clear();
  size_t errors_before = errors.size();
  Compiler c{name, errors, {}, {}, {}};
  // A topic whose @topic line was refused swallows its text silently: one error is enough.
  bool in_refused_topic = false;
  int lineno = 0;
  size_t pos = 0;
  while (pos < source.size()) {
    size_t nl = source.find('\n', pos);
    std::string_view line = source.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    pos = nl == std::string_view::npos ? source.size() : nl + 1;
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('#')) continue;
    if (line.starts_with("@topic")) {
      c.finish_topic();
      size_t before = errors.size();
      c.start_topic(line.substr(6), lineno);
      in_refused_topic = errors.size() != before;
      continue;
    }
    if (in_refused_topic) continue;
    if (c.topics.empty()) {
      if (line.find_first_not_of(" \t") != std::string_view::npos)
        c.error(lineno, "text before the first @topic");
      continue;
    }
    whelpfile::Line l;
    if (!c.convert(line, lineno, true, l)) continue;
    if (l.text.size() > static_cast<size_t>(kMaxLineWidth)) {
      c.error(lineno, "the line shows " + std::to_string(l.text.size()) +
                          " characters; at most " + std::to_string(kMaxLineWidth) +
                          " fit the help window");
      continue;
    }
    if (c.topics.back().lines.size() >= static_cast<size_t>(whelpfile::kMaxLines)) {
      c.error(lineno, "the topic has more than " + std::to_string(whelpfile::kMaxLines) +
                          " lines");
      continue;
    }
    c.topics.back().lines.push_back(std::move(l));
  }
  c.finish_topic();
  for (const auto& r : c.refs)
    if (!c.defined_at.contains(r.category))
      c.error(r.line, "cross-reference to category " + std::to_string(r.category) +
                          ", which has no topic");
  int count = static_cast<int>(errors.size() - errors_before);
  if (count != 0) return count;
  std::sort(c.topics.begin(), c.topics.end(),
            [](const auto& a, const auto& b) { return a.category < b.category; });
  out = whelpfile::build(c.topics);
  return 0;
}

}  // namespace khelpc
