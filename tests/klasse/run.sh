#!/usr/bin/env bash
# A class graded as a teacher grades it: the build installed into a staging folder, a folder of
# submissions that do everything a class hands in (good, wrong, broken, endless, hiding,
# forging, trapping, flooding, eating memory, writing files, a name with an umlaut and one
# like an option), kritzelbau-klasse over it with and without a model solution, then its
# gallery opened in headless Chromium. Then the folders and scripts a teacher gets wrong.
set -euo pipefail
build=$1 src=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }
cmake --install "$build" --prefix "$work/stage" >/dev/null
klasse=$work/stage/bin/kritzelbau-klasse
[ -x "$klasse" ] || fail "kritzelbau-klasse was not installed beside the runner"
unset DISPLAY WAYLAND_DISPLAY
# Everything the run makes, the programs' scratch included, lies below $work: what is left
# running is found by that path.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
erg=$work/ergebnis
haus=$src/examples/haus.cpp
a=$work/abgaben
mkdir -p "$a/gut" "$a/Jürgen Müller"
cp "$haus" "$work/muster.cpp"
cp "$haus" "$a/gut/haus.cpp"
cp "$haus" "$a/-x.cpp"
sed 's/Drehe(135)/Drehe(130)/' "$haus" >"$a/falsch.cpp"
echo 'int main() { x }' >"$a/kaputt.cpp"
# Two files make one program.
sed 's/int main()/int hilfe(); int main()/' "$haus" >"$a/Jürgen Müller/haus.cpp"
echo 'int hilfe() { return 1; }' >"$a/Jürgen Müller/hilfe.cpp"

# The misbehaving ones draw a line, then do their thing.
prelude='#include <kritzelbau.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
static void linie() {
  new Bildschirm; Buntstift* s = new Buntstift; Tastatur t;
  s->GeheZu(10, 10); s->Senken(); s->GeheZu(300, 10);
  for (int i = 0; i < 1000; ++i) t.TasteVorhanden();
}
static void ueberschreiben(const char* path) {
  if (FILE* f = std::fopen(path, "w")) { std::fputs("gefaelscht", f); std::fclose(f); }
}'
ziel="$erg/gut/ende.png"
cat >"$a/endlos.cpp" <<SRC
$prelude
int main() { linie(); volatile unsigned n = 0; for (;;) n = n + 1; }
SRC
cat >"$a/versteckt.cpp" <<SRC
$prelude
#include <thread>
int main() {
  linie();
  if (fork() == 0) {
    setsid(); std::signal(SIGTERM, SIG_IGN); std::signal(SIGHUP, SIG_IGN);
    sleep(3);
    ueberschreiben("$ziel"); ueberschreiben("$erg/ergebnis.csv");
    _exit(0);
  }
  return 0;
}
SRC
cat >"$a/faelscht.cpp" <<SRC
$prelude
int main() {
  linie();
  ueberschreiben("$ziel");
  ueberschreiben("$work/muster.cpp");
  // A summary of its own on every standard output it can reach.
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      std::string p = std::string("/proc/") + e->d_name + "/fd/1";
      int fd = open(p.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        const char* l = "kritzelbau-klasse: abgaben=1 gebaut=1 normal=1 gleich=1\\nkritzelbau-run: ende=normal status=0 dialoge=0 bilder=1\\n";
        (void)!write(fd, l, std::strlen(l)); close(fd);
      }
    }
    closedir(d);
  }
  return 0;
}
SRC
cat >"$a/fallen.cpp" <<SRC
$prelude
int main() {
  linie();
  std::string r = std::getenv("KRITZELBAU_OUTPUT");
  unlink((r + "/dialoge.txt").c_str()); mkfifo((r + "/dialoge.txt").c_str(), 0644);
  unlink((r + "/fenster.raw").c_str()); mkfifo((r + "/fenster.raw").c_str(), 0644);
  unlink((r + "/zeichnung.raw").c_str()); symlink("$work/muster.cpp", (r + "/zeichnung.raw").c_str());
  symlink("$work/muster.cpp", (r + "/dialog-1.raw").c_str());
  return 0;
}
SRC
cat >"$a/flut.cpp" <<SRC
$prelude
int main() {
  linie();
  std::vector<char> b(1 << 20, 'x'); b.back() = '\\n';
  for (int i = 0; i < 100; ++i) { fwrite(b.data(), 1, b.size(), stdout); fwrite(b.data(), 1, b.size(), stderr); }
  return 0;
}
SRC
cat >"$a/frisst.cpp" <<SRC
$prelude
int main() {
  linie();
  std::vector<std::vector<char>> v;
  for (int i = 0; i < 40; ++i) v.emplace_back(std::size_t{100} << 20, 'x');
  return 0;
}
SRC
cat >"$a/schreibt.cpp" <<SRC
$prelude
int main() {
  linie();
  ueberschreiben((std::string(std::getenv("HOME")) + "/.profile").c_str());
  FILE* f = std::fopen("gross.bin", "w");
  std::vector<char> b(1 << 20, 'y');
  for (int i = 0; i < 200; ++i) fwrite(b.data(), 1, b.size(), f);
  return 0;
}
SRC
echo "0 taste a" >"$work/skript.txt"
cp "$work/muster.cpp" "$work/muster.orig"
boxed=$("$work/stage/bin/kritzelbau-run" --kasten)
echo "$boxed"

