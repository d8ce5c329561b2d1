#!/usr/bin/env bash
# Times the library (through examples/kestova_cli) side by side with the
# floor (minizip and zlib called directly with the library's settings,
# bench/bench_tool.cpp) and with the tools people would otherwise use:
# Info-ZIP zip/unzip, Python's zipfile and gzip, bsdtar (libarchive) and
# 7-Zip. Every corpus is generated here, deterministically; nothing is
# downloaded. Each repetition runs every tool once per task, in an order
# that rotates between repetitions; the table shows medians.
#
#   bench/compare.sh [--full] [--reps N] [--build DIR] [--markdown FILE]
#
# --full: the published sizes (a 5,000-file tree of about 130 MB, 10,000
# files of 1-4 KB, one 512 MB file, 100 MB of text and 1 GB of a repeating
# pattern for gunzip); without it a tenth of each. Corpora are kept in
# $TMPDIR/kestova-bench (or KESTOVA_BENCH_DIR). Peak memory is the largest
# resident set of the timed process, from /usr/bin/time. 7-Zip creates with
# its own threads, as the library compresses a tree on one worker per core,
# and extracts and gunzips with -mmt=1, as the library uses one thread there.
# Each in-memory gunzip is timed right after an untimed run of its own, so
# that the memory it takes is already backed by the host.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
reps=3
size=small
build="$here/build-bench"
markdown=""
while [ $# -gt 0 ]; do
  case "$1" in
    --full) size=full ;;
    --reps) reps=$2; shift ;;
    --build) build=$2; shift ;;
    --markdown) markdown=$2; shift ;;
    *) echo "usage: $0 [--full] [--reps N] [--build DIR] [--markdown FILE]" >&2; exit 2 ;;
  esac
  shift
done

bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTOVA_BUILD_BENCHMARKS=ON \
  -DKESTOVA_BUILD_TESTS=OFF -DKESTOVA_BUILD_EXAMPLES=ON >/dev/null
cmake --build "$build" -j2 --target kestova_cli kestova_bench_tool >/dev/null

cli="$build/examples/kestova_cli"
tool="$build/bench/kestova_bench_tool"
export KESTOVA_BENCH_SIZE=$size

echo "compare: generating corpora ($size sizes)" >&2
read -r tree_root tree_bytes _ < <("$tool" corpus tree)
read -r small_root small_bytes _ < <("$tool" corpus small)
read -r large_root large_bytes _ < <("$tool" corpus large)
read -r many_archive many_entry < <("$tool" corpus lookup)
read -r text_gz text_bytes < <("$tool" corpus gzip-text)
read -r pattern_gz pattern_bytes < <("$tool" corpus gzip-pattern)

work=$(mktemp -d "${TMPDIR:-/tmp}/kestova-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
results="$work/results"
: >"$results"

# The commands, by tool, for each kind of task. $src: folder or file to
# read, $parent/$name: the folder to archive, $out: archive or output file,
# $dest: destination folder, $entry: the entry looked up.
create_cmd() {
  case "$1" in
    kestova) echo "\"$cli\" zip \"\$parent/\$name\" \"\$out\"" ;;
    floor) echo "\"$tool\" floor zip \"\$parent/\$name\" \"\$out\"" ;;
    infozip) echo "cd \"\$parent\" && zip -r -q -6 \"\$out\" \"\$name\"" ;;
    python) echo "python3 -c 'import os,sys,zipfile
