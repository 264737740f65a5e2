#!/usr/bin/env bash
# windows.sh ZIP SOURCE RUNNER LINUX_DEMO WORK: the pupil programs of this folder built through the
# Windows package's CMake package, as a pupil's IDE builds them, with MinGW-w64's win32-threads
# flavour (the zip is built with the posix one) and, for reference, with the posix flavour;
# and the C star for the MSVC ABI, linked with kritzelbau.lib.
# Each .exe must need no DLL but Windows' own and libkritzelbau.dll, and run under Wine with
# only that DLL beside it and nothing on WINEPATH, driven by kritzelbau-run (RUNNER) with its
# script. Both flavours' pictures, output, dialog log and status must be the same byte for
# byte, the output what ausgabe/<program>.txt says, as on Linux, and the drawing program's
# picture (lines and dots, no text) the Linux one's (LINUX_DEMO, run here too). Runs inside
# with-wine.sh (WINEPREFIX and DISPLAY set).
set -euo pipefail
zip=$1 src=$(realpath "$2") runner=$3 linux_demo=$4 work=$5
triple=x86_64-w64-mingw32
fail() { echo "$*"; exit 1; }
rm -rf "$work" && mkdir -p "$work/kritzelbau"
(cd "$work/kritzelbau" && cmake -E tar xf "$zip") # as into C:\kritzelbau: no folder around it
pkg=$work/kritzelbau
programs=(stern stern_c tasten zaehlstift kritzeldemo)

# The flavours by name: installing the win32 one makes it Debian's plain x86_64-w64-mingw32-g++.
for flavour in win32 posix; do
  cmake -S "$src/tests/abi" -B "$work/$flavour" -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_SYSTEM_PROCESSOR=x86_64 -DCMAKE_C_COMPILER=$triple-gcc-$flavour \
    -DCMAKE_CXX_COMPILER=$triple-g++-$flavour -DKritzelbau_DIR="$pkg/lib/cmake/Kritzelbau" \
    -DKB_DEMO_SOURCE="$src/demo/kritzeldemo.cpp" >"$work/$flavour.log" 2>&1 ||
    { cat "$work/$flavour.log"; fail "$flavour: configuring failed"; }
  cmake --build "$work/$flavour" >>"$work/$flavour.log" 2>&1 ||
    { cat "$work/$flavour.log"; fail "$flavour: building failed"; }
  for p in "${programs[@]}"; do
    foreign=$($triple-objdump -p "$work/$flavour/$p.exe" | sed -n 's/^\s*DLL Name: //p' |
      grep -viE '^(kernel32|user32|gdi32|msvcrt|libkritzelbau)\.dll$' || true)
    [ -z "$foreign" ] || fail "$flavour: $p.exe needs $foreign"
  done
  cp "$pkg/bin/libkritzelbau.dll" "$work/$flavour/"
done

# Microsoft's linker's route: clang for the MSVC ABI and lld-link, which takes link.exe's options
# and import libraries, with the zip's kritzelbau.lib. Without an MSVC run-time here, the C
# star drawing and printing nothing; its pictures must be the C++ star's.
mkdir -p "$work/msvc"
clang --target=x86_64-pc-windows-msvc -ffreestanding -O2 -DKB_OHNE_LAUFZEIT \
  -I"$pkg/include/kritzelbau" -c "$src/tests/abi/stern.c" -o "$work/msvc/stern.obj"
lld-link /nologo /entry:main /subsystem:console /nodefaultlib "$work/msvc/stern.obj" \
  "$pkg/lib/kritzelbau.lib" /out:"$work/msvc/stern.exe"
cp "$pkg/bin/libkritzelbau.dll" "$work/msvc/"

unset WINEPATH
line=$("$runner" -t 60 -o "$work/out/msvc/stern" wine "$work/msvc/stern.exe") || true
for flavour in win32 posix; do
  for p in "${programs[@]}"; do
    script=()
    [ ! -f "$src/tests/abi/$p.skript" ] || script=(-s "$src/tests/abi/$p.skript")
    line=$("$runner" "${script[@]}" -t 60 -o "$work/out/$flavour/$p" wine "$work/$flavour/$p.exe") || true
    echo "${line% ordner=*}" >"$work/out/$flavour/$p/zeile.txt"
    # Windows' console writes CRLF.
    tr -d '\r' <"$work/out/$flavour/$p/ausgabe.txt" >"$work/out/$flavour/$p/ausgabe.lf"
  done
done

for p in "${programs[@]}"; do
  for f in "$work"/out/win32/"$p"/*; do
    name=$(basename "$f")
    [ "$name" != ergebnis.txt ] || continue # the runner's line, which names the folder
    cmp -s "$f" "$work/out/posix/$p/$name" || fail "$p: $name differs between the win32 and posix flavours"
  done
  [ "$(ls "$work/out/win32/$p")" = "$(ls "$work/out/posix/$p")" ] || fail "$p: other files"
  grep -q "^kritzelbau-run: ende=normal status=0 dialoge=1 " "$work/out/win32/$p/zeile.txt" ||
    fail "$p: $(cat "$work/out/win32/$p/zeile.txt")"
  [ -s "$work/out/win32/$p/ende.png" ] || fail "$p: no picture"
  cmp -s "$work/out/win32/$p/ausgabe.lf" "$src/tests/abi/ausgabe/${p%_c}.txt" ||
    fail "$p printed: $(cat "$work/out/win32/$p/ausgabe.lf")"
done
[ "${line% ordner=*}" = "$(cat "$work/out/posix/stern/zeile.txt")" ] || fail "msvc: $line"
for f in ende.png dialog-1.png dialoge.txt; do
  cmp -s "$work/out/msvc/stern/$f" "$work/out/posix/stern/$f" || fail "msvc: $f differs from the C++ star's"
done
# Text is drawn by another engine on Windows (GDI), lines and dots by the same arithmetic.
"$runner" -s "$src/tests/abi/kritzeldemo.skript" -t 60 -o "$work/out/linux" \
  "$linux_demo" >/dev/null || true
cmp -s "$work/out/win32/kritzeldemo/ende.png" "$work/out/linux/ende.png" ||
  fail "the drawing program's picture under Wine is not the Linux one's"
echo "windows compilers ok"
