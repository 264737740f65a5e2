#!/usr/bin/env bash
# klasse_test.sh WINBUILD SRC WORK: kritzelbau-klasse.exe of the Windows build, installed as the
# zip lays it out, grades a class under Wine: good, wrong figure, does not compile, compiles
# for ever, endless loop, a child that tries to outlive the job, a forged summary, a console
# flood, a memory eater, a name with an umlaut (two files) and one like an option; with a
# model solution. Each row's ende and abweichung, the last line, the exit status, the table's
# form, the gallery's pictures, nothing left running; then the inputs a teacher gets wrong.
#
# No Windows g++ runs here. Each submission is built beforehand by Debian's MinGW g++ with the
# flags the zip's kritzelbau.pc gives, and kritzelbau-klasse.exe is pointed (--compiler) at a
# stand-in g++.exe (ersatz-gxx.cpp) that checks the command line it gets and hands back that
# build's program, messages and exit status. So this covers everything of kritzelbau-klasse.exe
# but the compiler itself. Runs inside with-wine.sh (WINEPREFIX and DISPLAY set).
set -euo pipefail
winbuild=$1 src=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
fail=0
bad() { echo "FAIL: $*"; fail=1; }
stage=$work/stage
cmake --install "$winbuild" --prefix "$stage" >/dev/null
[ -f "$stage/bin/kritzelbau-klasse.exe" ] || { echo "FAIL: no kritzelbau-klasse.exe in bin/"; exit 1; }
gxx=x86_64-w64-mingw32-g++-posix
mkdir -p "$work/ersatz/vorab"
$gxx -std=c++17 -O1 -municode -static "$src/tests/windows/ersatz-gxx.cpp" -o "$work/ersatz/g++.exe"

a=$work/abgaben
haus=$src/examples/haus.cpp
mkdir -p "$a/Jürgen Müller"
cp "$haus" "$a/gut.cpp"
cp "$haus" "$a/-x.cpp"
sed 's/Drehe(135)/Drehe(130)/' "$haus" >"$a/falsch.cpp"
echo 'int main() { x }' >"$a/kaputt.cpp"
echo 'int main() {}' >"$a/langsam.cpp"
sed 's/int main()/int hilfe(); int main()/' "$haus" >"$a/Jürgen Müller/haus.cpp"
echo 'int hilfe() { return 1; }' >"$a/Jürgen Müller/hilfe.cpp"
trace=$(winepath -w "$work/spur.txt")
# The runner test's misbehaving program, one way each, without arguments as a class has it.
for mode in rechnet:endlos kind:kind faelscht:faelscht speicher:frisst; do
  cat >"$a/${mode#*:}.cpp" <<SRC
#define main pruefling_main
#include "$src/tests/windows/pruefling.cpp"
#undef main
int main() {
  char self[] = "programm", mode[] = "${mode%%:*}", path[] = R"($trace)";
  char* argv[] = {self, mode, path, nullptr};
  return pruefling_main(3, argv);
}
SRC
done
cat >"$a/flut.cpp" <<'SRC'
#include <kritzelbau.h>
#include <cstdio>
#include <vector>
int main() {
  new Bildschirm; Buntstift* s = new Buntstift; Tastatur t;
  s->GeheZu(10, 10); s->Senken(); s->GeheZu(300, 10);
  for (int i = 0; i < 1000; ++i) t.TasteVorhanden();
  std::vector<char> b(1 << 20, 'x'); b.back() = '\n';
  for (int i = 0; i < 20; ++i) fwrite(b.data(), 1, b.size(), stdout);
  return 0;
}
SRC
cp "$haus" "$work/muster.cpp"
# What the real compiler gives for each, as the stand-in will hand it back.
prebuild() { # NAME SOURCES...
  local name=$1 status=0
  shift
  LANGUAGE=de LC_MESSAGES=de_DE.UTF-8 $gxx -std=c++17 -O1 "$@" -o "$work/ersatz/vorab/$name.exe" \
    -I"$stage/include/kritzelbau" "$stage/lib/libkritzelbau.dll.a" -static \
    2>"$work/ersatz/vorab/$name.txt" || status=$?
  echo $status >"$work/ersatz/vorab/$name.status"
}
for f in "$a"/*.cpp "$work/muster.cpp"; do
  n=$(basename "$f" .cpp)
  [ "$n" = langsam ] || prebuild "$n" "$f" &
done
prebuild "Jürgen Müller" "$a/Jürgen Müller/haus.cpp" "$a/Jürgen Müller/hilfe.cpp" &
wait

klasse() { # the class program with the stand-in compiler; its stdout in out.txt
  local status=0
  wine "$stage/bin/kritzelbau-klasse.exe" --compiler "$(winepath -w "$work/ersatz/g++.exe")" \
    --uebersetzungszeit 5 "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
  tr -d '\r' <"$work/out.txt" >"$work/out.lf"
  return $status
}
erg=$work/ergebnis
status=0
start=$(date +%s)
klasse -m "$(winepath -w "$work/muster.cpp")" -t 3 -j 4 -o "$(winepath -w "$erg")" \
  "$(winepath -w "$a")" || status=$?
took=$(( $(date +%s) - start ))
cat "$work/out.lf"
[ $status -eq 1 ] || bad "exit status $status, not 1"
[ "$took" -lt 120 ] || bad "the class took $took s"
last=$(tail -n 1 "$work/out.lf")
[[ $last == "kritzelbau-klasse: abgaben=11 gebaut=9 normal=7 gleich=3 ordner="* ]] ||
  bad "last line: $last"
[ "$(grep -c "^kritzelbau-" "$work/out.lf")" = 1 ] || bad "a forged summary line reached stdout"
printf '\xef\xbb\xbf' | cmp -s -n 3 - "$erg/ergebnis.csv" || bad "no byte order mark"
table=$(tail -n +2 "$erg/ergebnis.csv" | tr -d '\r' |
  awk -F';' '{print $1 ";" $2 ";" $3 ";" ($5 == "" ? "" : ($5 == 0 ? "0" : "mehr"))}')
want="'-x;normal;0;0
Jürgen Müller;normal;0;0
endlos;zeitlimit;;mehr
faelscht;normal;0;mehr
falsch;normal;0;mehr
flut;normal;0;mehr
frisst;absturz;;mehr
gut;normal;0;0
kaputt;uebersetzungsfehler;;
kind;normal;0;mehr
langsam;uebersetzungsfehler;;
"
[ "$table" = "$(printf '%s' "$want" | sed '/^$/d')" ] || bad "ergebnis.csv:
$table"
grep -q "^gut;normal;0;[0-9]*,[0-9][0-9];0$" "$erg/ergebnis.csv" || bad "no decimal comma"
grep -q "»x« wurde in diesem Gültigkeitsbereich nicht definiert\|'x' was not declared" \
  "$erg/kaputt/uebersetzung.txt" || bad "kaputt: the compiler's messages are not kept"
grep -q "dauerte länger als 5 Sekunden" "$erg/langsam/uebersetzung.txt" ||
  bad "langsam: no word of the compile time limit"
grep -q "weitere Bytes weggelassen" "$erg/flut/ausgabe.txt" || bad "the flood was not cut"
for p in gut falsch endlos _musterloesung "Jürgen Müller"; do
  [ -f "$erg/$p/ende.png" ] || bad "$p: no ende.png"
done
[ -f "$erg/falsch/abweichung.png" ] && [ ! -f "$erg/gut/abweichung.png" ] ||
  bad "the difference pictures are not where they differ"
# The gallery names every picture there is, each under its pupil's folder.
for f in "$erg"/*/ende.png "$erg"/*/abweichung.png; do
  rel=${f#"$erg/"}
  enc=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe="/-._~"))' "$rel")
  grep -qF "src=\"$enc\"" "$erg/index.html" || bad "the gallery lacks $rel"
done
grep -q "11 Abgaben: 9 gebaut, 7 liefen normal, 3 wie die Musterlösung" "$erg/index.html" ||
  bad "the gallery's summary line"
sleep 3 # the child would have written its trace by now
[ ! -e "$work/spur.txt" ] || bad "kind: its child outlived the class run"
# Of this Wine prefix only: other runs of this test may share the machine.
left=
for e in /proc/[0-9]*/environ; do
  tr '\0' '\n' 2>/dev/null <"$e" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
  args=$(tr '\0' ' ' 2>/dev/null <"${e%environ}cmdline") || continue
  ! grep -Eq 'kritzelbau-|programm\.exe|g\+\+\.exe' <<<"$args" || left+="$args; "
