#!/usr/bin/env bash
# fuzz/run.sh TARGET[,TARGET...]|all SECONDS: builds the libFuzzer targets (clang, ASan+UBSan) in
# build-fuzz/, makes the seed corpora from the test fixture images, and runs each target for
# SECONDS. Exits non-zero when a target crashed, hung, leaked or tripped a sanitizer; the
# input that did it is in build-fuzz/findings/TARGET/ and the log in build-fuzz/logs/.
#
#   FUZZ_JOBS         targets run at once (default 3, 1 on a machine of 2 cores)
#   HALVORINE_FUZZ_BUILD   build folder (default build-fuzz)
#   HALVORINE_FIXTURES     fixture images (default build/fixtures; missing families are made)
#
# New inputs that add coverage accumulate in build-fuzz/work/TARGET/ between runs. A finding
# becomes a regression test by copying its input to tests/fuzzregress/inputs/TARGET/.
set -euo pipefail
{ # read whole before it runs: the script may be edited while a long run goes on
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${HALVORINE_FUZZ_BUILD:-$root/build-fuzz}
fixtures=${HALVORINE_FIXTURES:-$root/build/fixtures}

TARGETS=(fat_scan fat_advanced exfat_scan exfat_advanced ntfs_scan ntfs_advanced
         partition_table drive_search ntfs_record ntfs_runlist lznt1 raw_headers scan_file)

usage() {
  echo "usage: $0 TARGET[,TARGET...]|all SECONDS   (targets: ${TARGETS[*]})" >&2
  exit 2
}
[ $# -eq 2 ] || usage
[[ $2 =~ ^[0-9]+$ ]] || usage
seconds=$2
if [ "$1" = all ]; then
  run=("${TARGETS[@]}")
else
  IFS=, read -ra run <<<"$1"
  for t in "${run[@]}"; do
    printf '%s\n' "${TARGETS[@]}" | grep -qx -- "$t" || usage
  done
fi

jobs=${FUZZ_JOBS:-3}
[ "$(nproc)" -le 2 ] && jobs=1

cmake -S "$root" -B "$build" -G Ninja -DHALVORINE_FUZZ=ON -DHALVORINE_ENGINE_ONLY=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DHALVORINE_FIXTURE_DIR="$fixtures" >/dev/null
cmake --build "$build" --target fuzz_all -j "$(nproc)"

# Seeds: made again only when a fixture family was made again.
for family in fat exfat ntfs disk; do
  "$root/tests/fixtures/make.sh" "$family" "$fixtures" >/dev/null || echo "fixtures $family not made: its targets start without seeds"
done
stamp=$({ cat "$fixtures"/*/.done "$here/seeds.py" "$build/app/headers.cfg" 2>/dev/null || true; } | sha256sum | cut -d' ' -f1)
if [ "$(cat "$build/seeds/.stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$build/seeds"
  python3 "$here/seeds.py" corpus "$fixtures" "$build/seeds" "$build/app/headers.cfg"
  scanned=()
  for img in fat/fat12.img fat/fat16.img exfat/c4k.img ntfs/c512.img disk/disk.img; do
    if [ -f "$fixtures/$img" ]; then scanned+=("$fixtures/$img"); fi
  done
  if [ ${#scanned[@]} -gt 0 ]; then
    "$build/fuzz/make_scanfile_seeds" "$build/seeds/scan_file" "${scanned[@]}" >/dev/null || true
  fi
  echo "$stamp" > "$build/seeds/.stamp"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$here/ubsan.supp}
mkdir -p "$build/logs"

# fuzz_one TARGET: runs it for $seconds; its status is its exit code.
fuzz_one() {
  local t=$1 dirs=()
  mkdir -p "$build/work/$t" "$build/findings/$t" "$build/seeds/$t"
  dirs=("$build/work/$t" "$build/seeds/$t")
  [ -d "$root/tests/fuzzregress/inputs/$t" ] && dirs+=("$root/tests/fuzzregress/inputs/$t")
  # The RAW searches read "headers.cfg" from the current folder.
  (cd "$build/app" && exec "$build/fuzz/fuzz_$t" "${dirs[@]}" -max_total_time="$seconds" -timeout=15 \
    -rss_limit_mb=2048 -artifact_prefix="$build/findings/$t/" -print_final_stats=1) >"$build/logs/$t.log" 2>&1
}

failed=()
declare -A running=() # pid -> target
finish() { # waits for any running target to end
  local pid=0 status=0 name
  wait -n -p pid "${!running[@]}" || status=$?
  name=${running[$pid]}
  unset "running[$pid]"
  if [ "$status" -eq 0 ]; then
    echo "fuzz $name: ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$name.log" | grep -o '[0-9]*$' || echo '?') runs in ${seconds}s)"
  else
    echo "fuzz $name: FAILED, log $build/logs/$name.log"
    grep -E 'ERROR|SUMMARY|Test unit written|runtime error|^ *#[0-9]+ ' "$build/logs/$name.log" | head -40 || true
    failed+=("$name")
  fi
}
for t in "${run[@]}"; do
  [ ${#running[@]} -ge "$jobs" ] && finish
  fuzz_one "$t" &
  running[$!]=$t
done
while [ ${#running[@]} -gt 0 ]; do finish; done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs under $build/findings/)" >&2
  exit 1
fi
echo "fuzzing: ${#run[@]} targets ran ${seconds}s each without a finding"
exit 0
}
