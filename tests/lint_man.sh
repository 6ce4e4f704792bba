#!/bin/sh
# Lints the manual pages given: mandoc's warnings and errors, and every groff warning,
# fail the test, each printed with its page and line.
set -u
status=0
for page in "$@"; do
  if ! out=$(mandoc -T lint -W warning "$page" 2>&1) || [ -n "$out" ]; then
    echo "$out"
    status=1
  fi
  out=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$out" ]; then
    echo "$page: groff: $out"
    status=1
  fi
done
exit $status
