#!/usr/bin/env bash
# Times bytewarp against `cat`, against `dd bs=256K` (a plain read-and-write
# loop in user space) and against the standard tool a user would reach for,
# on generated files (and on real data and a sparse image, below), prints
# tables of medians, and checks that the tool's output equals the peer's
# wherever the two must agree.
#
#   bash bench/run.sh                 # every operation, 256 MiB files, 5 rounds
#   SIZE_MIB=64 ROUNDS=3 bash bench/run.sh
#   ONLY='/p' bash bench/run.sh       # the operations whose label matches (a regular expression)
#   SIZE_MIB=4 ROUNDS=1 bash bench/run.sh   # the smoke test of CI
#   BYTEWARP=/path/to/old/bytewarp bash bench/run.sh   # another build
#   BASELINE=/path/to/old/bytewarp bash bench/run.sh   # this build against an
#                                     # earlier one, in the same rounds (x_before)
#   SPARSE_MIB=8192 ONLY=sparse bash bench/run.sh     # the sparse rows alone
#   bash bench/corpus.sh && ONLY=kernel bash bench/run.sh   # real data
#
# Before each timed run the outputs are deleted, the input is read once (the
# machine may have dropped some of its cached pages since the last run), and
# a scratch file twice the input's size is written and deleted, so that
# every run reads from memory and writes into pages the machine has touched
# lately; the runs of one round alternate. The exit
# code is 1 when an output that must equal the peer's does not.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
size_mib=${SIZE_MIB:-256}
rounds=${ROUNDS:-5}
only=${ONLY:-}
work=${BENCH_DIR:-/tmp/bytewarp-bench}
mkdir -p "$work"

# BYTEWARP=path times that binary instead (an earlier build, for a before
# and after table).
bw=${BYTEWARP:-}
if [[ -z $bw ]]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBYTEWARP_TESTS=OFF >/dev/null
  cmake --build "$root/build" >/dev/null
  bw=$root/build/bytewarp
fi

# BASELINE=path times that build too, in turn with this one in every round.
base=${BASELINE:-}

size=$((size_mib * 1024 * 1024))
rnd=$work/random.bin
txt=$work/text.txt
[[ -f $rnd && $(stat -c %s "$rnd") == "$size" ]] || head -c "$size" /dev/urandom >"$rnd"
[[ -f $txt && $(stat -c %s "$txt") == "$size" ]] || python3 "$root/bench/gen_text.py" "$txt" "$size"

