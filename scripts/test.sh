#!/usr/bin/env bash
# Builds clipvoice with warnings as errors and the address and undefined-behaviour
# sanitizers, and runs every test after a short run of every fuzz target; then the live sound
# tests again in the release build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Every C++ file as .clang-format has it (scripts/format_check.sh --fix makes it so).
bash scripts/format_check.sh
# Every fuzz target for 20 seconds first (a clang build of its own), then the test suite.
bash fuzz/run.sh 20
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$(nproc)"
ctest --preset debug -j "$(nproc)" "$@"
# The live sound once more in the build users run (optimised, no sanitizers): what is heard.
# Its CPU, wake-ups and time to first sound are bench/live_bench.sh's, not a test's.
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
ctest --test-dir build/release -R 'LiveSound' --output-on-failure
