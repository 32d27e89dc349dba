#!/usr/bin/env bash
# Load speed: a program's hex text loaded into the realistic simulated board (default loader:
# 16-byte receive queue, 500 us a byte, 8 ms a line end), at 9600 and 115200 baud, for every pace
# mvexterm offers and for echo pacing over a local ser2net. For each run: the time from the first
# to the last byte the board received, that time as a ratio of the board's own limit (per byte
# the larger of the line time and the loader's time, per line end the larger of the line time
# and the line's cost), and whether the board's memory then equals the program. Then the targets,
# met or missed; the exit status is 3 when one is missed.
#   usage: load_bench.sh MVEXTERM MVEXBOARD [KIB [DELAY_KIB]]
# KIB is the program's size (default 16); delay-paced runs, which take minutes, load DELAY_KIB
# (default 1) and are scaled to KIB, which leaves their ratio as it is.
set -u
mvexterm=$1
board=$2
kib=${3:-16}
delay_kib=${4:-1}
ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
work=$(mktemp -d) || exit 1
board_pid=""
relay_pid=""
cleanup() {
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null && wait "$relay_pid" 2>/dev/null
  [ -n "$board_pid" ] && kill "$board_pid" 2>/dev/null && wait "$board_pid" 2>/dev/null
  rm -rf -- "$work"
}
trap cleanup EXIT

# The program (random bytes, always the same) and its hex text, 16 bytes a line.
make_program() {
  local size=$1 name=$2
  LC_ALL=C awk -v k="$size" 'BEGIN { srand(11); n = int(k * 1024)
    for (i = 0; i < n; i++) printf "%c", int(rand() * 256) }' >"$work/$name.bin"
  od -An -v -tx1 -w16 "$work/$name.bin" |
    awk '{ printf "%04X:", (NR - 1) * 16; for (i = 1; i <= NF; i++) printf " %s", toupper($i); printf "\r\n" }
         END { printf "END\r\n" }' >"$work/$name.hex"
}
make_program "$kib" full
make_program "$delay_kib" small
make_program 4 verify

# The board's limit in seconds for a hex file at a rate: every byte but CR (dropped) goes out,
# LF as CR.
board_limit() {
  local hex=$1 rate=$2
  local bytes lines
  bytes=$(tr -d '\r' <"$hex" | wc -c)
  lines=$(tr -d '\r' <"$hex" | tr -cd '\n' | wc -c)
  awk -v b="$bytes" -v l="$lines" -v r="$rate" 'BEGIN {
    t = 10 / r; byte = t > 0.0005 ? t : 0.0005; line = t > 0.008 ? t : 0.008
    printf "%.6f", (b - l) * byte + l * line }'
}

# Starts the board; `line` gets its line's path. (Not in a subshell: board_pid must stay set.)
start_board() {
  : >"$work/board.out"
  rm -f "$work/memory.bin"
  "$board" --memory-file "$work/memory.bin" --log "$work/board.log" >"$work/board.out" &
  board_pid=$!
  for _ in $(seq 100); do [ -s "$work/board.out" ] && break; sleep 0.05; done
  line=$(head -n 1 "$work/board.out")
}

stop_board() {
  kill "$board_pid" 2>/dev/null
  wait "$board_pid" 2>/dev/null
  board_pid=""
}

# Starts ser2net serving `device`; `port` gets the name mvexterm opens. `chardelay` is "false"
# (the README's advice: each byte passed on at once) or "true" (the server's default: it waits
# a few character times after each byte to send more together).
start_relay() {
  local device=$1 chardelay=$2 number
  number=$((20000 + RANDOM % 20000))
  cat >"$work/ser2net.yaml" <<CONFIG
connection: &board
  accepter: telnet(rfc2217),tcp,127.0.0.1,$number
  connector: serialdev,$device,9600n81,local
  options:
    chardelay: $chardelay
CONFIG
  "$ser2net" -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.log" 2>&1 &
  relay_pid=$!
  for _ in $(seq 100); do
    grep -q "$(printf '0100007F:%04X' "$number") 00000000:0000 0A" /proc/net/tcp 2>/dev/null && break
    sleep 0.05
  done
  port="rfc2217://127.0.0.1:$number"
}