clean() {
  # Outputs made beside the real inputs too, so that no row compares an earlier row's output.
  [[ -z ${corpus:-} ]] || rm -f "$corpus"/*.new "$corpus"/*_index.txt
  rm -f "$work"/*.new "$work"/*_index.txt "$work"/*.out "$work"/random.bin.[0-9][0-9][0-9] "$work"/x[0-9]* \
    "$work"/scratch "$work"/z.bin "$work"/sparse.img.[0-9][0-9][0-9] "$work"/w.img
}

prime() {
  head -c $((2 * size)) /dev/zero >"$work/scratch"
  rm -f "$work/scratch"
}

# Prints "milliseconds peak_kib" for one run of a shell command; `setup`
# runs first, untimed, and the file `warm` (where set) is read into memory.
warm=
timed() {
  local command=$1 setup=${2:-}
  clean
  [[ -z $setup ]] || bash -c "$setup"
  [[ -z $warm ]] || cat "$warm" >/dev/null
  prime
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/mem" bash -c "$command" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000)) $(tail -n 1 "$work/mem")"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

differences=0
printf '%-22s %9s %9s %-16s %8s %9s %8s %8s %6s %8s %8s%s\n' \
  operation bytewarp_s peer_s peer x_peer x_cat x_dd cat_s dd_s equal peak_MiB "${base:+ x_before}"
printf '%s\n' "$(printf '%.0s-' {1..118})"

# label | bytewarp command | peer name | peer command | equal | setup
#   Commands run in the work folder with IN (the input) and OUT (the peer's
#   output) set. `equal` names how the outputs compare: "new" (IN.new against
#   OUT), "pipe" (bw.out against OUT), "chunks" (the chunk files against x*),
#   "self" (the input itself against OUT), or empty for no check.
run_case() {
  local label=$1 in=$2 bwcmd=$3 peer=$4 peercmd=$5 equal=${6:-} setup=${7:-}
  [[ -z $only || $label =~ $only ]] || return 0
  local vars="cd '$work' && IN='$in' OUT='$work/peer.out' && BW='$bw'"
  local bt=() pt=() ct=() dt=() ot=() mem=() verdict=-
  warm=$in
  for ((r = 0; r < rounds; r++)); do
    read -r t m < <(timed "$vars && $bwcmd" "${setup:+$vars && $setup}")
    bt+=("$t"); mem+=("$m")
    if [[ -n $base ]]; then
      local basevars="cd '$work' && IN='$in' OUT='$work/peer.out' && BW='$base'"
      read -r t _ < <(timed "$basevars && $bwcmd" "${setup:+$basevars && $setup}")
      ot+=("$t")
    fi
    if ((r == 0)) && [[ -n $equal ]]; then
      # Keep the tool's output aside for the comparison after the peer's run.
      case $equal in
        new) mv "$in.new" "$work/saved" ;;
        pipe) mv "$work/bw.out" "$work/saved" ;;
        chunks) cat "$work"/random.bin.[0-9][0-9][0-9] >"$work/saved" ;;
        self) mv "$work/z.bin" "$work/saved" ;;
      esac
    fi
    # A peer that takes over 5 s is timed once: its median would not change the verdict.
    if [[ -n $peercmd ]] && ((${#pt[@]} == 0 || pt[0] < 5000)); then
      read -r t _ < <(timed "$vars && $peercmd" "${setup:+$vars && $setup}")
      pt+=("$t")
      if ((r == 0)) && [[ -n $equal ]]; then
        [[ $equal == chunks ]] && cat "$work"/x[0-9]* >"$work/peer.out"
        if cmp -s "$work/saved" "$work/peer.out"; then verdict=yes; else verdict=NO; differences=$((differences + 1)); fi
        rm -f "$work/saved"
      fi
    fi
    read -r t _ < <(timed "cat '$in' > '$work/cat.out'")
    ct+=("$t")
    read -r t _ < <(timed "dd if='$in' of='$work/dd.out' bs=256K status=none")
    dt+=("$t")
  done
  local b p c d m o=-1
  b=$(printf '%s\n' "${bt[@]}" | median)
  [[ -n $base ]] && o=$(printf '%s\n' "${ot[@]}" | median)
  c=$(printf '%s\n' "${ct[@]}" | median)
  d=$(printf '%s\n' "${dt[@]}" | median)
  m=$(printf '%s\n' "${mem[@]}" | sort -n | tail -n 1)
  p=-1
  [[ -n $peercmd ]] && p=$(printf '%s\n' "${pt[@]}" | median)
  awk -v l="$label" -v b="$b" -v p="$p" -v n="${peer:-(none)}" -v c="$c" -v d="$d" -v m="$m" -v e="$verdict" -v o="$o" 'BEGIN {
    ps = p < 0 ? "-" : sprintf("%.3f", p/1000); pr = p <= 0 ? "-" : sprintf("%.2f", b/p)
    os = o < 0 ? "" : (o > 0 ? sprintf(" %9.2f", b/o) : " -")
    printf "%-22s %9.3f %9s %-16s %8s %9.2f %8.2f %8.3f %6.3f %8s %8.1f%s\n",
      l, b/1000, ps, n, pr, (c>0?b/c:0), (d>0?b/d:0), c/1000, d/1000, e, m/1024, os }'
  clean
}

# A bytewarp command on the input, its output in IN.new.
bwon() { echo "\"\$BW\" \"\$IN\" $1"; }
perlblk() { echo "perl -e 'binmode STDIN; binmode STDOUT; \$/=\\$1; while(<STDIN>){ $2 } ${3:-}' < \"\$IN\" > \"\$OUT\""; }
# tac with every byte as a record ("." alone would not match a line feed).
tacbytes="LC_ALL=C tac -b -r -s \$'.\\\\|\\n'"

# tr takes octal escapes; every byte value mapped to its complement.
forward=$(for ((i = 0; i < 256; i++)); do printf '\\%03o' "$i"; done)
backward=$(for ((i = 255; i >= 0; i--)); do printf '\\%03o' "$i"; done)
run_case "/m" "$rnd" "$(bwon /m)" "tr" "LC_ALL=C tr '$forward' '$backward' < \"\$IN\" > \"\$OUT\"" new
run_case "/u" "$rnd" "$(bwon /u)" "perl" "$(perlblk 65536 '$h = unpack("H*", $_); $h =~ s/(.)./$1/g; print pack("H*", $h)')" new
run_case "/l" "$rnd" "$(bwon /l)" "perl" "$(perlblk 65536 '$h = unpack("H*", $_); $h =~ s/.(.)/$1/g; print pack("H*", $h)')" new
run_case "/-" "$rnd" "$(bwon /-)" "" ""
run_case "/+" "$rnd" "$(bwon /+)" "" ""
run_case "/a abc xyz (random)" "$rnd" "$(bwon '/a abc xyz')" "sed" "LC_ALL=C sed 's/abc/xyz/g' < \"\$IN\" > \"\$OUT\"" new
run_case "/a abc xyz (text)" "$txt" "$(bwon '/a abc xyz')" "sed" "LC_ALL=C sed 's/abc/xyz/g' < \"\$IN\" > \"\$OUT\"" new
run_case "/b 0D0A 0A (text)" "$txt" "$(bwon '/b 0D0A 0A')" "perl" \
  "perl -e 'binmode STDIN; binmode STDOUT; \$/=\\1048576; while(<STDIN>){ \$_ = \$c . \$_; \$c = s/\\r\\z// ? qq(\\r) : q(); s/\\r\\n/\\n/g; print } print \$c' < \"\$IN\" > \"\$OUT\"" new
run_case "/o -4096 XY" "$rnd" "$(bwon '/o -4096 XY')" "perl" "$(perlblk 4096 'print $_, "XY"' 'print "XY"')" new
run_case "/c 1000 100000000" "$rnd" "$(bwon '/c 1000 100000000')" "dd" "dd if=\"\$IN\" of=\"\$OUT\" bs=1M iflag=skip_bytes,count_bytes skip=1000 count=100000000 status=none" new
run_case "/r 1000 100000000" "$rnd" "$(bwon '/r 1000 100000000')" "head+tail" "{ head -c 1000 \"\$IN\"; tail -c +100001001 \"\$IN\"; } > \"\$OUT\"" new
run_case "/e 2 4" "$rnd" "$(bwon '/e 2 4')" "perl" "$(perlblk 4 'print substr($_, 0, 2)')" new
run_case "/j 10485760" "$rnd" "$(bwon '/j 10485760')" "split" "split -b 10M -d -a 3 \"\$IN\" x" chunks
run_case "/j -25" "$rnd" "$(bwon '/j -25')" "split" "split -n 25 -d -a 3 \"\$IN\" x" chunks
run_case "/p 0" "$rnd" "$(bwon '/p 0')" "perl" "$(perlblk 65536 'print pack("b*", unpack("B*", $_))')" new
run_case "/p 1" "$rnd" "$(bwon '/p 1')" "perl" "$(perlblk 65536 'print pack("h*", unpack("H*", $_))')" new
run_case "/p 2" "$rnd" "$(bwon '/p 2')" "dd conv=swab" "dd if=\"\$IN\" of=\"\$OUT\" bs=1M conv=swab status=none" new
run_case "/p 4096" "$rnd" "$(bwon '/p 4096')" "perl" "$(perlblk 4096 'print scalar reverse $_')" new
run_case "/p -1" "$rnd" "$(bwon '/p -1')" "tac" "$tacbytes \"\$IN\" > \"\$OUT\"" new
run_case "/d 2 3" "$txt" "$(bwon '/d 2 3')" "cut" "LC_ALL=C cut -c1-2,6- < \"\$IN\" > \"\$OUT\""
run_case "/d 2 3 (sed)" "$txt" "$(bwon '/d 2 3')" "sed -E" "LC_ALL=C sed -E 's/^(.{2}).{0,3}/\\1/' < \"\$IN\" > \"\$OUT\""
run_case "/i 2 --" "$txt" "$(bwon '/i 2 --')" "sed -E" "LC_ALL=C sed -E 's/^(.{2})(.)/\\1--\\2/' < \"\$IN\" > \"\$OUT\""
run_case "/s 8" "$txt" "$(bwon '/s 8')" "expand" "LC_ALL=C expand -t 8 < \"\$IN\" > \"\$OUT\""
run_case "/t 8" "$txt" "$(bwon '/t 8')" "unexpand" "LC_ALL=C unexpand -a -t 8 < \"\$IN\" > \"\$OUT\""
# Both resize a copy of the input, made before the clock starts.
run_case "/z -1000" "$rnd" "\"\$BW\" z.bin /z -1000" "truncate" "truncate -s -1000 z.bin && mv z.bin \"\$OUT\"" self \
  "cp \"\$IN\" z.bin"
# A patch of 4 bytes in place, against a copy of the same file synced to disk
# and patched by dd: both start from a copy made before the clock starts.
run_case "--overwrite /w /x" "$rnd" "\"\$BW\" -q --overwrite z.bin /w /x 0x10000 DEADBEEF" "cp+sync+dd" \
  "cp z.bin \"\$OUT\" && sync \"\$OUT\" && printf '\\336\\255\\276\\357' | dd of=\"\$OUT\" bs=1 seek=65536 conv=notrunc status=none" \
  self "cp \"\$IN\" z.bin"
# Filter mode, against the same pipe into cat.
run_case "/m (pipe)" "$rnd" "cat \"\$IN\" | \"\$BW\" - /m > bw.out" "cat | cat" "cat \"\$IN\" | cat > \"\$OUT\""
run_case "/b 0D0A 0A (pipe)" "$txt" "cat \"\$IN\" | \"\$BW\" - /b 0D0A 0A > bw.out" "cat | cat" "cat \"\$IN\" | cat > \"\$OUT\""
run_case "/p -1 (pipe)" "$rnd" "cat \"\$IN\" | \"\$BW\" - /p -1 > bw.out" "tac" "cat \"\$IN\" | $tacbytes > \"\$OUT\"" pipe

# Real data, where bench/corpus.sh has built it: the kernel's sources as
# they are, expanded and with CR LF line ends, and shared libraries.
corpus=${CORPUS_DIR:-$work/corpus}
if [[ -f $corpus/kernel.txt && -f $corpus/libs.bin ]]; then
  k=$corpus/kernel.txt kx=$corpus/kernel.expanded.txt kc=$corpus/kernel.crlf.txt libs=$corpus/libs.bin
  run_case "/s 8 (kernel)" "$k" "$(bwon '/s 8')" "expand" "LC_ALL=C expand -t 8 < \"\$IN\" > \"\$OUT\"" new
  run_case "/t 8 (kernel, expanded)" "$kx" "$(bwon '/t 8')" "unexpand" "LC_ALL=C unexpand -a -t 8 < \"\$IN\" > \"\$OUT\""
  run_case "/d 0 8 (kernel)" "$k" "$(bwon '/d 0 8')" "cut" "LC_ALL=C cut -c9- < \"\$IN\" > \"\$OUT\""
  run_case "/i 0 // (kernel)" "$k" "$(bwon "/i 0 '// '")" "sed" "LC_ALL=C sed 's|^\\(.\\)|// \\1|' < \"\$IN\" > \"\$OUT\""
  run_case "/a static (kernel)" "$k" "$(bwon "/a 'static ' 'STATIC '")" "sed" \
    "LC_ALL=C sed 's/static /STATIC /g' < \"\$IN\" > \"\$OUT\"" new
  run_case "/b 0D0A 0A (kernel, CR LF)" "$kc" "$(bwon '/b 0D0A 0A')" "tr -d" "LC_ALL=C tr -d '\\r' < \"\$IN\" > \"\$OUT\"" new
  run_case "/b --no-index (kernel, CR LF)" "$kc" "\"\$BW\" --no-index \"\$IN\" /b 0D0A 0A" "tr -d" \
    "LC_ALL=C tr -d '\\r' < \"\$IN\" > \"\$OUT\"" new
  run_case "/m (libs)" "$libs" "$(bwon /m)" "tr" "LC_ALL=C tr '$forward' '$backward' < \"\$IN\" > \"\$OUT\"" new
  run_case "/p 2 (libs)" "$libs" "$(bwon '/p 2')" "dd conv=swab" "dd if=\"\$IN\" of=\"\$OUT\" bs=1M conv=swab status=none" new
  run_case "/p 4 (libs)" "$libs" "$(bwon '/p 4')" "perl" "$(perlblk 4 'print scalar reverse $_')" new
else
  echo "(no corpus in $corpus: bench/corpus.sh builds it)"
fi

# Sparse files: an image of SPARSE_MIB (32 times SIZE_MIB: 8 GiB by default)
# with 64 KiB of data at its start, middle and end, like a disk image. The
# du columns give the disk use of the outputs in KiB.
sparse_mib=${SPARSE_MIB:-$((size_mib * 32))}
img=$work/sparse.img
sparse=$((sparse_mib * 1024 * 1024))
if [[ ! -f $img || $(stat -c %s "$img") != "$sparse" ]]; then
  rm -f "$img"
  truncate -s "$sparse" "$img"
  for at in 0 $((sparse / 2)) $((sparse - 65536)); do
    head -c 65536 "$rnd" | dd of="$img" bs=64K seek=$((at / 65536)) conv=notrunc status=none
  done
fi

# label | bytewarp command | its outputs | peer name | peer command | its outputs | equal | setup
#   Outputs are globs in the work folder; `equal` "yes" compares the two
#   sets of outputs, joined in order.
run_sparse() {
  local label=$1 bwcmd=$2 bwout=$3 peer=$4 peercmd=$5 peerout=$6 equal=${7:-} setup=${8:-}
  [[ -z $only || $label =~ $only ]] || return 0
  local vars="cd '$work' && IN='$img' OUT='$work/peer.out' && BW='$bw'"
  local bt=() pt=() bdu=0 pdu=0 verdict=-
  warm=  # reading the image would read gigabytes of zeros
  for ((r = 0; r < rounds; r++)); do
    read -r t _ < <(timed "$vars && $bwcmd" "${setup:+$vars && $setup}")
    bt+=("$t")
    bdu=$(cd "$work" && du -kc $bwout | tail -n 1 | cut -f 1)
    ((r == 0)) && [[ -n $equal ]] && (cd "$work" && cat $bwout >"$work/saved")
    if [[ -n $peercmd ]] && ((${#pt[@]} == 0 || pt[0] < 5000)); then
      read -r t _ < <(timed "$vars && $peercmd" "${setup:+$vars && $setup}")
      pt+=("$t")
      pdu=$(cd "$work" && du -kc $peerout | tail -n 1 | cut -f 1)
      if ((r == 0)) && [[ -n $equal ]]; then
        if (cd "$work" && cat $peerout | cmp -s "$work/saved" -); then verdict=yes; else verdict=NO; differences=$((differences + 1)); fi
      fi
    fi
    rm -f "$work/saved"
  done
  local b p=-1
  b=$(printf '%s\n' "${bt[@]}" | median)
  [[ -n $peercmd ]] && p=$(printf '%s\n' "${pt[@]}" | median)
  awk -v l="$label" -v b="$b" -v p="$p" -v n="${peer:-(none)}" -v bd="$bdu" -v pd="$pdu" -v e="$verdict" 'BEGIN {
    ps = p < 0 ? "-" : sprintf("%.3f", p/1000); pr = p <= 0 ? "-" : sprintf("%.3f", b/p)
    printf "%-22s %9.3f %9d %-22s %9s %9s %8s %6s\n", l, b/1000, bd, n, ps, (p < 0 ? "-" : pd), pr, e }'
  clean
}

echo
printf 'sparse image: %d MiB, 192 KiB of data\n' "$sparse_mib"
printf '%-22s %9s %9s %-22s %9s %9s %8s %6s\n' operation bytewarp_s du_KiB peer peer_s peer_du x_peer equal
printf '%s\n' "$(printf '%.0s-' {1..100})"
# Typed numbers stop at 2^31 - 1; a suffix reaches further.
eighth=$((sparse_mib / 8))M half=$((sparse_mib / 2))M
run_sparse "/c S/8 S/2 (sparse)" "\"\$BW\" \"\$IN\" /c $eighth $half" "sparse.img.new" \
  "dd conv=sparse" "dd if=\"\$IN\" of=\"\$OUT\" bs=1M skip=$((sparse_mib / 8)) count=$((sparse_mib / 2)) conv=sparse status=none" \
  "peer.out" yes
run_sparse "/c S/8 S/2 (sparse, cp)" "\"\$BW\" \"\$IN\" /c $eighth $half" "sparse.img.new" \
  "cp --sparse=always" "cp --sparse=always \"\$IN\" \"\$OUT\"" "peer.out"
run_sparse "/r S/8 S/2 (sparse)" "\"\$BW\" \"\$IN\" /r $eighth $half" "sparse.img.new" "" "" ""
run_sparse "/o 100 XY (sparse)" "\"\$BW\" \"\$IN\" /o 100 XY" "sparse.img.new" "" "" ""
run_sparse "/a XYZ abc (sparse)" "\"\$BW\" \"\$IN\" /a XYZ abc" "sparse.img.new" "" "" ""
run_sparse "/j S/8 (sparse)" "\"\$BW\" \"\$IN\" /j $eighth" "sparse.img.[0-9][0-9][0-9]" \
  "split -b" "split -b $((sparse / 8)) -d -a 3 \"\$IN\" x" "x[0-9]*" yes
run_sparse "/w /o 100 XY (sparse)" "\"\$BW\" w.img /w /o 100 XY" "w.img" "" "" "" "" \
  "cp --sparse=always \"\$IN\" w.img"

if ((differences > 0)); then
  echo "$differences outputs differ from their peer's" >&2
  exit 1
fi
