#!/usr/bin/env bash
# Time to the painted viewer for a small BMP and a small metafile (bench_picture --small), this
# tree's build against another commit's, run in turn (A/B/A/B...) with the load beside each:
#   tools/compare-viewer.sh [REF] [PAIRS] [SHOWS]      (defaults: main, 5 pairs, 20 shows)
# REF is exported (git archive) to build/compare/REF/ with this tree's bench/picture.cc in place of
# its own, so that both sides measure the same thing, and built there in Release; this tree's
# side is build/ (make build). Prints each run, then per picture the median over the runs of
# each side's first show and of its median show, and the difference.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ref=${1:-main}
pairs=${2:-5}
shows=${3:-20}
jobs=${JOBS:-4}
base="$root/build/compare/${ref//\//-}"
rm -rf "$base/src"
mkdir -p "$base/src"
git -C "$root" archive "$ref" | tar -x -C "$base/src"
cp "$root/bench/picture.cc" "$base/src/bench/picture.cc"
cmake -S "$base/src" -B "$base/build" -DCMAKE_BUILD_TYPE=Release >"$base/configure.log"
cmake --build "$base/build" -j "$jobs" --target bench_picture vorn-picture-decoder \
  >"$base/build.log"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$jobs" --target bench_picture vorn-picture-decoder >/dev/null

runs="$base/runs.txt"
: >"$runs"
for i in $(seq 1 "$pairs"); do
  for side in "$ref" this; do
    if [[ $side == this ]]; then bench="$root/build/bench/bench_picture"; else bench="$base/build/bench/bench_picture"; fi
    line=$("$bench" --small "$shows")
    echo "$side: $line"
    echo "$side $line" >>"$runs"
  done
done
# Each run's line: "... load L:  NAME first F ms, median M ms (of N);  NAME first ..."
awk -v ref="$ref" '
  function median(list,   n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    side = $1
    for (i = 2; i <= NF; i++) {
      if ($(i + 1) == "first") { name = $i; first[side, name] = first[side, name] " " $(i + 2); names[name] = 1 }
      if ($i == "median") { med[side, name] = med[side, name] " " $(i + 1) }
    }
  }
  END {
    for (name in names) {
      fa = median(first[ref, name]); fb = median(first["this", name])
      ma = median(med[ref, name]); mb = median(med["this", name])
      printf "%s: first show %s %.1f ms, this %.1f ms (%+.1f); later shows %s %.1f ms, this %.1f ms (%+.1f)\n", name, ref, fa, fb, fb - fa, ref, ma, mb, mb - ma
    }
  }' "$runs"
