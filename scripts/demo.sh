#!/usr/bin/env bash
# The main job: builds the suite and shows what is there.
set -euo pipefail
build=${1:-build/release}
echo "Built programs and modules in $build/bin:"
ls "$build/bin"
