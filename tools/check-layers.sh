#!/usr/bin/env bash
# Checks the includes of the whole tree, tests included, and prints each offending include as
# FILE:LINE: INCLUDE (why). It fails
#  1. on an include of a header of a layer above the file's own (the layers are listed below);
#  2. on a circle between folders;
#  3. on an include of a header that another folder keeps private: a folder's public headers
#     are listed in public_headers below, every other header of it is for its own files only;
#  4. on an include, outside the backend files (*_sdl.cc, *_cairo.cc, *_gst.cc, *_posix.cc,
#     *_iconv.cc and their headers, and the entries of helper executables, *_main.cc, which put
#     the backends of their process together), of a header that names backend types: one that
#     includes SDL, Cairo, GStreamer, GLib, X11 or POSIX headers, itself or through another
#     header.
#
# Tests (*_test.cc), fuzz targets (*_fuzz.cc) and test support (*_testing.cc, *_testing.h) are
# checked like the code beside them, and their includes are part of the folder graph, with
# these allowances and no others:
#  - any of them may include the test support of platform/testing (the test driver, temporary
#    installations, scripted dialog answers), which is not a layer the program is built on:
#    those includes are left out of the graph; platform/testing may include the private
#    headers listed in testing_reaches, through which it drives the window system;
#  - the end-to-end tests (*_end_to_end_test.cc), and the tests listed in whole_program_tests,
#    boot the whole program through app/program_test_fixture.h and may include app/ (also left
#    out of the graph);
#  - rule 4 does not hold for them: they look at what the backends made.
# The command folders' tests set up the program with shell/command_testing.h, an ordinary
# include of a layer below them. Benchmarks (bench/) measure the whole program and may include
# any layer; rule 3 holds for them too.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(
  "platform/base"
  "platform/dos"
  "platform/pictures"
  "platform/gdi"
  "platform/user"
  "platform/dialogs"
  "platform/mci"
  "platform/testing"
  "resources"
  "database"
  "shell"
  "scanner media fileops database_commands"
  "app"
)

# The headers each folder offers to the others. A header that is not listed here is private to
# its folder. platform/testing offers all of its headers to every test.
declare -A public_headers=(
  [platform/base]="charset.h code_page.h geometry.h handles.h logical_mapping.h status.h
                   text_case.h"
  [platform/dos]="directory_read_ahead.h dos_file.h dos_path.h drive_map.h duplicate_proof.h
                  file_search.h file_system_identity.h file_system_posix.h installation.h
                  profile.h text_file.h"
  [platform/pictures]="metafile_builder.h metafile_player_cairo.h picture_decoder.h
                       picture_helper.h picture_sandbox.h"
  [platform/gdi]="bitmap_surfaces.h gdi.h gdi_cairo.h picture_library.h"
  [platform/user]="control_painter.h dialog_registry.h modal_loop.h popup_menu.h
                   termination_request.h user.h"
  [platform/dialogs]="file_dialog.h message_box.h"
  [platform/mci]="mci.h mci_devices.h media_engine.h"
  [platform/testing]="*"
  [resources]="embedded_resources.h"
  [database]="case_rules.h database.h database_file.h media_kinds.h sort_order.h"
  [shell]="command_testing.h dialog_numbers.h dialog_windows.h event_poll.h file_copy.h
           globals.h hover_help.h list_selection.h modal_dialog.h program_windows.h
           status_line.h toolbar_images.h"
  [scanner]="directory_scan.h drive_dialog.h"
  [media]="player.h selected_file.h viewer.h"
  [fileops]="context_menu.h"
  [database_commands]="compression.h database_file_commands.h database_sort.h list_display.h"
  [app]="main_loop.h main_window.h program_test_fixture.h startup.h"
)
# The private headers the test driver works the window system through.
testing_reaches=" platform/user/display.h platform/user/window_clock.h
  platform/user/window_internal.h platform/dialogs/drop_down_box.h
  platform/dialogs/message_box_layout.h "
# Tests that still boot the whole program although they are no end-to-end tests; an entry goes
# when its test moves to shell/command_testing.h. CMakeLists.txt keeps the same list
# (vorn_whole_program_tests).
whole_program_tests=" database_commands/compression_test.cc "

