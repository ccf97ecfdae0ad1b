#!/usr/bin/env bash
# Installs the dependencies, builds everything, runs the lint and every test:
# host unit tests, page tests, and the real program under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVADEL_BUILD_TESTS=ON -DCORVADEL_BUILD_PAGES=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build -j"$(nproc)"

echo "== lint"
BUILD_DIR=build scripts/lint.sh

echo "== host tests"
(cd build && ctest --output-on-failure --no-tests=error -j"$(nproc)")
echo "== page tests"
npx vitest run
echo "== end-to-end tests"
tests/e2e/run.sh
