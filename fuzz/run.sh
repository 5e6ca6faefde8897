#!/usr/bin/env bash
# Builds the fuzz targets (the "fuzz" preset, clang) and runs every one of them, side by side,
# for SECONDS each; one summary line per target. Fails when a target found a crash, a leak,
# a hang or a broken check: the input that did it is under build/fuzz/artifacts/.
#   fuzz/run.sh SECONDS [TARGET...]      targets: clipline playlist probe rowfix vocwalk
#                                                 blaster settings dospath clipjoin loader
#                                                 encode clipsay zhfront sdmodule english
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: fuzz/run.sh SECONDS [TARGET...]}"
shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] &&
  targets=(clipline playlist probe rowfix vocwalk blaster settings dospath clipjoin loader encode
           clipsay zhfront sdmodule english)

build="$top/build/fuzz"
cmake --preset fuzz -S "$top" >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_seeds "${targets[@]/#/fuzz_}" >/dev/null

rm -rf "$build/seeds"
"$build/bin/fuzz_seeds" "$build/seeds"
mkdir -p "$build/artifacts" "$build/logs"

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  scratch="$build/tmp/$t"
  rm -rf "$scratch" && mkdir -p "$scratch"
  # The corpus grows across runs; the seeds are read each time.
  (cd "$build" && TMPDIR="$scratch" "$build/bin/fuzz_$t" \
      -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
      "$build/corpus/$t" "$build/seeds/$t" >"$build/logs/$t.log" 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  status=0
  wait "${pids[$i]}" || status=$?
  log="$build/logs/$t.log"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)"
  cov="$(grep -Eo 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -1 || true)"
  if [ "$status" -eq 0 ] && ! grep -q '^==[0-9]*==ERROR\|runtime error\|fuzz check failed' "$log"; then
    verdict=clean
    rm -rf "$build/tmp/$t"
  else
    verdict="FAILED (status $status, see $log)"
    failed=1
  fi
  printf 'fuzz %-9s %ss  execs %-10s %s  %s\n' "$t" "$seconds" "${execs:-?}" "${cov:-cov: ?}" "$verdict"
done
exit "$failed"