declare -A rank
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do rank[$folder]=$i; done
done

# The folder of a path: the longest known folder it lies in.
folder_of() {
  local path=$1 best=""
  for folder in "${!rank[@]}"; do
    if [[ $path == "$folder"/* && ${#folder} -gt ${#best} ]]; then best=$folder; fi
  done
  printf '%s' "$best"
}

is_public() {
  local header=$1 folder=$2 listed=" ${public_headers[$2]:-} "
  [[ $listed == *" * "* || $listed == *[[:space:]]"${header#"$folder"/}"[[:space:]]* ]]
}

status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
files=$(git ls-files '*.h' '*.cc')

# Rule 4: the headers that name backend types, found by what they include.
backend_system='^#include <(SDL[^>]*|cairo[^>]*|gst/[^>]*|glib[^>]*|gio/[^>]*|X11/[^>]*|sys/[^>]*|unistd\.h|fcntl\.h|dirent\.h|pthread\.h|poll\.h|spawn\.h|pwd\.h|dlfcn\.h|signal\.h|termios\.h)>'
declare -A backend_header=()
for h in $(grep -lE "$backend_system" $(grep '\.h$' <<<"$files") || true); do
  backend_header[$h]=1
done
grown=1
while [[ $grown == 1 ]]; do
  grown=0
  for h in $(grep '\.h$' <<<"$files"); do
    [[ -z ${backend_header[$h]:-} ]] || continue
    while read -r target; do
      if [[ -n ${backend_header[$target]:-} ]]; then
        backend_header[$h]=1
        grown=1
        break
      fi
    done < <(sed -n 's/^#include "\(.*\)".*/\1/p' "$h")
  done
done

while IFS= read -r file; do
  from=$(folder_of "$file")
  [[ -n $from || $file == bench/* ]] || continue
  test_code=0
  [[ $file =~ _(test|fuzz|testing)\.(cc|h)$ || $from == platform/testing ]] && test_code=1
  whole_program=0
  [[ $file == *_end_to_end_test.cc || $whole_program_tests == *" $file "* ]] && whole_program=1
  backend=0
  [[ $file =~ _(sdl|cairo|gst|posix|iconv)\.(cc|h)$ || $file == *_main.cc ]] && backend=1
  while IFS=: read -r line include; do
    target=${include#*\"}
    target=${target%\"*}
    to=$(folder_of "$target")
    [[ -n $to ]] || continue
    if [[ $backend == 0 && $test_code == 0 && $file != bench/* &&
          -n ${backend_header[$target]:-} ]]; then
      echo "$file:$line: includes $target (a header with backend types in a non-backend file)"
      status=1
    fi
    [[ $to != "$from" ]] || continue
    if ! is_public "$target" "$to" &&
       ! [[ $from == platform/testing && $testing_reaches == *[[:space:]]"$target"[[:space:]]* ]]; then
      echo "$file:$line: includes $target (private to $to)"
      status=1
    fi
    [[ $file != bench/* ]] || continue
    # The allowances of tests: the test support, and app/ for the tests of the whole program.
    [[ $test_code == 1 && $to == platform/testing && $from != platform/testing ]] && continue
    [[ $whole_program == 1 && $to == app ]] && continue
    echo "$from $to" >>"$edges"
    if [[ ${rank[$to]} -gt ${rank[$from]} ]]; then
      echo "$file:$line: includes $target (layer $to is above $from)"
      status=1
    fi
  done < <(grep -n '^#include "' "$file" || true)
done <<<"$files"

# tsort reports a circle among the folders; every pair of one folder to itself is left out.
if ! loops=$(sort -u "$edges" | tsort 2>&1 >/dev/null) || [[ -n $loops ]]; then
  echo "the folders include each other in a circle:"
  echo "$loops"
  status=1
fi
if [[ $status == 0 ]]; then
  echo "layers: no include points upward or into another folder's private headers, no backend" \
       "types outside the backends, no circle between folders (tests included)"
fi
exit $status
