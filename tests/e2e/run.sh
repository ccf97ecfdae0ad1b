#!/usr/bin/env bash
# End-to-end tests of the real program: a virtual display and a private session bus.
# Arguments naming test files run only those; other arguments go to node's test runner.
set -euo pipefail
cd "$(dirname "$0")/../.."
export XDG_CURRENT_DESKTOP=GNOME
export NO_AT_BRIDGE=1
files=()
for a in "$@"; do [[ "$a" == *.mjs ]] && files+=("$a"); done
if [ ${#files[@]} -eq 0 ]; then set -- "$@" tests/e2e/*.e2e.mjs; fi
# A window manager, so that maximizing and moving the window really happen.
exec xvfb-run -a -s "-screen 0 1600x900x24" dbus-run-session -- bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  node --test --test-concurrency=1 --test-reporter=spec "$@"
  status=$?
  kill $wm 2>/dev/null
  exit $status' run-e2e "$@"
