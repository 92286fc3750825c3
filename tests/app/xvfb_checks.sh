#!/usr/bin/env bash
# The application's checks that need a real X server: the tests named Xvfb* of
# test_app_dialogs (where the full-screen window lands and what leaving it
# gives back), each in a process of its own on a private Xvfb display, run as
# the window layer's X checks are.
# Usage: tests/app/xvfb_checks.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
exec bash tests/platform/ui/xvfb_checks.sh "${1:-build/release}" test_app_dialogs 1280x1024x24