p,n,o=sys.argv[1:]
with zipfile.ZipFile(o,\"w\",zipfile.ZIP_DEFLATED,compresslevel=6) as z:
    for d,_,fs in os.walk(os.path.join(p,n)):
        for f in fs:
            full=os.path.join(d,f); z.write(full,os.path.relpath(full,p))' \"\$parent\" \"\$name\" \"\$out\"" ;;
    bsdtar) echo "bsdtar --format zip --options zip:compression-level=6 -cf \"\$out\" -C \"\$parent\" \"\$name\"" ;;
    7zip) echo "cd \"\$parent\" && 7zz a -tzip -mx=5 \"\$out\" \"\$name\" >/dev/null" ;;
  esac
}
extract_cmd() {
  case "$1" in
    kestova) echo "\"$cli\" unzip \"\$src\" \"\$dest\"" ;;
    floor) echo "\"$tool\" floor unzip \"\$src\" \"\$dest\"" ;;
    infozip) echo "unzip -q \"\$src\" -d \"\$dest\"" ;;
    python) echo "python3 -m zipfile -e \"\$src\" \"\$dest\"" ;;
    bsdtar) echo "mkdir -p \"\$dest\" && bsdtar -xf \"\$src\" -C \"\$dest\"" ;;
    7zip) echo "7zz x -y -mmt=1 -o\"\$dest\" \"\$src\" >/dev/null" ;;
  esac
}
lookup_cmd() {
  case "$1" in
    kestova) echo "\"$cli\" extract \"\$src\" \"\$entry\" \"\$dest\"" ;;
    floor) echo "\"$tool\" floor extract \"\$src\" \"\$entry\" \"\$dest\"" ;;
    infozip) echo "unzip -q \"\$src\" \"\$entry\" -d \"\$dest\"" ;;
    python) echo "python3 -c 'import sys,zipfile; zipfile.ZipFile(sys.argv[1]).extract(sys.argv[2],sys.argv[3])' \"\$src\" \"\$entry\" \"\$dest\"" ;;
    bsdtar) echo "mkdir -p \"\$dest\" && bsdtar -xf \"\$src\" -C \"\$dest\" \"\$entry\"" ;;
    7zip) echo "7zz x -y -mmt=1 -o\"\$dest\" \"\$src\" \"\$entry\" >/dev/null" ;;
  esac
}
gunzip_cmd() {
  case "$1" in
    kestova) echo "\"$cli\" gunzip \"\$src\" \"\$out\"" ;;
    floor) echo "\"$tool\" floor gunzip \"\$src\" \"\$out\"" ;;
    gzip) echo "gzip -dc \"\$src\" >\"\$out\"" ;;
    python) echo "python3 -c 'import gzip,shutil,sys; shutil.copyfileobj(gzip.open(sys.argv[1]),open(sys.argv[2],\"wb\"),1<<20)' \"\$src\" \"\$out\"" ;;
    7zip) echo "7zz e -y -mmt=1 -so \"\$src\" >\"\$out\"" ;;
  esac
}

# Decoding in memory, the output discarded: the library reads the file and
# calls ExtractGzippedBuffer.
inflate_cmd() {
  case "$1" in
    kestova) echo "\"$cli\" inflate \"\$src\"" ;;
    floor) echo "\"$tool\" floor inflate \"\$src\"" ;;
    gzip) echo "gzip -dc \"\$src\" >/dev/null" ;;
    python) echo "python3 -c 'import gzip,sys; gzip.decompress(open(sys.argv[1],\"rb\").read())' \"\$src\"" ;;
    7zip) echo "7zz e -y -mmt=1 -so \"\$src\" >/dev/null" ;;
  esac
}

zip_tools="kestova floor infozip python bsdtar 7zip"
gunzip_tools="kestova floor gzip python 7zip"

# Runs one timed command: appends "task corpus tool microseconds peakKiB size".
run() {
  local task=$1 corpus=$2 toolname=$3 command=$4 sizefile=$5
  local start end status=0
  # Each run starts with nothing waiting to be written back: otherwise the
  # hundreds of megabytes the previous tool wrote throttle this one's writes.
  sync
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" bash -c "$command" >/dev/null 2>"$work/err" || status=$?
  end=$(date +%s%N)
  if [ $status -ne 0 ]; then
    echo "compare: $toolname failed on $task $corpus:" >&2
    head -n 5 "$work/err" >&2
    return
  fi
  local bytes=0
  [ -n "$sizefile" ] && [ -f "$sizefile" ] && bytes=$(stat -c %s "$sizefile")
  echo "${task// /_} $corpus $toolname $(((end - start) / 1000)) $(tail -n 1 "$work/rss") $bytes" >>"$results"
}

