#!/usr/bin/env bash
# Installs what is missing, builds and starts 青鸾.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake --preset default >/dev/null
cmake --build --preset default --target qingluan
exec build/desktop/qingluan "$@"
