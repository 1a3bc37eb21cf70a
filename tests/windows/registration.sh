#!/usr/bin/env bash
# Self-registration of PictavoModule.dll on a real Win32 implementation: regsvr32 writes every key of
# the registry script and the type library, regsvr32 /u takes them away again and leaves the keys the
# script marks NoRemove. Also: the DLL shows exactly the four exports and needs only system DLLs.
# Usage: registration.sh <PictavoModule.dll> <objdump>
set -uo pipefail
source "$(dirname "$0")/../../scripts/wine-env"

dll="$1"
objdump="$2"
dos_dll="Z:$(realpath "$dll" | tr / '\\')"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

clsid='{F9D48630-FB94-4C8E-8FD3-D09DC882C094}'
libid='{FA300B73-C989-48EA-B704-CCE8FD002749}'

# `expect_value KEY NAME VALUE`: the value (NAME "" for the default) is there and is VALUE.
expect_value() {
  local key="$1" name="$2" value="$3" out
  if [ -z "$name" ]; then
    out="$(wine reg query "$key" /ve 2>/dev/null | tr -d '\r')"
    name='(Default)'
  else
    out="$(wine reg query "$key" /v "$name" 2>/dev/null | tr -d '\r')"
  fi
  echo "$out" | grep -qF -- "$name    REG_SZ    $value" || fail "$key [$name] is not '$value': $out"
}
expect_key() { wine reg query "$1" >/dev/null 2>&1 || fail "$1 is missing"; }
expect_no_key() { ! wine reg query "$1" >/dev/null 2>&1 || fail "$1 is still there"; }

# --- the DLL as shipped ---------------------------------------------------------------------------
exports="$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^[[:space:]]*\[ *[0-9]+\]/ {print $NF}' | sort -u | tr '\n' ' ')"
[ "$exports" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ] ||
  fail "exports are: $exports"
imports="$("$objdump" -p "$dll" | awk '/DLL Name:/ {print tolower($3)}' | sort | tr '\n' ' ')"
for name in $imports; do
  case "$name" in
    kernel32.dll | user32.dll | gdi32.dll | ole32.dll | oleaut32.dll | msvcrt.dll) ;;
    *) fail "imports $name, which is not a system DLL" ;;
  esac
done

# --- register -------------------------------------------------------------------------------------
wine regsvr32 /s "$dos_dll" || fail "regsvr32 /s exited with $?"

expect_value 'HKCR\PictavoModule.Player.1' "" 'Player Class'
expect_value 'HKCR\PictavoModule.Player.1\CLSID' "" "$clsid"
expect_value 'HKCR\PictavoModule.Player' "" 'Player Class'
expect_value 'HKCR\PictavoModule.Player\CLSID' "" "$clsid"
expect_value 'HKCR\PictavoModule.Player\CurVer' "" 'PictavoModule.Player.1'
expect_value "HKCR\\CLSID\\$clsid" "" 'Player Class'
expect_value "HKCR\\CLSID\\$clsid\\ProgID" "" 'PictavoModule.Player.1'
expect_value "HKCR\\CLSID\\$clsid\\VersionIndependentProgID" "" 'PictavoModule.Player'
expect_key "HKCR\\CLSID\\$clsid\\Programmable"
expect_value "HKCR\\CLSID\\$clsid\\InprocServer32" "" "$dos_dll"
expect_value "HKCR\\CLSID\\$clsid\\InprocServer32" ThreadingModel 'Apartment'
expect_value "HKCR\\CLSID\\$clsid\\TypeLib" "" "$libid"
# The type library, from the DLL's own resource.
expect_value "HKCR\\TypeLib\\$libid\\1.0" "" 'Orvane Pictavo Module 1.0 Type Library'
expect_value "HKCR\\TypeLib\\$libid\\1.0\\0\\win32" "" "$dos_dll"
expect_value "HKCR\\TypeLib\\$libid\\1.0\\HELPDIR" "" "${dos_dll%\\*}\\"

# Registering again changes nothing and succeeds.
wine regsvr32 /s "$dos_dll" || fail "a second regsvr32 /s exited with $?"
expect_value "HKCR\\CLSID\\$clsid\\InprocServer32" "" "$dos_dll"

# --- unregister -----------------------------------------------------------------------------------
wine regsvr32 /u /s "$dos_dll" || fail "regsvr32 /u /s exited with $?"
expect_no_key 'HKCR\PictavoModule.Player.1'
expect_no_key 'HKCR\PictavoModule.Player'
expect_no_key "HKCR\\CLSID\\$clsid"
expect_no_key "HKCR\\TypeLib\\$libid"
expect_key 'HKCR\CLSID'
# Taking away what is not there succeeds too.
wine regsvr32 /u /s "$dos_dll" || fail "a second regsvr32 /u /s exited with $?"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "registration: every check passed"
