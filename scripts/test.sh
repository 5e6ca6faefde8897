#!/usr/bin/env bash
# Builds clipvoice with warnings as errors and the address and undefined-behaviour
# sanitizers, and runs every test after a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Every fuzz target for 20 seconds first (a clang build of its own), then the test suite.
bash fuzz/run.sh 20
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$(nproc)"
ctest --preset debug -j "$(nproc)" "$@"
