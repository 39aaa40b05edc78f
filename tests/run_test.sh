#!/usr/bin/env bash
# Runs one Qt Test program for CTest. A program that passed but skipped cases for a missing
# fixture exits 77 (reported as skipped, with the reason in its output); a failure or a crash
# always stays a failure, even when other cases were skipped.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" >"$log" 2>&1
rc=$?
cat "$log"
if [ "$rc" -eq 0 ] && grep -q 'SKIP   : .*FIXTURE-MISSING' "$log"; then
  exit 77
fi
exit "$rc"