# One run: prints "seconds ratio stored" for the label and keeps the (scaled) seconds in `took`.
# `relay`, when given, is ser2net's chardelay for a run through it.
declare -A took ratios kept
run() {
  local label=$1 rate=$2 delay=$3 pace=$4 program=$5 relay=${6:-}
  start_board
  port=$line
  [ -n "$relay" ] && start_relay "$line" "$relay"
  # The board's answer is waited for: an unpaced Load ends for mvexterm once the line's buffer
  # took its bytes, long before the board has them. A board that lost the END never answers.
  local wait=120
  [ "$rate" -gt 9600 ] && wait=20
  "$mvexterm" "$port" "$rate" "$delay" --pace "$pace" --timeout "$wait" \
    --load "$work/$program.hex" --expect 'Loaded ' </dev/null >"$work/out.txt" 2>"$work/err.txt"
  local status=$?
  sleep 0.2  # the board programs its last line
  if [ -n "$relay" ]; then kill "$relay_pid"; wait "$relay_pid" 2>/dev/null; relay_pid=""; fi
  stop_board
  local first last seconds limit ratio stored scale
  first=$(head -n 1 "$work/board.log" | cut -d' ' -f1)
  last=$(tail -n 1 "$work/board.log" | cut -d' ' -f1)
  seconds=$(awk -v a="$first" -v b="$last" 'BEGIN { printf "%.3f", (b - a) / 1e6 }')
  limit=$(board_limit "$work/$program.hex" "$rate")
  ratio=$(awk -v s="$seconds" -v l="$limit" 'BEGIN { printf "%.2f", s / l }')
  scale=1
  [ "$program" = small ] && scale=$(awk -v a="$kib" -v b="$delay_kib" 'BEGIN { print a / b }')
  stored=yes
  cmp -s -n "$(stat -c %s "$work/$program.bin")" "$work/memory.bin" "$work/$program.bin" || stored=NO
  printf '%-22s %7s %9.1f %8.1f %6s %7s %s\n' "$label" "$rate" \
    "$(awk -v s="$seconds" -v k="$scale" 'BEGIN { print s * k }')" \
    "$(awk -v l="$limit" -v k="$scale" 'BEGIN { print l * k }')" "$ratio" "$stored" \
    "$([ "$status" -ne 0 ] && echo "status $status: $(head -c 80 "$work/err.txt" | tr '\n' ' ')")"
  took[$label]=$(awk -v s="$seconds" -v k="$scale" 'BEGIN { print s * k }')
  ratios[$label]=$ratio
  kept[$label]=$stored
}

# a / b with two decimals.
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# Targets: each line says what was asked and what was measured; a miss makes the exit status 3
# (see the end).
check() {
  local what=$1 value=$2 test=$3
  if awk -v v="$value" "BEGIN { exit !(v $test) }"; then
    printf '  met     %-60s %s\n' "$what" "$value"
  else
    printf '  MISSED  %-60s %s\n' "$what" "$value"
  fi
}
check_stored() {
  local label=$1 rate=$2
  if [ "${kept[$label]:-NO}" = yes ]; then
    printf '  met     %-60s %s\n' "$label at $rate stores the file exactly" yes
  else
    printf '  MISSED  %-60s %s\n' "$label at $rate stores the file exactly" "${kept[$label]:-not run}"
  fi
}

