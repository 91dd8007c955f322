#!/usr/bin/env bash
# Builds the real-data inputs of the benchmark in CORPUS_DIR (default
# /tmp/bytewarp-bench/corpus), each CORPUS_MIB (256) MiB:
#
#   kernel.txt           the first *.c and *.h files of Debian's linux-source,
#                        in the order of its archive, cut at a line end
#   kernel.expanded.txt  kernel.txt through `expand -t 8`
#   kernel.crlf.txt      kernel.txt with CR LF line ends
#   libs.bin             the system's shared libraries, one after another
#
# linux-source is installed (as root, with apt-get) where it is missing.
# bench/run.sh adds rows for these files when they are there.
set -euo pipefail

dir=${CORPUS_DIR:-/tmp/bytewarp-bench/corpus}
mib=${CORPUS_MIB:-256}
size=$((mib * 1024 * 1024))
mkdir -p "$dir"

# The first `size` bytes of standard input, cut after the last line end.
cut_at_line_end() {
  python3 -c '
import sys
data = sys.stdin.buffer.read(int(sys.argv[1]))
sys.stdout.buffer.write(data[: data.rfind(b"\n") + 1])' "$size"
}

if [[ ! -f $dir/kernel.txt ]]; then
  shopt -s nullglob
  archives=(/usr/src/linux-source-*.tar.*)
  if ((${#archives[@]} == 0)); then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends linux-source
    archives=(/usr/src/linux-source-*.tar.*)
  fi
  # Every file's bytes in archive order; tar stops early once head has enough.
  { tar -xOf "${archives[0]}" --wildcards '*.c' '*.h' 2>/dev/null || true; } | cut_at_line_end >"$dir/kernel.txt.part"
  mv "$dir/kernel.txt.part" "$dir/kernel.txt"
fi
[[ -f $dir/kernel.expanded.txt ]] || expand -t 8 <"$dir/kernel.txt" >"$dir/kernel.expanded.txt"
[[ -f $dir/kernel.crlf.txt ]] || sed 's/$/\r/' <"$dir/kernel.txt" >"$dir/kernel.crlf.txt"

if [[ ! -f $dir/libs.bin ]]; then
  # Regular files only (the names are links to them), in a stable order,
  # repeated where the system has fewer than `size` bytes of them.
  mapfile -t libs < <(find /usr/lib /lib -type f -name '*.so*' 2>/dev/null | LC_ALL=C sort -u)
  { for _ in 1 2 3 4 5 6 7 8; do cat "${libs[@]}"; done; } 2>/dev/null | head -c "$size" >"$dir/libs.bin.part" || true
  mv "$dir/libs.bin.part" "$dir/libs.bin"
fi
ls -l "$dir"
