#!/usr/bin/env bash
# Start-up of every program against /bin/true (bench/startup_bench.cpp), after checking that
# no program but yinclip links libsndfile, libsoxr or libgomp.
#   bench/startup_bench.sh [ROUNDS]      (default 300)
# SPEED_BUILD: the build directory (default build/speed-rel); SPEED_CMAKE_ARGS: more configure
# arguments; STARTUP_DIR: where the runs' directory is made (default /tmp).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${SPEED_BUILD:-$root/build/speed-rel}

read -r -a extra <<<"${SPEED_CMAKE_ARGS:-}"
cd "$root"
cmake --preset release -B "$build" -DCLIPVOICE_BENCH=ON -DCLIPVOICE_TESTS=OFF "${extra[@]}" >/dev/null
cmake --build "$build" --target lptsay spksay clipjoin cardsay rowfix yinclip startup_bench \
  startup_empty -j"${JOBS:-6}" >/dev/null

status=0
for p in lptsay spksay clipjoin cardsay rowfix yinclip; do
  libs=$(ldd "$build/bin/$p" | awk '/libsndfile|libsoxr|libgomp/ { print $1 }' | tr '\n' ' ')
  printf '%-9s links %s\n' "$p" "${libs:-none of libsndfile, libsoxr, libgomp}"
  if [ "$p" != yinclip ] && [ -n "$libs" ]; then status=1; fi
done
[ "$status" -eq 0 ] || { echo "a program links an audio library it should open at run time" >&2; exit 1; }

"$build/bin/startup_bench" "$build/bin" "${1:-300}"