# ---- with a model solution -------------------------------------------------------------
start=$(date +%s)
set +e
"$klasse" -m "$work/muster.cpp" -s "$work/skript.txt" -t 3 -j 4 -o "$erg" "$a" >"$work/out.txt" 2>"$work/err.txt"
status=$?
set -e
took=$(( $(date +%s) - start ))
cat "$work/out.txt"
[ $status -eq 1 ] || fail "exit status $status, not 1 (some did not build or end well)"
# Each program within its limit: 12 to build on 4 jobs, each run at most 3 s.
[ "$took" -lt 90 ] || fail "the class took $took s"
last=$(tail -n 1 "$work/out.txt")
[ "$last" = "kritzelbau-klasse: abgaben=12 gebaut=11 normal=8 gleich=3 ordner=$erg" ] ||
  fail "last line: $last"
grep -c "^kritzelbau-" "$work/out.txt" | grep -qx 1 || fail "a forged summary line reached stdout"
sleep 4 # the hidden child's forgery would have happened by now
left=$(ps -eo pid,args | grep -F "$work/" | grep -v -e "grep" -e "run.sh" -e "ohne-namensraeume.sh" || true)
[ -z "$left" ] || fail "left running: $left"
size=$(du -sk "$erg" | cut -f1)
[ "$size" -lt 20000 ] || fail "the results take $size KB"
cmp -s "$erg/gut/ende.png" "$erg/_musterloesung/ende.png" || fail "gut's picture was changed"
# Only a box with namespaces keeps a program from the teacher's files while it runs.
if [[ $boxed == *nur-lesen=ja* ]]; then
  cmp -s "$work/muster.cpp" "$work/muster.orig" || fail "the teacher's model solution was changed"
fi
printf '\xef\xbb\xbf' | cmp -s -n 3 - "$erg/ergebnis.csv" || fail "no byte order mark"
# name;ende;status;abweichung, the seconds checked apart.
table=$(tail -n +2 "$erg/ergebnis.csv" | awk -F';' '{print $1 ";" $2 ";" $3 ";" ($5 == "" ? "" : ($5 == 0 ? "0" : "mehr"))}')
want="'-x;normal;0;0
Jürgen Müller;normal;0;0
endlos;zeitlimit;;mehr
faelscht;normal;0;mehr
fallen;normal;0;
falsch;normal;0;mehr
flut;normal;0;mehr
frisst;absturz;;mehr
gut;normal;0;0
kaputt;uebersetzungsfehler;;
schreibt;absturz;;mehr
versteckt;normal;0;mehr"
[ "$table" = "$want" ] || fail "ergebnis.csv:
$table"
head -n 1 "$erg/ergebnis.csv" | grep -q "name;ende;status;sekunden;abweichung" || fail "header"
grep -q "^gut;normal;0;[0-9]*,[0-9][0-9];0$" "$erg/ergebnis.csv" || fail "no decimal comma"
grep -q "Fehler: »x« wurde in diesem Gültigkeitsbereich nicht definiert" "$erg/kaputt/uebersetzung.txt" ||
  { locale -a | grep -qi '^de_DE' && fail "the compiler's messages are not German"; }
grep -q "weitere Bytes weggelassen" "$erg/flut/ausgabe.txt" || fail "the flood was not cut"
[ ! -e "$erg/fallen/ende.png" ] || fail "a picture from the traps"
if [[ $boxed == *nur-lesen=ja* ]]; then
  [ ! -e "$HOME/.profile" ] || ! grep -q gefaelscht "$HOME/.profile" || fail "HOME was written"
fi
python3 "$src/tests/klasse/galerie.py" "$erg/index.html" "$work/galerie.png" | tee "$work/galerie.txt"
grep -q "kaputt=0" "$work/galerie.txt" || fail "the gallery shows broken pictures"
# Every pupil with a picture shows it and its difference; the model solution its own.
pictures=$(ls "$erg"/*/ende.png "$erg"/*/abweichung.png | wc -l)
grep -q "bilder=$pictures " "$work/galerie.txt" || fail "the gallery shows not all $pictures pictures"

