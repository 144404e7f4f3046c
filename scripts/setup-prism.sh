#!/usr/bin/env bash
# Installs the Prism mock server the conformance test starts (into build/prism), once.
set -euo pipefail
cd "$(dirname "$0")/.."

PRISM_VERSION=5.16.0
dest=build/prism
bin="$dest/node_modules/.bin/prism"
if [[ -x "$bin" ]] && grep -q "\"version\": \"$PRISM_VERSION\"" \
    "$dest/node_modules/@stoplight/prism-cli/package.json" 2>/dev/null; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "setup-prism: npm is missing (scripts/deps.sh test installs it)" >&2
  exit 1
fi
mkdir -p "$dest"
# No install scripts: a dependency would otherwise post analytics.
SCARF_ANALYTICS=false npm install --prefix "$dest" --ignore-scripts --no-audit --no-fund \
  "@stoplight/prism-cli@$PRISM_VERSION"
test -x "$bin"
