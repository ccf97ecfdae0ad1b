#!/usr/bin/env bash
# End-to-end tests of the real program: a virtual display and a private session bus.
set -euo pipefail
cd "$(dirname "$0")/../.."
export XDG_CURRENT_DESKTOP=GNOME
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1600x900x24" dbus-run-session -- \
  node --test --test-concurrency=1 --test-reporter=spec "$@" tests/e2e/*.e2e.mjs