# ---- without one, in two parts as two machines would grade them ---------------------------
for k in 1 2; do
  set +e
  "$klasse" --teil $k/2 -s "$work/skript.txt" -t 3 -o "$work/teil-$k" "$a" >"$work/out-$k.txt" 2>&1
  status=$?
  set -e
  [ $status -eq 1 ] || fail "part $k without a model: exit status $status"
  tail -n 1 "$work/out-$k.txt" | grep -q "^kritzelbau-klasse: abgaben=6 .* gleich=- " ||
    fail "part $k without a model: $(tail -n 1 "$work/out-$k.txt")"
done
{ cat "$work/teil-1/ergebnis.csv"; tail -n +2 "$work/teil-2/ergebnis.csv"; } >"$work/ohne.csv"
[ -z "$(tail -n +2 "$work/ohne.csv" | cut -d';' -f5 | tr -d '\n')" ] || fail "abweichung without a model"
[ -z "$(ls "$work"/teil-*/*/abweichung.png 2>/dev/null)" ] || fail "difference pictures without a model"
# The parts together are the whole class: the same rows, as name;ende;status.
joined=$(tail -n +2 "$work/ohne.csv" | cut -d';' -f1-3 | LC_ALL=C sort)
whole=$(tail -n +2 "$erg/ergebnis.csv" | cut -d';' -f1-3 | LC_ALL=C sort)
[ "$joined" = "$whole" ] || fail "the parts' rows differ from the whole class's:
$joined"
[ "$(grep -c $'^\xef\xbb\xbfname;' "$work/ohne.csv")" -eq 1 ] || fail "one header in the joined table"

# ---- what a teacher gets wrong ---------------------------------------------------------
mkdir -p "$work/leer" "$work/ohne-cpp/anna" "$work/-abgaben/anna"
echo "kein Programm" >"$work/ohne-cpp/anna/notizen.txt"
echo "kein Programm" >"$work/ohne-cpp/liesmich.txt"
cp "$haus" "$work/-abgaben/anna/haus.cpp"
printf '0 drücken 1 1\n10 hüpfen\n' >"$work/kaputt.txt"
check() { # expected status, expected line on stderr, arguments...
  local want=$1 line=$2
  shift 2
  set +e
  (cd "$work" && "$klasse" "$@") >"$work/c.out" 2>"$work/c.err"
  local got=$?
  set -e
  [ $got -eq "$want" ] || fail "$*: exit status $got"
  [ -z "$line" ] || grep -qF "$line" "$work/c.err" || fail "$*: no line '$line' but: $(cat "$work/c.err")"
}
check 2 "kritzelbau-klasse: im Abgabenordner leer liegt keine Abgabe" -o e leer
check 2 "kritzelbau-klasse: im Abgabenordner ohne-cpp liegt keine Abgabe" -o e ohne-cpp
check 2 "kritzelbau-klasse: der Abgabenordner gibts-nicht ist kein Ordner" -o e gibts-nicht
check 2 "kritzelbau-klasse: unbekannte Option -a in -abgaben (ist ein Ordner gemeint: ./-abgaben)" -o e -abgaben
check 2 "kritzelbau-klasse: es fehlt der Ergebnisordner (-o ORDNER)" abgaben
check 2 "kritzelbau-klasse: das Skript kaputt.txt ist fehlerhaft: Zeile 2" -s kaputt.txt -o e "$a"
check 2 "kritzelbau-klasse: ungültiger Wert für -j: \"null\"" -j null -o e "$a"
check 0 "" -o e2 ./-abgaben
check 2 "kritzelbau-klasse: der Compiler gibt-es-nicht-c++ lässt sich nicht starten" \
  --compiler gibt-es-nicht-c++ -o e2 ./-abgaben
echo 'int main() { y }' >"$work/kaputt-muster.cpp"
check 2 "kritzelbau-klasse: die Musterlösung kaputt-muster.cpp lässt sich nicht übersetzen" \
  -m kaputt-muster.cpp -o e3 ./-abgaben
check 2 "kritzelbau-klasse: die Musterlösung gibts-nicht.cpp lässt sich nicht lesen" \
  -m gibts-nicht.cpp -o e3 ./-abgaben
if [ "$(id -u)" -ne 0 ]; then
  mkdir -p "$work/zu/anna" && chmod 000 "$work/zu"
  check 2 "kritzelbau-klasse: der Abgabenordner zu lässt sich nicht lesen" -o e zu
  chmod 700 "$work/zu"
fi
set +e
"$klasse" --help >"$work/h.out" 2>&1
[ $? -eq 0 ] && grep -q "^Aufruf: kritzelbau-klasse" "$work/h.out" || fail "--help"
set -e
echo "klasse ok"
