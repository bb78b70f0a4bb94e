#!/usr/bin/env bash
# Runs a web-view test executable on its own virtual display, with the web engine's sandbox off
# (the tests run as root, where the sandbox cannot start).
set -euo pipefail
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$@"
