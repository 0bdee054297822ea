#!/usr/bin/env bash
# run-bench.sh BUILD_DIR — the download list engine side by side with aria2c and curl on the
# project's benchmark fixture and servers (bench/fixture, bench/servers; loopback only). Three scenarios, RUNS runs per
# row interleaved, each into a fresh folder and checked by md5:
#   throttled  one 20 MiB file through the 2 MiB/s-per-connection pacer, 10 connections
#   gallery    the gallery's image list at full speed, 10 files at a time
#   big        one 200 MiB file at full speed, 10 connections (peak memory, throughput)
# Env: FIXTURE=/tmp/kestrup-bench-fixture PORT=28180 RUNS=3 WORK=/tmp/kdl-bench
set -uo pipefail
BUILD=${1:?usage: run-bench.sh BUILD_DIR}
DRIVER=$(cd "$BUILD" && pwd)/bin/kdownload-bench
REPO=$(cd "$(dirname "$0")/../.." && pwd)
FIXTURE=${FIXTURE:-/tmp/kestrup-bench-fixture}
PORT=${PORT:-28180}
RUNS=${RUNS:-3}
WORK=${WORK:-/tmp/kdl-bench}
FAST=http://127.0.0.1:$PORT
PACED=http://127.0.0.1:$((PORT + 1))
ARIA=(aria2c -q --file-allocation=none --summary-interval=0 --allow-overwrite=false)

python3 "$REPO/bench/fixture/make-fixture.py" "$FIXTURE" >/dev/null || exit 1
bash "$REPO/bench/servers/serve.sh" start "$FIXTURE" "$PORT" >/dev/null || exit 1
trap 'bash "$REPO/bench/servers/serve.sh" stop "$FIXTURE" "$PORT" >/dev/null 2>&1' EXIT
mkdir -p "$WORK"
cat "$FIXTURE"/gallery/img/* "$FIXTURE"/gallery/thumbs/* "$FIXTURE"/big/* >/dev/null
python3 "$REPO/bench/lib/image-links.py" "$FAST/gallery/index.html" >"$WORK/gallery.list"
python3 "$REPO/bench/lib/image-links.py" --aria2 "$FAST/gallery/index.html" >"$WORK/gallery.aria2"
MD5_20=$(awk -F'\t' '$1=="/big/file-20m.jpg"{print $3}' "$FIXTURE/manifest/big.tsv")
MD5_200=$(awk -F'\t' '$1=="/big/file-200m.bin"{print $3}' "$FIXTURE/manifest/big.tsv")

# check KIND DIR -> ok / BAD
check() {
  case $1 in
  gallery) find "$2" -type f -print0 | xargs -0 -r md5sum | cut -c1-32 | sort |
             cmp -s - "$FIXTURE/manifest/gallery.md5s" && echo ok || echo BAD ;;
  big20)   [ "$(find "$2" -type f -print0 | xargs -0 md5sum | cut -c1-32)" = "$MD5_20" ] && echo ok || echo BAD ;;
  big200)  [ "$(find "$2" -type f -print0 | xargs -0 md5sum | cut -c1-32)" = "$MD5_200" ] && echo ok || echo BAD ;;
  esac
}

RAW=$WORK/raw.tsv
: >"$RAW"
# row SCENARIO KIND LABEL CMD ({out} is the output folder)
row() {
  local out=$WORK/out cmd
  rm -rf "$out"; mkdir -p "$out"
  cmd=${4//\{out\}/$out}
  /usr/bin/time -f '%e %M' -o "$WORK/time.txt" bash -c "$cmd" >"$WORK/last.log" 2>&1
  read -r wall rss <"$WORK/time.txt"
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$3" "$wall" "$rss" "$(check "$2" "$out")" >>"$RAW"
  rm -rf "$out"
}

for run in $(seq "$RUNS"); do
  row throttled big20 "kdownload 10 conn" "$DRIVER --files 1 --connections 10 --out {out} $PACED/big/file-20m.jpg"
  row throttled big20 "aria2c -x10 -s10 -k1M" "${ARIA[*]} -x10 -s10 -k1M -d {out} $PACED/big/file-20m.jpg"
  row gallery gallery "kdownload 10 files" "$DRIVER --files 10 --connections 1 --out {out} --list $WORK/gallery.list"
  row gallery gallery "aria2c -j10" "${ARIA[*]} -j10 -d {out} -i $WORK/gallery.aria2"
  row big big200 "kdownload 10 conn" "$DRIVER --files 1 --connections 10 --out {out} $FAST/big/file-200m.bin"
  row big big200 "curl (1 conn)" "curl -sf -o {out}/file-200m.bin $FAST/big/file-200m.bin"
done

# Medians per row, then the three ratios of the issue.
python3 - "$RAW" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    scen, label, wall, rss, ok = line.rstrip("\n").split("\t")
    rows.setdefault((scen, label), []).append((float(wall), int(rss), ok))
med = {}
print("| scenario | row | runs | median wall s | median peak RSS MiB | checks |")
print("|---|---|---|---|---|---|")
for (scen, label), runs in rows.items():
    wall = statistics.median(r[0] for r in runs)
    rss = statistics.median(r[1] for r in runs) / 1024
    med[(scen, label)] = (wall, rss)
    print(f"| {scen} | {label} | {len(runs)} | {wall:.2f} | {rss:.1f} | {','.join(r[2] for r in runs)} |")
def ratio(a, b):
    return med[a][0] / med[b][0]
print()
print(f"throttled 20 MiB: time ratio kdownload / aria2c = {ratio(('throttled','kdownload 10 conn'),('throttled','aria2c -x10 -s10 -k1M')):.2f} (limit 1.1)")
print(f"gallery: time ratio kdownload / aria2c -j10 = {ratio(('gallery','kdownload 10 files'),('gallery','aria2c -j10')):.2f} (limit 1.2)")
size = 200
k = med[('big','kdownload 10 conn')]; c = med[('big','curl (1 conn)')]
print(f"200 MiB: peak memory {k[1]:.0f} MiB = {k[1]/size:.2f} x file size (limit 2.2); "
      f"throughput {size/k[0]:.0f} MiB/s vs curl {size/c[0]:.0f} MiB/s = {c[0]/k[0]:.2f} (limit 0.7)")
PY
