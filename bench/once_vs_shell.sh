#!/usr/bin/env bash
# Wall and CPU time of `build/veltora --once` serving nine slots (echo page, nine substitutions, nine FTP
# uploads) against the same work done by a shell script with curl (echo page), sed (the address, and nine
# substitutions) and nine `curl -T` uploads to a temporary name renamed into place (RNFR/RNTO), on the same
# loopback servers; then the same nine slots through the window's run-now (bench_run, built in build-bench/),
# timed until every slot shows 実行完了. Each is run ROUNDS times (default 50): min, median, p90 and max of the
# wall time; CPU is user + system of the process and its children. Usage: bench/once_vs_shell.sh [ROUNDS]
set -euo pipefail
rounds=${1:-50}
root="$(cd "$(dirname "$0")/.." && pwd)"
binary="$root/build/veltora"
scratch=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$scratch"' EXIT
source "$root/bench/loopback_servers.sh"
start_servers "$scratch"
write_settings "$scratch/work" "$ftp_port" "$echo_url" 0 5

cat >"$scratch/by_hand.sh" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
cd "$scratch/work"
address=\$(curl -fsS '$echo_url' | sed -n 's/.*Current IP Address: *\([0-9.]*\).*/\1/p' | head -n 1)
[ -n "\$address" ]
now=\$(date '+%Y/%m/%d %-H:%M:%S')
for n in 1 2 3 4 5 6 7 8 9; do
    sed -e "s|HOSTNAME|\$address|g" -e "s|NOWDTTM|\$now|g" template\$n.html >template\$n.html.out
    curl -fsS -T template\$n.html.out -Q "-RNFR page\$n.html.part" -Q "-RNTO page\$n.html" \\
        "ftp://veltora:secret@127.0.0.1:$ftp_port/public_html/page\$n.html.part"
done
SCRIPT

measure() { # label command...: prints the spread of the wall time and the mean CPU seconds of the rounds
    local label=$1 i
    shift
    : >"$scratch/times"
    for ((i = 0; i < rounds; i++)); do
        rm -f "$scratch"/root/public_html/page*.html
        /usr/bin/time -f '%e %U %S' -a -o "$scratch/times" "$@" >/dev/null 2>>"$scratch/$label.err" ||
            { echo "$label failed:"; cat "$scratch/$label.err"; exit 1; }
        [ "$(ls "$scratch"/root/public_html/page*.html | wc -l)" -eq 9 ] || { echo "$label: not nine pages"; exit 1; }
    done
    # A few runs may hold a stall of the network library that a mean or a median alone would hide.
    sort -n "$scratch/times" | awk -v label="$label" -v n="$rounds" '{c += $2 + $3; wall[NR] = $1}
        END {p90 = int(0.9 * n); if (p90 < 0.9 * n) p90++
             printf "%-20s wall min %.3f s, median %.3f s, p90 %.3f s, max %.3f s; CPU mean %.3f s  (%d runs)\n",
             label, wall[1], wall[int((n + 1) / 2)], wall[p90], wall[n], c / n, n}'
}

cd "$scratch/work"
measure "veltora --once" env -u DISPLAY -u WAYLAND_DISPLAY "$binary" --dir . --once
measure "shell + curl + sed" bash "$scratch/by_hand.sh"

# The window's run-now: the engine the window drives, with the same nine slots against the same servers.
cd "$root"
cmake -S . -B build-bench -DVELTORA_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j2 --target bench_run >/dev/null
mkdir -p "$scratch/run-now"
(cd "$scratch/run-now" && "$root/build-bench/bench/bench_run" "$echo_url" "ftp://127.0.0.1:$ftp_port" veltora secret \
    public_html/ 4 "$rounds" | grep -E '^(run-now|largest)')
