#!/bin/sh
# Checks the help text source (data/kestrane.hlp.src by default) against its format rules:
# topic headers, titles, 68 visible columns a line, cross-references, duplicates, plain ASCII,
# and that the category table in the leading comment names exactly the topics defined.
# Errors name file and line and make the exit status 1; advice (topic length) is only shown.
# The help compiler stays the real validator; this catches slips while writing.
#
# Usage: tools/helpcheck.sh [FILE]
set -u
src=${1:-"$(dirname "$0")/../data/kestrane.hlp.src"}
if [ ! -r "$src" ]; then
  echo "helpcheck: cannot read $src" >&2
  exit 2
fi

LC_ALL=C awk -v F="$src" '
function err(ln, msg) { printf "%s:%d: %s\n", F, ln, msg; nerr++ }
function note(ln, msg) { printf "%s:%d: note: %s\n", F, ln, msg }

# Visible width of a text line; records references in refs[]; reports bad braces.
function scan(s, ln,    i, n, c, w, j, k, shown, num) {
  n = length(s); w = 0; i = 1
  while (i <= n) {
    c = substr(s, i, 1)
    if (c == "{" && substr(s, i + 1, 1) == "{") { w++; i += 2; continue }
    if (c == "}" && substr(s, i + 1, 1) == "}") { w++; i += 2; continue }
    if (c == "}") { err(ln, "lone \"}\" (write }} for a literal brace)"); w++; i++; continue }
    if (c == "{") {
      j = index(substr(s, i + 1), "}")
      if (j == 0) { err(ln, "cross-reference without closing \"}\""); return w + n - i + 1 }
      body = substr(s, i + 1, j - 1)
      k = index(body, "|")
      if (k == 0) { err(ln, "cross-reference \"{" body "}\" has no |N"); i += j + 1; continue }
      shown = substr(body, 1, k - 1); num = substr(body, k + 1)
      if (shown == "") err(ln, "cross-reference with empty shown text")
      if (shown ~ /[{|]/) err(ln, "cross-reference text \"" shown "\" holds { or |")
      if (num !~ /^[0-9]+$/ || num + 0 > 32767) err(ln, "cross-reference category \"" num "\" is not 0-32767")
      else { nref++; refcat[nref] = num + 0; refline[nref] = ln }
      w += length(shown); i += j + 1; continue
    }
    w++; i++
  }
  return w
}

function endtopic(ln) {
  if (cur < 0) return
  if (blanktail > 0) note(ln, "topic " cur " ends with " blanktail " blank line(s)")
  if (tlines < 6 || tlines > 25) note(startln, "topic " cur " has " tlines " lines (aim for 6-25)")
  if (tlines == 0) err(startln, "topic " cur " has no text")
}

BEGIN { cur = -1; nerr = 0; nref = 0; intable = 0 }
{
  ln = NR; line = $0
  if (line ~ /\r$/) err(ln, "carriage return at line end")
  if (line ~ /[^ -~]/) err(ln, "not plain printable ASCII (tab, control or 8-bit byte)")

  if (line ~ /^#/) {
    # The category table: "#  N  where it is used", between its two marker lines.
    if (line ~ /^# *Categories:/) { intable = 1; next }
    if (line ~ /^# *End of categories/) { intable = 0; next }
    if (intable && line ~ /^# +[0-9]+ /) {
      t = line; sub(/^# +/, "", t); sub(/ .*/, "", t)
      if ((t + 0) in listed) err(ln, "category " t " listed twice in the table")
      listed[t + 0] = ln
    }
    next
  }

  if (line ~ /^@/) {
    if (line !~ /^@topic [0-9]+( |$)/) { err(ln, "bad header (want \"@topic N Title\")"); next }
    endtopic(ln)
    t = line; sub(/^@topic /, "", t); num = t; sub(/ .*/, "", num)
    title = ""; if (index(t, " ")) title = substr(t, index(t, " ") + 1)
    if (num + 0 > 32767) err(ln, "category " num " is above 32767")
    cur = num + 0; startln = ln; tlines = 0; blanktail = 0
    if (cur in defined) err(ln, "category " cur " defined twice (first at line " defined[cur] ")")
    else defined[cur] = ln
    if (title == "") note(ln, "topic " cur " has no title")
    if (length(title) >= 40) err(ln, "title of topic " cur " is " length(title) " characters (keep under 40)")
    if (title ~ /[{}]/) err(ln, "title holds a brace")
    next
  }

  if (cur < 0) {
    if (line != "") err(ln, "text before the first @topic")
    next
  }
  tlines++
  if (line == "") { blanktail++; next }
  blanktail = 0
  w = scan(line, ln)
  if (w > 68) err(ln, "line is " w " visible characters (at most 68)")
  if (line ~ / $/) note(ln, "trailing blank")
}
END {
  endtopic(NR)
  for (i = 1; i <= nref; i++)
    if (!(refcat[i] in defined)) err(refline[i], "reference to category " refcat[i] " which has no topic")
  ntab = 0; for (c in listed) ntab++
  if (ntab > 0) {
    for (c in listed) if (!(c in defined)) err(listed[c], "category " c " is in the table but has no topic")
    for (c in defined) if (!(c in listed)) err(defined[c], "topic " c " is missing from the category table")
  }
  ntop = 0; for (c in defined) ntop++
  printf "%s: %d topics, %d cross-references, %d error(s)\n", F, ntop, nref, nerr
  exit nerr > 0
}
' "$src"