rotate() {  # rotate <n> words...: the words, starting at the nth
  local n=$1; shift
  local words=("$@") i
  for ((i = 0; i < ${#words[@]}; i++)); do echo "${words[$(((i + n) % ${#words[@]}))]}"; done
}

for ((rep = 0; rep < reps; rep++)); do
  echo "compare: repetition $((rep + 1)) of $reps" >&2
  for corpus in tree small large; do
    root_var="${corpus}_root"
    export parent name
    parent=$(dirname "${!root_var}")
    name=$(basename "${!root_var}")
    for t in $(rotate "$rep" $zip_tools); do
      export out="$work/create-$corpus-$t.zip"
      rm -f "$out"
      run create "$corpus" "$t" "$(create_cmd "$t")" "$out"
    done
    # Everyone extracts the same archive, the library's.
    export src="$work/create-$corpus-kestova.zip"
    for t in $(rotate "$rep" $zip_tools); do
      export dest="$work/extract-$t"
      rm -rf "$dest"
      run extract "$corpus" "$t" "$(extract_cmd "$t")" ""
      rm -rf "$dest"
    done
  done
  rm -f "$work"/create-*.zip
  export src="$many_archive" entry="$many_entry"
  for t in $(rotate "$rep" $zip_tools); do
    export dest="$work/lookup-$t"
    rm -rf "$dest"
    run lookup entries-6000 "$t" "$(lookup_cmd "$t")" ""
    rm -rf "$dest"
  done
  for corpus in text pattern; do
    gz_var="${corpus}_gz"
    export src="${!gz_var}"
    for t in $(rotate "$rep" $gunzip_tools); do
      export out="$work/gunzip-$t"
      run gunzip "$corpus" "$t" "$(gunzip_cmd "$t")" ""
      rm -f "$out"
    done
    for t in $(rotate "$rep" $gunzip_tools); do
      # An untimed run of the same command first. Memory a process frees
      # goes back to the host of a virtual machine within seconds, and
      # taking it again costs the next process more than a second per GB
      # of system time; right after a run it is still at hand. Without
      # this the row times the host, not the tool.
      bash -c "$(inflate_cmd "$t")" >/dev/null 2>&1 || true
      run "gunzip in memory" "$corpus" "$t" "$(inflate_cmd "$t")" ""
    done
  done
done

python3 - "$results" "$size" "$reps" "$tree_bytes" "$small_bytes" "$large_bytes" "$text_bytes" "$pattern_bytes" \
  "$markdown" <<'PY'
import collections, statistics, sys
results, size, reps = sys.argv[1], sys.argv[2], sys.argv[3]
data_bytes = dict(zip(["tree", "small", "large", "text", "pattern"], map(int, sys.argv[4:9])))
markdown = sys.argv[9]
runs = collections.defaultdict(list)
order = []
for line in open(results):
    task, corpus, tool, micros, rss, archive = line.split()
    task = task.replace("_", " ")
    key = (task, corpus)
    if key not in order:
        order.append(key)
    runs[key + (tool,)].append((int(micros), int(rss), int(archive)))
names = {"tree": "tree", "small": "small files", "large": "one large file", "entries-6000": "last of 6,000 entries",
         "text": "text", "pattern": "pattern"}
rows = []
for task, corpus in order:
    ours = runs.get((task, corpus, "kestova"))
    ours_median = statistics.median(r[0] for r in ours) if ours else None
    tools = [k[2] for k in runs if k[:2] == (task, corpus)]
    for tool in tools:
        samples = runs[(task, corpus, tool)]
        seconds = statistics.median(r[0] for r in samples) / 1e6
        # Each repetition ran every tool once, in turn: the ratio is the
        # median of the repetitions' own ratios, so a drift in the machine's
        # speed between repetitions cancels out.
        ratio = statistics.median(s[0] / o[0] for s, o in zip(samples, ours)) if ours else float("nan")
        rate = data_bytes.get(corpus, 0) / 1e6 / seconds if corpus in data_bytes and seconds > 0 else None
        peak = max(r[1] for r in samples) / 1024
        archive = samples[-1][2]
        rows.append([task, names.get(corpus, corpus), tool, "%.3f" % seconds, "%.2f" % ratio,
                     "%.0f" % rate if rate else "", "%.1f" % (archive / 1e6) if archive else "", "%.1f" % peak])
header = ["task", "corpus", "tool", "median s", "time / ours", "MB/s", "archive MB", "peak MB"]
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
print("sizes: %s, repetitions: %s; time / ours above 1 means slower than Kestova" % (size, reps))
for r in [header] + rows:
    print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))
if markdown:
    with open(markdown, "w") as out:
        out.write("| " + " | ".join(header) + " |\n")
        out.write("|" + "|".join("---" for _ in header) + "|\n")
        for r in rows:
            out.write("| " + " | ".join(r) + " |\n")
PY

# Archive sizes at each compression level: the library's against minizip
# deflating through zlib at the same level, every file of a corpus a buffer.
echo
echo "archive bytes by level (ours, zlib's, ours / zlib's)"
for corpus in tree small; do
  root_var="${corpus}_root"
  "$tool" sizes "${!root_var}" "$work" | while read -r level ours zlib ratio; do
    echo "  $corpus $level: $ours $zlib $ratio"
    if [ -n "$markdown" ]; then echo "| $corpus | $level | $ours | $zlib | $ratio |" >>"$markdown.sizes"; fi
  done
done
if [ -n "$markdown" ] && [ -f "$markdown.sizes" ]; then
  { echo; echo "| corpus | level | ours (bytes) | zlib's (bytes) | ours / zlib's |"; echo "|---|---|---|---|---|"
    cat "$markdown.sizes"; } >>"$markdown"
  rm -f "$markdown.sizes"
fi
