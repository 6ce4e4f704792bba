#!/bin/sh
# Makes the demo home: a C: drive with sample files, floppy slots A: and B:, and a shelf of
# five blank 1.44 MB diskettes with one in A:. Made once (in a scratch folder, moved into
# place when complete); every run copies the current dictionary and help file into it.
# usage: sh tools/mkdemo.sh BUILD DEMO
set -eu

if [ $# -ne 2 ]; then
  echo "usage: mkdemo.sh BUILD DEMO" >&2
  exit 2
fi
case $1 in /*) BUILD=$1 ;; *) BUILD=$(pwd)/$1 ;; esac
case $2 in /*) DEMO=$2 ;; *) DEMO=$(pwd)/$2 ;; esac
FLOPPY=$BUILD/floppy

# text FILE BYTES TITLE: DOS text (CR LF lines) of about BYTES bytes.
text() {
  awk -v n="$2" -v t="$3" 'BEGIN {
    s = 0
    for (i = 1; s < n; i++) {
      l = sprintf("%s, line %d: the quick brown fox jumps over the lazy dog.\r\n", t, i)
      printf "%s", l
      s += length(l)
    }
  }' > "$1"
}

# binary FILE BYTES: data that does not compress, as pictures and archives are.
binary() {
  head -c "$2" /dev/urandom > "$1"
}

# stamp FILE [[CC]YY]MMDDhhmm: the file's date and time.
stamp() {
  touch -t "$2" "$1"
}

make_tree() {
  c=$1/C
  mkdir -p "$c/docs/letters" "$c/docs/reports/1995" "$c/projects/kestrel/src" \
           "$c/projects/web" "$c/pictures" "$c/archive/old" "$c/games/chess" "$c/temp"
  text "$c/autoexec.bat" 120 "@ECHO OFF"
  text "$c/config.sys" 90 "FILES=40"
  text "$c/readme.txt" 2400 "Demo drive C:"
  text "$c/docs/letters/bank.txt" 1800 "Dear Sir"
  text "$c/docs/letters/mother.txt" 5200 "Dear Mum"
  text "$c/docs/letters/landlord.txt" 900 "Dear Mr Hale"
  text "$c/docs/reports/q1.txt" 24000 "First quarter"
  text "$c/docs/reports/q2.txt" 31000 "Second quarter"
  text "$c/docs/reports/q3.txt" 18000 "Third quarter"
  text "$c/docs/reports/1995/summary.txt" 64000 "Summary 1995"
  binary "$c/docs/reports/1995/budget.wk1" 81920
  text "$c/projects/kestrel/notes.txt" 4000 "Notes"
  text "$c/projects/kestrel/src/main.c" 12000 "/* main */"
  text "$c/projects/kestrel/src/util.c" 7000 "/* util */"
  text "$c/projects/kestrel/src/util.h" 800 "/* util.h */"
  text "$c/projects/web/index.htm" 3000 "<P>Welcome"
  binary "$c/pictures/beach.pcx" 614400
  binary "$c/pictures/family.gif" 204800
  binary "$c/pictures/logo.bmp" 1024
  binary "$c/archive/backup.zip" 2000000
  binary "$c/archive/old/video.avi" 3500000
  binary "$c/games/chess/chess.exe" 150016
  binary "$c/games/chess/chess.dat" 4096
  : > "$c/temp/empty.txt"
  stamp "$c/docs/letters/bank.txt" 199501051407
  stamp "$c/docs/reports/1995/summary.txt" 199512291630
  stamp "$c/docs/reports/1995/budget.wk1" 199511020915
  stamp "$c/games/chess/chess.exe" 199303150800
  stamp "$c/archive/old/video.avi" 199807041200
  cat > "$1/kestrane.drv" <<'EOF'
# Kestrane drives of the demo home: a drive letter, its folder (relative folders lie in
# this home), and "floppy" for a drive that holds diskettes.
C:  C
A:  A  floppy
B:  B  floppy
EOF
}

if [ ! -d "$DEMO" ]; then
  if [ ! -x "$FLOPPY" ]; then
    echo "mkdemo: $FLOPPY is not built" >&2
    exit 1
  fi
  scratch=$DEMO.new.$$
  rm -rf "$scratch"
  trap 'rm -rf "$scratch"' EXIT
  trap 'exit 1' INT TERM
  mkdir -p "$scratch"
  make_tree "$scratch"
  for n in 1 2 3 4 5; do
    KESTRANE_HOME=$scratch "$FLOPPY" new "DISK$n" > /dev/null
  done
  mv "$scratch" "$DEMO"
  trap - EXIT INT TERM
  # The slot links name the diskette's final place, so the diskette goes in after the move.
  KESTRANE_HOME=$DEMO "$FLOPPY" insert DISK1 A: > /dev/null
  echo "mkdemo: demo home made in $DEMO"
fi

for f in kestrane.dbd KESTRANE.HLP; do
  if [ -f "$BUILD/$f" ]; then
    cp "$BUILD/$f" "$DEMO/$f"
  fi
done
