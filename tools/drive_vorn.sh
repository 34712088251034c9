#!/usr/bin/env bash
# Runs the real program on the SDL backend under a private Xvfb and takes a user's steps:
#   tools/drive_vorn.sh VORN PREFIX HOME WORK_DIR WIDTHxHEIGHT STEP...
# PREFIX is a prepared installation, HOME its home; extra environment (VORN_SCALE, ...) passes
# through. Each STEP is one of
#   click:X,Y     a left click at the screen point (then a short pause)
#   dclick:X,Y    a double click
#   sleep:SECONDS
#   shot:FILE     a screenshot of the whole screen, as WORK_DIR/FILE
#   windows:FILE  the top-level windows (xwininfo -root -tree) into WORK_DIR/FILE
# After the last step the program is ended (SIGKILL: nothing of its state is checked after).
# Exit code 0 on success, 77 when Xvfb, xdotool or ImageMagick's import is missing, 1 when the
# main window does not appear or the program ends by itself.
set -u
vorn=$1 prefix=$2 home=$3 work=$4 size=$5
shift 5
for tool in Xvfb xdotool import xwininfo; do
  command -v "$tool" >/dev/null 2>&1 || exit 77
done
display=""
: >"$work/display.txt"
# -noreset: the server would start over each time its last client (an xdotool) goes, and
# refuse the program meanwhile.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display.txt" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 200); do
  if [[ $(wc -l <"$work/display.txt") -ge 1 ]]; then
    display=":$(head -n 1 "$work/display.txt")"
    break
  fi
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
[[ -n "$display" ]] || { echo "no free display for Xvfb" >&2; exit 1; }
program=""
cleanup() {
  [[ -n "$program" ]] && kill -9 "$program" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
export DISPLAY=$display VORN_PREFIX=$prefix HOME=$home
unset VORN_HEADLESS_FOR_TESTING
mkdir -p "$HOME"
"$vorn" >"$work/vorn.log" 2>&1 &
program=$!
# The main window's caption starts with "Vornalis" or, with a database loaded, "VORN: ".
shown=""
for _ in $(seq 1 200); do
  if xdotool search --onlyvisible --name "^(Vornalis |VORN: [a-z])" >/dev/null 2>&1; then
    shown=1
    break
  fi
  sleep 0.05
done
[[ -n "$shown" ]] || { echo "the main window did not appear" >&2; exit 1; }
sleep 1
for step in "$@"; do
  kill -0 "$program" 2>/dev/null || { echo "the program ended before: $step" >&2; exit 1; }
  what=${step%%:*} arg=${step#*:}
  case $what in
    click) xdotool mousemove "${arg%,*}" "${arg#*,}"; sleep 0.2; xdotool click 1; sleep 0.5 ;;
    dclick) xdotool mousemove "${arg%,*}" "${arg#*,}"; sleep 0.2; xdotool click --repeat 2 1; sleep 0.5 ;;
    sleep) sleep "$arg" ;;
    shot) import -window root "$work/$arg" || exit 1 ;;
    windows) xwininfo -root -tree >"$work/$arg" || exit 1 ;;
    *) echo "unknown step $step" >&2; exit 1 ;;
  esac
done
exit 0