# Seconds since the epoch, to the microsecond.
now() { date +%s.%N; }
# b - a in seconds, three decimals.
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# --verify's read-back beside a plain dump of the same memory, at 115200 baud with echo:4: the
# read-back is the time a Load with --verify takes beyond the same Load without it (the board's
# prompt, its listing, the comparison), the dump the time of a scripted --dump of what the Load
# put there. Prints the row and keeps the ratio in `verify_ratio`.
verify_row() {
  local t0 t1 t2 t3 t4 t5 status=0 loaded verified dumped
  start_board
  t0=$(now)
  "$mvexterm" "$line" 115200 --pace echo:4 --timeout 60 --load "$work/verify.hex" \
    --expect 'Loaded ' </dev/null >/dev/null 2>"$work/err.txt" || status=$?
  t1=$(now)
  t2=$(now)
  "$mvexterm" "$line" 115200 --pace echo:4 --timeout 60 --verify --load "$work/verify.hex" \
    </dev/null >/dev/null 2>"$work/verify.txt" || status=$?
  t3=$(now)
  t4=$(now)
  "$mvexterm" "$line" 115200 --timeout 60 --dump "$work/dumped.hex" </dev/null >/dev/null \
    2>>"$work/err.txt" || status=$?
  t5=$(now)
  stop_board
  loaded=$(elapsed "$t0" "$t1")
  verified=$(elapsed "$t2" "$t3")
  dumped=$(elapsed "$t4" "$t5")
  verify_ratio=$(awk -v v="$verified" -v l="$loaded" -v d="$dumped" \
    'BEGIN { printf "%.2f", (d > 0 ? (v - l) / d : 0) }')
  grep -q '^Verified ' "$work/verify.txt" || status="no Verified line"
  printf '%-22s %7s %9s %8s %6s %7s %s\n' "echo:4 --verify" 115200 "$verified" "$loaded" \
    "$verify_ratio" "$([ "$status" = 0 ] && echo yes || echo NO)" \
    "read-back $(awk -v v="$verified" -v l="$loaded" 'BEGIN { printf "%.3f", v - l }') s, dump $dumped s"
}

echo "Load of a ${kib} KiB program ($(wc -c <"$work/full.hex") bytes of hex text) into the realistic board"
echo "(delay-paced runs load ${delay_kib} KiB and are scaled to ${kib} KiB)"
printf '%-22s %7s %9s %8s %6s %7s\n' "pace" "baud" "seconds" "limit" "ratio" "stored"
summary=""
for rate in 9600 115200; do
  took=() ratios=() kept=()
  run "delay 20" "$rate" 20 delay small
  run "delay 2" "$rate" 2 delay small
  run "unpaced (-2)" "$rate" -2 delay full
  run "echo:1" "$rate" 20 echo full
  run "echo:4" "$rate" 20 echo:4 full
  if [ -x "$ser2net" ]; then
    run "echo:4 over ser2net" "$rate" 20 echo:4 full false
    run "ser2net chardelay on" "$rate" 20 echo:4 full true
  fi
  speed1=$(ratio_of "${took[delay 20]}" "${took[echo:1]}")
  speed4=$(ratio_of "${took[delay 20]}" "${took[echo:4]}")
  summary+=$(printf '\nAt %s baud: echo:1 is %sx and echo:4 %sx as fast as delay 20; unpaced stores the file: %s' \
    "$rate" "$speed1" "$speed4" "${kept[unpaced (-2)]}")
  summary+=$'\n'$(check "echo:4 time / board's limit at $rate (<= 1.05)" "${ratios[echo:4]}" '<= 1.05')
  summary+=$'\n'$(check "echo:1 time / board's limit at $rate (<= 2.1)" "${ratios[echo:1]}" '<= 2.1')
  [ "$rate" = 9600 ] && summary+=$'\n'$(check "echo:4 speed-up over delay 20 at $rate (> 12)" "$speed4" '> 12')
  for label in echo:1 echo:4 "echo:4 over ser2net" "ser2net chardelay on"; do
    [ "$label" != echo:1 ] && [ "$label" != echo:4 ] && [ ! -x "$ser2net" ] && continue
    summary+=$'\n'$(check_stored "$label" "$rate")
  done
  if [ -x "$ser2net" ]; then
    summary+=$'\n'$(check "echo:4 over ser2net / over the device at $rate (<= 1.5)" \
      "$(ratio_of "${took[echo:4 over ser2net]}" "${took[echo:4]}")" '<= 1.5')
    summary+=$(printf '\n  (with ser2net'"'"'s chardelay on: %sx the device time)' \
      "$(ratio_of "${took[ser2net chardelay on]}" "${took[echo:4]}")")
  fi
done
echo
echo "--verify of a 4 KiB program (seconds: with --verify; limit column: the same Load without it)"
verify_ratio=0
verify_row
summary+=$'\n'$(check "read-back of --verify / plain dump of the same memory (<= 1.1)" "$verify_ratio" '<= 1.1')
echo "$summary"
grep -q '^  MISSED' <<<"$summary" && exit 3
exit 0
