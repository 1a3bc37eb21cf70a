#!/usr/bin/env bash
# pictavo.exe takes its arguments as UTF-16 from the system and hands a file's name to the module in
# the system's code page (1252 in the lane's prefix): a name of that code page opens under its own
# title, one that the code page cannot hold gives one clear line and exit code 1.
# Usage: host_names.sh <pictavo.exe>
set -uo pipefail
source "$(dirname "$0")/../../scripts/wine-env"
exe="$(realpath "$1")"
samples="$(cd "$(dirname "$0")/../../samples" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
cp "$samples/anim.gif" "$work/café.gif"
cp "$samples/anim.gif" "$work/日本.gif"
cd "$work"

out="$(wine "$exe" info --json café.gif 2>&1 | tr -d '\r')"
echo "$out" | grep -qF '"title": "café.gif"' || fail "café.gif: $out"

out="$(wine "$exe" info 日本.gif 2>&1 | tr -d '\r')"
code=$?
expected="pictavo: 日本.gif: its name has characters that the system's code page (1252) cannot hold, and the module takes names in that code page"
[ "$out" = "$expected" ] || fail "日本.gif: $out"
wine "$exe" info 日本.gif >/dev/null 2>&1
[ $? = 1 ] || fail "日本.gif does not exit with 1"

# Windows paths, backslashes and all: --out-dir puts each picture in DIR under its own name, with a
# separator at DIR's end or without.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
mkdir "$work/out"
wine "$exe" convert "$(winpath "$work/café.gif")" --out-dir "$(winpath "$work/out")" --format png >/dev/null 2>&1 \
  && [ -s "$work/out/café.png" ] || fail "--out-dir with a Windows path wrote no out\\café.png: $(ls "$work/out")"
wine "$exe" convert "$(winpath "$samples/photo.jpg")" --out-dir "$(winpath "$work/out")\\" --format bmp >/dev/null 2>&1 \
  && [ -s "$work/out/photo.bmp" ] || fail "--out-dir ending in a backslash wrote no out\\photo.bmp: $(ls "$work/out")"

[ "$failures" = 0 ] || exit 1
echo "names in the code page open, the others fail clearly, and Windows paths name the outputs"
