#!/usr/bin/env bash
# Builds the fuzz targets of the file readers with clang's libFuzzer and runs them.
#   tools/fuzz.sh [seconds per target] [target...]
# Targets: database_file (the .VDB line reader), settings (the VORN.INI reader), midi_file (the
# Standard MIDI File reader of the sequencer device).
# Corpora live in fuzz/corpus/TARGET; new inputs found are added there.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(database_file settings midi_file)
cxx=${CXX_FUZZ:-clang++-14}
out=build/fuzz
mkdir -p "$out"
flags=(-std=c++20 -O1 -g -I. -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
build() {
  case "$1" in
    database_file) "$cxx" "${flags[@]}" database/database_file_fuzz.cc database/database_lines.cc \
                     -o "$out/database_file_fuzz" ;;
    settings) "$cxx" "${flags[@]}" app/settings_fuzz.cc app/settings_reader.cc database/case_rules.cc \
                platform/base/text_case.cc -o "$out/settings_fuzz" ;;
    midi_file) "$cxx" "${flags[@]}" platform/mci/midi_file_fuzz.cc platform/mci/midi_file.cc \
                 -o "$out/midi_file_fuzz" ;;
    *) echo "unknown target $1" >&2; exit 2 ;;
  esac
}
for t in "${targets[@]}"; do
  build "$t"
  mkdir -p "fuzz/corpus/$t"
  "$out/${t}_fuzz" -max_total_time="$seconds" -max_len=${FUZZ_MAX_LEN:-100000} -rss_limit_mb=2048 \
    -print_final_stats=1 "fuzz/corpus/$t"
done
