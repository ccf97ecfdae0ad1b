#!/usr/bin/env bash
# The project's lint: C++ formatting and clang-tidy, the host's layer order,
# TypeScript formatting and ESLint (with the pages' layer order). Fails on the
# first kind of finding; prints every finding of that kind.
# clang-tidy reads the build's compile commands: BUILD_DIR (default build),
# configured and built here when it has none.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
jobs=$(nproc)

mapfile -t cxx < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')

echo "== clang-format"
clang-format --dry-run -Werror "${cxx[@]}"

echo "== host layers"
node --test --test-reporter=dot scripts/lint/
node scripts/lint/host-layers.mjs

echo "== prettier"
npx prettier --check --log-level warn 'web/**/*.{ts,tsx}'

echo "== eslint"
npx eslint --max-warnings 0 web

echo "== clang-tidy"
if [[ ! -f "$build/compile_commands.json" ]]; then
  cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  cmake --build "$build" -j"$jobs" >/dev/null
fi
mapfile -t units < <(git ls-files 'src/*.cpp')
run-clang-tidy -quiet -j "$jobs" -p "$build" "${units[@]/#/$PWD/}" >"$build/clang-tidy.log" 2>&1 || {
  grep -E "(warning|error):" "$build/clang-tidy.log" | sort -u
  echo "clang-tidy found the above (full output: $build/clang-tidy.log)" >&2
  exit 1
}
echo "lint: clean"
