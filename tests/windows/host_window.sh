#!/usr/bin/env bash
# pictavo.exe play in a real window under Wine's X11 driver, in a prefix of its own: the client area
# that the X server shows is the picture's 1:1 snapshot (pictavo.exe play --fast --out in the same
# prefix), a wider window shows it with its shape kept between the bands, and q ends the program
# with exit code 0.
# Usage: host_window.sh <pictavo.exe> <prefix folder>
# On the X display PICTAVO_TEST_DISPLAY, else on an Xvfb of its own; skipped (77) without Xvfb,
# xdotool or xwd.
set -uo pipefail
exe="$1"
export PICTAVO_WINE_PREFIX="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in xdotool xwd convert; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done

work="$(mktemp -d)"
xvfb=""
cleanup() {
  [ -n "${player:-}" ] && kill "$player" 2>/dev/null
  "$root/scripts/wine-prefix" --stop
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
display="${PICTAVO_TEST_DISPLAY:-}"
if [ -z "$display" ]; then
  command -v Xvfb >/dev/null || { echo "no Xvfb: skipped"; exit 77; }
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start: skipped"; exit 77; }
  display=":$(cat "$work/display")"
fi
export PICTAVO_WINE_DISPLAY="$display"
"$root/scripts/wine-prefix" --x11 || { echo "FAILED: the X11 prefix cannot be made"; exit 1; }

cd "$root"
"$root/scripts/wine-run" "$exe" play --fast --out 'Z:'"$(echo "$work/snapshot" | tr / '\\')" samples/photo.jpg ||
  { echo "FAILED: the snapshot cannot be made"; exit 1; }

"$root/scripts/wine-run" "$exe" play samples/photo.jpg >"$work/play.out" 2>&1 &
player=$!
window=""
for _ in $(seq 100); do
  window="$(DISPLAY="$display" xdotool search --name '^photo\.jpg$' 2>/dev/null | head -1)"
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "FAILED: no window named photo.jpg came: $(cat "$work/play.out")"; exit 1; }

# The first paint comes after the window is mapped: the client area is read until it shows the
# picture, for a while.
shown=1
for _ in $(seq 50); do
  if DISPLAY="$display" xwd -silent -id "$window" 2>/dev/null | convert xwd:- "$work/window.png" 2>/dev/null &&
    [ "$(compare -metric AE "$work/window.png" "$work/snapshot/frame-0000.png" null: 2>&1)" = "0" ]; then
    shown=0
    break
  fi
  sleep 0.2
done
failures=0
if [ "$shown" != 0 ]; then
  echo "FAILED: the window's client area is not the snapshot ($(convert "$work/window.png" -format '%wx%h' info: 2>&1))"
  failures=1
fi

# Twice as wide: the picture keeps its shape, at its size in the middle between the dark grey bands.
DISPLAY="$display" xdotool windowsize "$window" 160 60 2>/dev/null
kept=1
for _ in $(seq 50); do
  if DISPLAY="$display" xwd -silent -id "$window" 2>/dev/null | convert xwd:- "$work/wide.png" 2>/dev/null &&
    convert "$work/wide.png" -crop 80x60+40+0 +repage "$work/middle.png" 2>/dev/null &&
    [ "$(compare -metric AE "$work/middle.png" "$work/snapshot/frame-0000.png" null: 2>&1)" = "0" ] &&
    [ "$(convert "$work/wide.png" -format '%[pixel:p{5,30}] %[pixel:p{154,30}] %wx%h' info: 2>&1)" = \
      "srgb(32,32,32) srgb(32,32,32) 160x60" ]; then
    kept=0
    break
  fi
  sleep 0.2
done
if [ "$kept" != 0 ]; then
  echo "FAILED: at 160 x 60 the picture is not in the middle between the bands"
  failures=1
fi

DISPLAY="$display" xdotool windowfocus "$window" key q 2>/dev/null
code=""
for _ in $(seq 50); do
  if ! kill -0 "$player" 2>/dev/null; then
    wait "$player"
    code=$?
    break
  fi
  sleep 0.2
done
player=""
[ "$code" = 0 ] || { echo "FAILED: q did not end pictavo.exe with 0 (${code:-still running}): $(cat "$work/play.out")"; failures=1; }
[ "$failures" = 0 ] || exit 1
echo "the window shows the snapshot, keeps the shape when wider, and q ends it"