done
[ -z "$left" ] || bad "left running: $left"
[ -z "$(ls "$(winepath -u 'C:\users')"/*/Temp 2>/dev/null | grep kritzelbau-klasse- || true)" ] ||
  bad "the built programs' folder was left behind"

# ---- what a teacher gets wrong ---------------------------------------------------------
mkdir -p "$work/leer" "$work/ohne-cpp/anna" "$work/eine/anna"
cp "$haus" "$work/eine/anna/"
echo "kein Programm" >"$work/ohne-cpp/anna/notizen.txt"
check() { # expected status, expected line on stderr, arguments...
  local want=$1 line=$2 got=0
  shift 2
  klasse "$@" || got=$?
  [ $got -eq "$want" ] || bad "$*: exit status $got, not $want"
  [ -z "$line" ] || tr -d '\r' <"$work/err.txt" | grep -qF "$line" ||
    bad "$*: no line '$line' but: $(cat "$work/err.txt")"
}
w() { winepath -w "$1"; }
check 2 "kritzelbau-klasse: im Abgabenordner $(w "$work/leer") liegt keine Abgabe" -o "$(w "$work/e")" "$(w "$work/leer")"
check 2 "liegt keine Abgabe" -o "$(w "$work/e")" "$(w "$work/ohne-cpp")"
check 2 "ist kein Ordner" -o "$(w "$work/e")" "$(w "$work/gibts-nicht")"
check 2 "kritzelbau-klasse: unbekannte Option -a in -abgaben" -o "$(w "$work/e")" -abgaben
check 2 "kritzelbau-klasse: es fehlt der Ergebnisordner (-o ORDNER)" "$(w "$a")"
check 2 "kritzelbau-klasse: ungültiger Wert für -j: \"null\"" -j null -o "$(w "$work/e")" "$(w "$a")"
check 2 "kritzelbau-klasse: die Musterlösung $(w "$a/kaputt.cpp") lässt sich nicht übersetzen" \
  -m "$(w "$a/kaputt.cpp")" -o "$(w "$work/e")" "$(w "$work/eine")"
# A compiler that is not there, said once (and not as eleven failed builds).
status=0
wine "$stage/bin/kritzelbau-klasse.exe" --compiler 'C:\gibt-es-nicht\g++.exe' \
  -o "$(w "$work/e4")" "$(w "$work/eine")" >"$work/out.txt" 2>"$work/err.txt" || status=$?
[ $status -eq 2 ] || bad "a missing compiler: exit status $status"
grep -qF 'kritzelbau-klasse: der Compiler C:\gibt-es-nicht\g++.exe lässt sich nicht starten' \
  "$work/err.txt" || bad "a missing compiler: $(cat "$work/err.txt")"
wine "$stage/bin/kritzelbau-klasse.exe" --help | grep -q "^Aufruf: kritzelbau-klasse" || bad "--help"
[ $fail -eq 0 ] && echo "windows klasse ok"
exit $fail
