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

# --- convert: the files, byte for byte ------------------------------------------------------------
digest() { sha256sum <"$1" | cut -d' ' -f1; }
rm -rf "$work/convert"
mkdir -p "$work/convert"
: >"$work/convert.txt"
# `convert_to IN NAME`: IN converted to convert/NAME, and its digest in the list.
convert_to() {
  if "${pictavo[@]}" convert "$1" "$rel_work/convert/$2" >"$work/convert.err" 2>&1; then
    echo "$2 $(digest "$work/convert/$2")" >>"$work/convert.txt"
  else
    fail "convert $1 $2: $(cat "$work/convert.err")"
  fi
}
lossless="samples/anim.gif samples/alpha.png samples/logo.otb"
[ -n "${PICTAVO_HOST_SKIP_WBMP:-}" ] || lossless="$lossless samples/mono.wbmp"
for sample in $lossless; do
  for format in gif png bmp; do convert_to "$sample" "$(basename "$sample").$format"; done
done
# A BMP as input too: the animation's first frame, made above.
for format in gif png; do convert_to "$rel_work/convert/anim.gif.bmp" "anim.gif.bmp.$format"; done
# The black-and-white sample to the two one-bit formats.
for format in wbmp otb; do convert_to samples/logo.otb "logo.otb.$format"; done
[ -n "${PICTAVO_HOST_SKIP_WBMP:-}" ] || grep -v '^mono\.wbmp' "$work/convert.txt" >"$work/convert.shared" || true
[ -n "${PICTAVO_HOST_SKIP_WBMP:-}" ] && cp "$work/convert.txt" "$work/convert.shared"
same convert.txt "$work/convert.shared"

# A JPEG within what two JPEG decoders may differ by: no channel of a pixel more than 12 of 255 off.
if "${pictavo[@]}" convert samples/photo.jpg "$rel_work/convert/photo.png" >"$work/convert.err" 2>&1; then
  if [ "$update" = 1 ]; then
    cp "$work/convert/photo.png" "$here/expected/photo.png"
  else
    peak="$(compare -metric PAE "$here/expected/photo.png" "$work/convert/photo.png" null: 2>&1 | cut -d' ' -f1)"
    [ -n "$peak" ] && [ "${peak%.*}" -le $((12 * 257)) ] 2>/dev/null || fail "photo.jpg to PNG is off by $peak"
  fi
else
  fail "convert samples/photo.jpg: $(cat "$work/convert.err")"
fi

# --- convert --out-dir -j 2: the same files from worker processes ------------------------------------
rm -rf "$work/batch"
mkdir -p "$work/batch"
if "${pictavo[@]}" convert samples/anim.gif samples/alpha.png samples/logo.otb --format png -j 2 \
    --out-dir "$rel_work/batch" >"$work/batch.err" 2>&1; then
  for sample in anim.gif alpha.png logo.otb; do
    [ "$(digest "$work/batch/${sample%.*}.png")" = "$(digest "$work/convert/$sample.png")" ] ||
      fail "the batch's ${sample%.*}.png is not convert's"
  done
else
  fail "the batch: $(cat "$work/batch.err")"
fi

[ "$failures" = 0 ] || exit 1
echo "the outputs are as expected"
