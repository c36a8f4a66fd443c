#!/usr/bin/env bash
# Prints the built-in sample document into out/sample.job (or where --out says): installs what
# is needed, builds the sample printer and the images it loads, and runs it. Options are passed
# on to the sample printer (see build/bin/hxtsample --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target hxtsample
exec build/bin/hxtsample "$@"
