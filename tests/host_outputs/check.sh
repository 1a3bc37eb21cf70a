#!/usr/bin/env bash
# What the pictavo command makes of the samples, the same on every system: the facts of `info --json`
# and the snapshots of `play --fast --out` (their pixels). Each system's build is held to the lists
# here, so that the Linux and the Windows builds are held to each other.
# Usage: check.sh [--update] <work folder> <pictavo> [runner...]
# The samples are named relative to the source tree, as a person in it would name them.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
update=0
if [ "${1:-}" = "--update" ]; then
  update=1
  shift
fi
work="$(mkdir -p "$1" && cd "$1" && pwd)"
shift
pictavo=("$@")
cd "$source_dir"
rel_work="$(realpath --relative-to="$source_dir" "$work")"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# `same NAME ACTUAL-FILE`: the file is as expected/NAME (updated instead with --update).
same() {
  if [ "$update" = 1 ]; then
    cp "$2" "$here/expected/$1"
  elif ! diff -u "$here/expected/$1" "$2"; then
    fail "$1 differs from what is expected"
  fi
}

# The pixels of a picture file, as a digest: files of two encoders compare by what they show.
pixels() { convert "$1" -depth 8 rgb:- | sha256sum | cut -d' ' -f1; }

# Wine's picture object reads a file that starts with two zero bytes as an icon, past the end of its
# header, and ends the process: mono.wbmp is left to the systems whose decoder refuses it.
# Its entry comes first, so that the list is the same without it.
samples="samples/alpha.png samples/anim.gif samples/logo.otb samples/photo.jpg"
[ -n "${PICTAVO_HOST_SKIP_WBMP:-}" ] || samples="samples/mono.wbmp $samples"

# --- info --json ----------------------------------------------------------------------------------
"${pictavo[@]}" info --json $samples >"$work/info.out" 2>"$work/info.err" || fail "info exited with $?: $(cat "$work/info.err")"
tr -d '\r' <"$work/info.out" | grep -v 'mono.wbmp' >"$work/info.json"
same info.json "$work/info.json"

# --- play --fast --out: the snapshot of every frame -------------------------------------------------
for sample in samples/anim.gif samples/alpha.png samples/logo.otb; do
  name="$(basename "$sample")"
  rm -rf "$work/play-$name"
  "${pictavo[@]}" play --fast --out "$rel_work/play-$name" "$sample" >"$work/play.err" 2>&1 ||
    fail "play $sample exited with $?: $(cat "$work/play.err")"
  : >"$work/play-$name.txt"
  for frame in "$work/play-$name"/*.png; do
    [ -f "$frame" ] && echo "$(basename "$frame") $(pixels "$frame")" >>"$work/play-$name.txt"
  done
  same "play-$name.txt" "$work/play-$name.txt"
done

[ "$failures" = 0 ] || exit 1
echo "the outputs are as expected"
