#!/usr/bin/env bash
# Runs the real program on the SDL backend under a private Xvfb and acts like a user:
#   tools/end_to_end.sh VORN_BINARY PREFIX HOME WORK_DIR WAV_X WAV_Y SWAP_X SWAP_Y EXIT_X EXIT_Y
# PREFIX is a prepared installation (drive_c/WINDOWS/SYSTEM.INI, drive_c/VORN), HOME its home.
# Clicks the WAV radio button and the Swap button at the given screen points, writes
# WORK_DIR/screen.png, clicks Exit and waits for the program to end. Exit code 0 on success,
# 77 when Xvfb, xdotool or ImageMagick's import is missing.
set -u
vorn=$1 prefix=$2 home=$3 work=$4
shift 4
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null 2>&1 || exit 77
done
# Xvfb picks a free display number itself and writes it to fd 3 once it takes clients, so
# tests running side by side never share a server.
display=""
: >"$work/display.txt"
# -noreset: the server would start over each time its last client (an xdotool) goes, and
# refuse the program meanwhile.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$work/display.txt" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 200); do
  # A whole line (number and newline) means the server is ready.
  if [[ $(wc -l <"$work/display.txt") -ge 1 ]]; then
    display=":$(head -n 1 "$work/display.txt")"
    break
  fi
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
[[ -n "$display" ]] || { echo "no free display for Xvfb" >&2; exit 1; }
cleanup() {
  [[ -n "${program:-}" ]] && kill "$program" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
export DISPLAY=$display VORN_PREFIX=$prefix HOME=$home
unset VORN_HEADLESS_FOR_TESTING
mkdir -p "$HOME"
"$vorn" >"$work/vorn.log" 2>&1 &
program=$!
# The program's windows appear on the X screen under the name "VORN".
for _ in $(seq 1 200); do
  xdotool search --name "^VORN$" >/dev/null 2>&1 && break
  sleep 0.05
done
sleep 1
click() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool click 1; sleep 0.4; }
click "$1" "$2"
click "$3" "$4"
xdotool mousemove 790 590
sleep 0.5
import -window root "$work/screen.png" || exit 1
click "$5" "$6"
for _ in $(seq 1 100); do
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program" 2>/dev/null; then echo "the program did not end" >&2; exit 1; fi
wait "$program"
code=$?
program=""
exit $code
