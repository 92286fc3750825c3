#!/usr/bin/env bash
# The acquisition checks that need a real X server: the tests named Xvfb* of
# test_imaging_io_acquire, each in a process of its own on a private Xvfb
# display, run as the window layer's X checks are.
# Usage: tests/imaging/io/acquire/xvfb_checks.sh [build dir]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../../../.."
exec bash tests/platform/ui/xvfb_checks.sh "${1:-build/release}" test_imaging_io_acquire 1024x768x24
