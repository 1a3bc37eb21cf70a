#!/usr/bin/env bash
# pictavo.exe register and unregister: the module beside the program registers itself in the
# prefix's registry as regsvr32 has it do, a player then comes from the registration, and unregister
# takes the keys away again.
# Usage: host_register.sh <pictavo.exe> <PictavoModule.dll>
set -uo pipefail
source "$(dirname "$0")/../../scripts/wine-env"

exe="$1"
dll="$2"
dos_dll="Z:$(realpath "$dll" | tr / '\\')"
samples="$(cd "$(dirname "$0")/../../samples" && pwd)"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
clsid='{F9D48630-FB94-4C8E-8FD3-D09DC882C094}'
server="HKCR\\CLSID\\$clsid\\InprocServer32"

wine reg query "$server" >/dev/null 2>&1 && fail "the module is registered before the test"

out="$(wine "$exe" register 2>&1 | tr -d '\r')" || fail "register exited with $?: $out"
[ "$out" = "registered $dos_dll" ] || fail "register said: $out"
registered="$(wine reg query "$server" /ve 2>/dev/null | tr -d '\r')"
echo "$registered" | grep -qiF "$dos_dll" || fail "InprocServer32 is not the DLL: $registered"

# With the registration in place and no module beside the program that it could load instead.
PICTAVO_MODULE='Z:\nowhere\PictavoModule.dll' wine "$exe" info "Z:$samples/anim.gif" >/dev/null 2>&1 ||
  fail "no player from the registration"

out="$(wine "$exe" unregister 2>&1 | tr -d '\r')" || fail "unregister exited with $?: $out"
wine reg query "HKCR\\CLSID\\$clsid" >/dev/null 2>&1 && fail "the class is still registered after unregister"

[ "$failures" = 0 ] || exit 1
echo "register and unregister change the registry as regsvr32 does"
