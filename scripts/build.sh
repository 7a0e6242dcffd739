#!/usr/bin/env bash
# Configures and builds one preset (default: local).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-local}"
cd "$root"
cmake --preset "$preset"
cmake --build --preset "$preset"
