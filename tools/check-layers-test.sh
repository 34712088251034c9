#!/usr/bin/env bash
# The include checker's own test: plants each include form that must fail in a copy of the
# tree's sources and expects check-layers.sh to name every one of them, and nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
git ls-files -z '*.h' '*.cc' | tar --null -T - -cf - | tar -xf - -C "$tree"

# plant FILE LINE...: writes the lines into FILE of the copy.
plant() {
  local file=$1
  shift
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s\n' "$@" >"$tree/$file"
}
# Includes of a layer above, in every form the compiler reads.
plant shell/planted_angle.cc '#include <app/main_loop.h>'
plant shell/planted_relative.cc '#include "../app/main_loop.h"'
plant shell/planted_spaced.cc '#  include "app/main_loop.h"'
plant shell/planted_hash_spaced.cc '  #	include   <app/main_loop.h>'
plant platform/dos/planted_beside.cc '#include "../user/user.h"'
# A private header reached by a relative include.
plant shell/planted_private.cc '#include "../platform/user/display.h"'
# fuzz/: an unlisted program, and a listed one that reaches above its folder.
plant fuzz/planted_unlisted.cc '#include "platform/base/status.h"'
printf '%s\n' '#include "app/main_loop.h"' >>"$tree/fuzz/generate_pictures.cc"
# Backend types forward-declared in a header a non-backend file includes, directly and through
# another header; and a system header of a backend in a non-backend file.
declarations=(
  'struct SDL_Window;'
  'typedef struct SDL_Renderer SDL_Renderer;'
  'typedef struct _cairo cairo_t;'
  'typedef struct _GstElement GstElement;'
  'struct _GstBus;'
  'typedef struct _XDisplay Display;'
  'typedef struct _GMainLoop GMainLoop;'
)
for i in "${!declarations[@]}"; do
  plant "platform/user/planted_types_$i.h" '#pragma once' "${declarations[$i]}"
  plant "platform/user/planted_types_user_$i.cc" "#include \"platform/user/planted_types_$i.h\""
done
plant platform/user/planted_through.h '#pragma once' '#include "planted_types_0.h"'
plant platform/user/planted_through_user.cc '#include "platform/user/planted_through.h"'
plant platform/user/planted_system.cc '#include <unistd.h>'
# An include the checker cannot follow, and a file outside every folder.
plant shell/planted_macro.cc '#include PLANTED_HEADER'
plant tools/planted_stray.cc '#include "platform/base/status.h"'

expected=(
  "shell/planted_angle.cc:1: includes app/main_loop.h (layer app is above shell)"
  "shell/planted_relative.cc:1: includes app/main_loop.h (layer app is above shell)"
  "shell/planted_spaced.cc:1: includes app/main_loop.h (layer app is above shell)"
  "shell/planted_hash_spaced.cc:1: includes app/main_loop.h (layer app is above shell)"
  "platform/dos/planted_beside.cc:1: includes platform/user/user.h (layer platform/user is above platform/dos)"
  "shell/planted_private.cc:1: includes platform/user/display.h (private to platform/user)"
  "fuzz/planted_unlisted.cc: a program of fuzz/ that fuzz_targets does not list"
  "fuzz/generate_pictures.cc:$(wc -l <"$tree/fuzz/generate_pictures.cc"): includes app/main_loop.h (layer app is above platform/pictures)"
  "platform/user/planted_through.h:2: includes platform/user/planted_types_0.h (a header with backend types in a non-backend file)"
  "platform/user/planted_through_user.cc:1: includes platform/user/planted_through.h (a header with backend types in a non-backend file)"
  "platform/user/planted_system.cc: includes a backend system header (outside the backend files)"
  "shell/planted_macro.cc:1: #include PLANTED_HEADER (an include that names no file)"
  "tools/planted_stray.cc: in no folder of the layer table"
)
for i in "${!declarations[@]}"; do
  expected+=("platform/user/planted_types_user_$i.cc:1: includes platform/user/planted_types_$i.h (a header with backend types in a non-backend file)")
done

if output=$(tools/check-layers.sh "$tree"); then
  echo "check-layers.sh passed a tree with planted faults"
  exit 1
fi
failed=0
for line in "${expected[@]}"; do
  if ! grep -qxF "$line" <<<"$output"; then
    echo "not reported: $line"
    failed=1
  fi
done
# Nothing else: the unplanted files of the copy pass, as the tree itself does. (The upward
# includes planted also close circles between folders, reported after the list.)
while IFS= read -r line; do
  [[ $line != "the folders include each other in a circle:" ]] || break
  if ! printf '%s\n' "${expected[@]}" | grep -qxF "$line"; then
    echo "reported, not planted: $line"
    failed=1
  fi
done <<<"$output"
if [[ $failed == 0 ]]; then
  echo "check-layers: every planted include fault is reported (${#expected[@]} of them)"
fi
exit $failed
