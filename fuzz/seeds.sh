#!/usr/bin/env bash
# Builds each fuzz target's seed corpus folder from the external test suites, our own fixtures, the
# module's registrar script and the store_ops programs of store_ops_seeds.txt:
#
#   fuzz/seeds.sh OUT EXTERNAL FIXTURES MODULE
#
# OUT/<target>/ gets every picture (or registry text, or registrar script) of the target's format, each
# followed by one mode byte (the
# targets read their mode from the input's last byte; see fuzz/*_harness.h), the modes spread over the
# seeds so that the corpus starts in all of them. Kept crashers, FIXTURES/crashers/<target>-*, are
# fuzz inputs already and are copied as they are. Nothing here is ever written into the repository.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 OUT EXTERNAL FIXTURES MODULE" >&2
  exit 2
fi
out=$1
external=$2
fixtures=$3
module=$4

if [ ! -d "$external" ]; then
  echo "seeds: $external is missing; the seed corpora need the external test suites" >&2
  exit 1
fi

# An odd step through the 256 modes visits all of them and varies the high bits from the first seeds on.
mode_step=151

# add_seeds TARGET ROOT FIND-ARGS...: the files that `find ROOT FIND-ARGS` lists, with a mode byte each.
add_seeds() {
  local target=$1 root=$2
  shift 2
  [ -d "$root" ] || return 0
  local dir="$out/$target"
  mkdir -p "$dir"
  local count
  count=$(find "$dir" -type f | wc -l)
  local file rel name mode
  while IFS= read -r -d '' file; do
    rel=${file#"$root"/}
    name="$(basename "$root")_${rel//\//_}"
    mode=$(( (count * mode_step) % 256 ))
    { cat "$file"; printf "\\$(printf '%03o' "$mode")"; } > "$dir/$name"
    count=$((count + 1))
  done < <(find "$root" -type f \( "$@" \) -not -path '*/reference/*' -not -path '*/crashers/*' -print0 | sort -z)
}

targets=(bmp jpeg gif_still gif_anim png wbmp ota regfile registrar convert_read store_ops)
for t in "${targets[@]}"; do
  rm -rf "${out:?}/$t"
  mkdir -p "$out/$t"
done

add_seeds bmp "$external/bmpsuite" -iname '*.bmp'
add_seeds jpeg "$external/jpeg" -iname '*.jpg' -o -iname '*.jpeg'
add_seeds gif_still "$external/gif" -iname '*.gif'
add_seeds gif_anim "$external/gif" -iname '*.gif'
add_seeds png "$external/pngsuite" -iname '*.png'
add_seeds wbmp "$external/wbmp-ota" -iname '*.wbmp' -o -iname '*.otb'
add_seeds ota "$external/wbmp-ota" -iname '*.wbmp' -o -iname '*.otb'

add_seeds bmp "$fixtures" -iname '*.bmp'
add_seeds jpeg "$fixtures" -iname '*.jpg' -o -iname '*.jpeg'
add_seeds gif_still "$fixtures" -iname '*.gif'
add_seeds gif_anim "$fixtures" -iname '*.gif'
add_seeds png "$fixtures" -iname '*.png'
add_seeds wbmp "$fixtures" -iname '*.wbmp' -o -iname '*.wbm' -o -iname '*.otb' -o -iname '*.obm'
add_seeds ota "$fixtures" -iname '*.wbmp' -o -iname '*.wbm' -o -iname '*.otb' -o -iname '*.obm'
add_seeds convert_read "$external/pngsuite" -iname '*.png'
add_seeds convert_read "$fixtures" -iname '*.png' -o -iname '*.gif' -o -iname '*.jpg' -o -iname '*.bmp' -o -iname '*.wbmp'
add_seeds regfile "$fixtures" -iname '*.reg'
add_seeds registrar "$module" -iname '*.rgs'
add_seeds registrar "$fixtures" -iname '*.rgs'

# The store_ops programs are kept as hex beside this script, one a line with its name, the mode byte
# already their last.
while read -r name hex; do
  case "$name" in '#'* | '') continue ;; esac
  printf '%b' "$(printf '%s' "$hex" | sed 's/../\\x&/g')" > "$out/store_ops/$name"
done < "$(dirname "$0")/store_ops_seeds.txt"

if [ -d "$fixtures/crashers" ]; then
  for t in "${targets[@]}"; do
    for crasher in "$fixtures/crashers/$t"-*; do
      if [ -f "$crasher" ]; then cp "$crasher" "$out/$t/crasher_$(basename "$crasher")"; fi
    done
  done
fi

for t in "${targets[@]}"; do
  if [ -z "$(ls -A "$out/$t")" ]; then
    echo "seeds: no seed for $t" >&2
    exit 1
  fi
done
