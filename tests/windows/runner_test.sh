#!/usr/bin/env bash
# runner_test.sh BIN LINUX_RUNNER WORK: kritzelbau-run.exe of the Windows build (BIN) under
# Wine, a table of pupils' programs: each row's summary, exit status and folder; the house
# example's pictures pixel for pixel as the Linux runner gives them for the same program; a
# child that outlives its program gone when the runner ends; the memory limit held. Runs
# inside with-wine.sh (WINEPREFIX and DISPLAY set).
set -euo pipefail
bin=$1 linux_runner=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work"
# Through a file, not a pipe: a process left behind would hold a pipe open.
run() {
  local status=0
  wine "$bin/kritzelbau-run.exe" "$@" >zeile.txt || status=$?
  tr -d '\r' <zeile.txt
  return $status
}
fail=0
check() { # NAME EXPECTED-STATUS SUMMARY-PATTERN FILES -- RUNNER-ARGS...
  local name=$1 want=$2 pattern=$3 files=$4
  shift 5
  local line status=0
  line=$(run -o "$name" "$@") || status=$?
  if ! [[ $status =~ ^($want)$ ]] || ! grep -Eq "^kritzelbau-run: $pattern ordner=$name$" <<<"$line"; then
    echo "$name: status $status (want $want), summary '$line'"
    fail=1
  fi
  for f in $files ergebnis.txt ausgabe.txt fehlerausgabe.txt; do
    [ -f "$name/$f" ] || { echo "$name: $f missing"; fail=1; }
  done
}
same_pixels() { # A B
  local n
  n=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  [ "$n" = 0 ] || { echo "$1 and $2 differ in '$n' pixels"; fail=1; }
}

trace=$(winepath -w "$work/spur.txt")
#     name      status summary                                  files
check haus      0 "ende=normal status=0 dialoge=1 bilder=2"     "ende.png dialog-1.png" -- "$bin/haus.exe"
check rechnet   2 "ende=zeitlimit status=- dialoge=0 bilder=1"  "ende.png"  -- -t 2 "$bin/pruefling.exe" rechnet
check pumpt     2 "ende=zeitlimit status=- dialoge=0 bilder=1"  "ende.png"  -- -t 2 "$bin/pruefling.exe" pumpt
check sofort    2 "ende=zeitlimit status=- dialoge=0 bilder=1"  "ende.png"  -- -t 2 "$bin/pruefling.exe" rechnet-sofort
check faelscht  0 "ende=normal status=0 dialoge=0 bilder=1"     "ende.png"  -- "$bin/pruefling.exe" faelscht
check kind      0 "ende=normal status=0 dialoge=0 bilder=1"     "ende.png"  -- "$bin/pruefling.exe" kind "$trace"
# Windows refuses the memory past the limit; Wine does not, there the runner stops the program.
check speicher  "0|1" "ende=(normal status=0|absturz status=-) dialoge=0 bilder=1" "ende.png" -- -m 256 "$bin/pruefling.exe" speicher
# Windows refuses processes past the limit and CPU time past its own; Wine does neither, there
# the runner stops the program.
check prozesse  "0|1" "ende=(normal status=0|absturz status=-) dialoge=0 bilder=1" "ende.png" -- --prozesse 4 "$bin/pruefling.exe" viele
check ordner    1 "ende=absturz status=- dialoge=0 bilder=1"    "ende.png"  -- --ordnergroesse 32 "$bin/pruefling.exe" ordner
cpu_start=$(date +%s)
check rechenzeit 2 "ende=zeitlimit status=- dialoge=0 bilder=1" "ende.png" -- -c 1 -t 30 "$bin/pruefling.exe" rechnet
cpu_took=$(( $(date +%s) - cpu_start ))
# The decimal separator is the runner's choice, German by default, not the regional settings.
check zahl      0 "ende=normal status=0 dialoge=0 bilder=1"     "ende.png"  -- "$bin/pruefling.exe" zahl
check zahl-c    0 "ende=normal status=0 dialoge=0 bilder=1"     "ende.png"  -- -l C "$bin/pruefling.exe" zahl
check zahl-en   0 "ende=normal status=0 dialoge=0 bilder=1"     "ende.png"  -- -l en_US.UTF-8 "$bin/pruefling.exe" zahl
check fehlt     3 "ende=startfehler status=- dialoge=0 bilder=0" ""         -- "$bin/gibt-es-nicht.exe"

# The same programs through the Linux runner: the same pictures and dialogs.
"$linux_runner" -t 60 -o haus-linux wine "$bin/haus.exe" >/dev/null || true
"$linux_runner" -t 4 -o rechnet-linux wine "$bin/pruefling.exe" rechnet >/dev/null || true
"$linux_runner" -t 60 -o zahl-linux wine "$bin/pruefling.exe" zahl >/dev/null || true
for f in haus/ende.png haus/dialog-1.png rechnet/ende.png zahl/ende.png; do
  same_pixels "$f" "${f%%/*}-linux/${f#*/}"
done
diff <(tr -d '\r' <haus/dialoge.txt) haus-linux/dialoge.txt >/dev/null ||
  { echo "the dialog logs differ"; fail=1; }
# The line each looping program drew is in its picture at the time limit, also the one it
# never showed.
for p in rechnet pumpt sofort; do
  [ "$(convert $p/ende.png -format '%[pixel:p{100,10}]' info:)" != "srgb(255,255,255)" ] ||
    { echo "$p/ende.png lacks the line at (100, 10)"; fail=1; }
done
[ "$(convert sofort/ende.png -format '%[pixel:p{200,20}]' info:)" != "srgb(255,255,255)" ] ||
  { echo "sofort/ende.png lacks the line it drew but never showed, at (200, 20)"; fail=1; }

cmp -s zahl/ende.png zahl-en/ende.png && { echo "zahl: -l en_US.UTF-8 drew the German 2,5"; fail=1; }
same_pixels zahl-c/ende.png zahl-en/ende.png

# Its forged line reached nothing of the runner's: the summary is the runner's one line.
[ "$(run -o faelscht "$bin/pruefling.exe" faelscht | grep -c "^kritzelbau-run:")" = 1 ] ||
  { echo "faelscht: a forged summary reached the runner's output"; fail=1; }
grep -q "kind gestartet" kind/ausgabe.txt || { echo "kind: no child started"; fail=1; }
! grep -Eq "gestartet [4-8]" prozesse/ausgabe.txt || { echo "prozesse: $(cat prozesse/ausgabe.txt) past --prozesse 4"; fail=1; }
grep -q "ordner 8 MB" ordner/ausgabe.txt && ! grep -q "ordner 480 MB" ordner/ausgabe.txt ||
  { echo "ordner: not stopped at --ordnergroesse 32: $(tail -n 1 ordner/ausgabe.txt)"; fail=1; }
# One second of CPU time, and Wine's start: well before the time limit of 30.
[ "$cpu_took" -lt 10 ] || { echo "rechenzeit: stopped after $cpu_took s, not after -c 1"; fail=1; }
! grep -Eq "speicher ([3-9][0-9]{2}|[0-9]{4}) MB" speicher/ausgabe.txt ||
  { echo "speicher: took $(cat speicher/ausgabe.txt) past -m 256"; fail=1; }
# The child would have written its trace two seconds after its parent ended.
sleep 3
[ ! -e spur.txt ] || { echo "kind: its child outlived the runner"; fail=1; }
exit $fail
