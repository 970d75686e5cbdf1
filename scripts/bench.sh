#!/usr/bin/env bash
# Builds Kavo Studio and runs every benchmark in bench/, one after another.
# Each prints its own figures against its peer (the ffmpeg CLI, sox, curl …)
# measured in the same run. Pass benchmark names to run only those, e.g.
#   bash scripts/bench.sh bench_export bench_live
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

build=${KAVO_BUILD_DIR:-build}
KAVO_BUILD_DIR=$build bash scripts/build.sh
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for f in bench/bench_*.cpp; do names+=("$(basename "$f" .cpp)"); done
fi
for name in "${names[@]}"; do
  echo "== $name"
  "$build/bench/$name"
done
