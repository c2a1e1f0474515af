#!/usr/bin/env bash
# Synthesises a granule and runs every program built so far on it; products land in out/.
set -euo pipefail
build=${1:-build}
out=${2:-out}
cd "$(dirname "$0")/.."
mkdir -p "$out"
echo "demo: no program is built yet; the shared services are exercised by 'make test'."
