#!/usr/bin/env bash
# Times the library (through the installed kestova tool where it has the
# command, examples/kestova_cli elsewhere) side by side with the floor
# (minizip and zlib called directly with the library's settings,
# bench/bench_tool.cpp) and with the tools people would otherwise use:
# Info-ZIP zip/unzip, Python's zipfile and gzip, bsdtar (libarchive) and
# 7-Zip, and for gunzip GNU gzip, pigz and libdeflate-gzip. Every corpus is
# generated here, deterministically; nothing is downloaded. Each repetition
# runs every tool once per task, in an order that rotates between
# repetitions; the table shows medians.
#
#   bench/compare.sh [--full] [--reps N] [--rows LIST] [--build DIR] [--markdown FILE]
#
# --full: the published sizes (a 5,000-file tree of about 130 MB, 10,000
# files of 1-4 KB, one 512 MB file, 100 MB of text and 1 GB of a repeating
# pattern for gunzip); without it a tenth of each. Corpora are kept in
# $TMPDIR/kestova-bench (or KESTOVA_BENCH_DIR). Peak memory is the largest
# resident set of the timed process, from /usr/bin/time. 7-Zip creates with
# its own threads, as the library compresses on one worker per core, and
# extracts and gunzips with -mmt=1.
# Each in-memory gunzip is timed right after an untimed run of its own, so
# that the memory it takes is already backed by the host.
#
# --rows: a comma-separated choice of create (creating and extracting each
# corpus), lookup, list, gunzip and scale (extracting, looking up the last
# entry of and listing archives of 10,000, 100,000 and 1,000,000 empty
# entries, a tenth of each without --full, against Info-ZIP and bsdtar,
# reported per entry) and unzip (an archive of one 300 MB entry, a tenth
# without --full, extracted by `kestova unzip`, whose progress callback is
# always set, against the library's own UnZip with none, the floor and
# Info-ZIP); all of them by default.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
reps=3
size=small
build="$here/build-bench"
markdown=""
rows="create,lookup,list,gunzip,scale,unzip"
while [ $# -gt 0 ]; do
  case "$1" in
    --full) size=full ;;
    --reps) reps=$2; shift ;;
    --build) build=$2; shift ;;
    --markdown) markdown=$2; shift ;;
    --rows) rows=$2; shift ;;
    *) echo "usage: $0 [--full] [--reps N] [--rows LIST] [--build DIR] [--markdown FILE]" >&2; exit 2 ;;
  esac
  shift
done

wants() {  # wants <row>: whether --rows names it
  case ",$rows," in *",$1,"*) return 0 ;; *) return 1 ;; esac
}

bash "$here/scripts/setup.sh" --bench
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTOVA_BUILD_BENCHMARKS=ON \
  -DKESTOVA_BUILD_TESTS=OFF -DKESTOVA_BUILD_EXAMPLES=ON -DKESTOVA_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" -j2 --target kestova kestova_cli kestova_bench_tool >/dev/null

kestova="$build/tools/kestova/kestova"
cli="$build/examples/kestova_cli"
tool="$build/bench/kestova_bench_tool"
export KESTOVA_BENCH_SIZE=$size
if [ "$size" = full ]; then
  scale_counts="10000 100000 1000000"
else
  scale_counts="1000 10000 100000"
fi

echo "compare: generating corpora ($size sizes)" >&2
tree_bytes=0 small_bytes=0 large_bytes=0 text_bytes=0 pattern_bytes=0
if wants create || wants unzip; then
  read -r large_root large_bytes _ < <("$tool" corpus large)
fi
if wants create; then
  read -r tree_root tree_bytes _ < <("$tool" corpus tree)
  read -r small_root small_bytes _ < <("$tool" corpus small)
fi
if wants lookup || wants list; then
  read -r many_archive many_entry < <("$tool" corpus lookup)
fi
if wants gunzip; then
  read -r text_gz text_bytes < <("$tool" corpus gzip-text)
  read -r pattern_gz pattern_bytes < <("$tool" corpus gzip-pattern)
fi
# Archives of empty entries, entries/d<i mod 1000>/file<i>.txt: what grows
# is the count alone.
declare -A scale_archive
if wants scale; then
  for count in $scale_counts; do
    scale_archive[$count]=$("$tool" corpus entries "$count")
  done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestova-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
results="$work/results"
: >"$results"

# One entry of 300 MB (30 MB without --full): the first bytes of the large
# corpus's file, archived by the library.
one_bytes=0
if wants unzip; then
  if [ "$size" = full ]; then one_bytes=300000000; else one_bytes=30000000; fi
  mkdir -p "$work/one/one-entry"
  head -c "$one_bytes" "$large_root/large.bin" >"$work/one/one-entry/large.bin"
  one_archive="$work/one.zip"
  "$cli" zip "$work/one/one-entry" "$one_archive" >/dev/null
  rm -rf "$work/one"
fi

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
    kestova) echo "\"$kestova\" unzip \"\$src\" \"\$entry\" -d \"\$dest\"" ;;
    floor) echo "\"$tool\" floor extract \"\$src\" \"\$entry\" \"\$dest\"" ;;
    infozip) echo "unzip -q \"\$src\" \"\$entry\" -d \"\$dest\"" ;;
    python) echo "python3 -c 'import sys,zipfile; zipfile.ZipFile(sys.argv[1]).extract(sys.argv[2],sys.argv[3])' \"\$src\" \"\$entry\" \"\$dest\"" ;;
    bsdtar) echo "mkdir -p \"\$dest\" && bsdtar -xf \"\$src\" -C \"\$dest\" \"\$entry\"" ;;
    7zip) echo "7zz x -y -mmt=1 -o\"\$dest\" \"\$src\" \"\$entry\" >/dev/null" ;;
    harness) echo "true" ;;
  esac
}
# Everything but the floor and Python prints what it lists; the names go to
# /dev/null.
list_cmd() {
  case "$1" in
    kestova) echo "\"$kestova\" list \"\$src\"" ;;
    infozip) echo "unzip -l \"\$src\"" ;;
    python) echo "python3 -c 'import sys,zipfile; sys.stdout.write(\"\\n\".join(zipfile.ZipFile(sys.argv[1]).namelist()))' \"\$src\"" ;;
    bsdtar) echo "bsdtar -tf \"\$src\"" ;;
    7zip) echo "7zz l -mmt=1 \"\$src\"" ;;
    harness) echo "true" ;;
  esac
}
# Extracting every entry with the installed tool, as a user would.
unzip_all_cmd() {
  case "$1" in
    kestova) echo "\"$kestova\" unzip \"\$src\" -d \"\$dest\"" ;;
    *) extract_cmd "$1" ;;
  esac
}
# One large entry: the installed tool, which always reports progress,
# against UnZip with no callback (kestova_cli), the floor and Info-ZIP.
unzip_one_cmd() {
  case "$1" in
    kestova) echo "\"$kestova\" unzip \"\$src\" -d \"\$dest\"" ;;
    library) echo "\"$cli\" unzip \"\$src\" \"\$dest\"" ;;
    *) extract_cmd "$1" ;;
  esac
}
# ExtractGzippedFile, through the installed tool.
gunzip_cmd() {
  case "$1" in
    kestova) echo "\"$kestova\" gunzip \"\$src\" -o \"\$out\"" ;;
    floor) echo "\"$tool\" floor gunzip \"\$src\" \"\$out\"" ;;
    gzip) echo "gzip -dc \"\$src\" >\"\$out\"" ;;
    pigz) echo "pigz -dc \"\$src\" >\"\$out\"" ;;
    libdeflate) echo "libdeflate-gzip -d -c \"\$src\" >\"\$out\"" ;;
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
    pigz) echo "pigz -dc \"\$src\" >/dev/null" ;;
    libdeflate) echo "libdeflate-gzip -d -c \"\$src\" >/dev/null" ;;
    python) echo "python3 -c 'import gzip,sys; gzip.decompress(open(sys.argv[1],\"rb\").read())' \"\$src\"" ;;
    7zip) echo "7zz e -y -mmt=1 -so \"\$src\" >/dev/null" ;;
  esac
}

zip_tools="kestova floor infozip python bsdtar 7zip"
gunzip_tools="kestova floor gzip pigz libdeflate python 7zip"
list_tools="kestova infozip python bsdtar 7zip"
scale_tools="kestova infozip bsdtar"
unzip_one_tools="kestova library floor infozip"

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

# Runs one timed command (run's arguments after the folder) that writes into
# the folder $dest, made afresh for it and removed after it.
run_into() {
  export dest=$1
  shift
  rm -rf "$dest"
  run "$@"
  rm -rf "$dest"
}

rotate() {  # rotate <n> words...: the words, starting at the nth
  local n=$1; shift
  local words=("$@") i
  for ((i = 0; i < ${#words[@]}; i++)); do echo "${words[$(((i + n) % ${#words[@]}))]}"; done
}

for ((rep = 0; rep < reps; rep++)); do
  echo "compare: repetition $((rep + 1)) of $reps" >&2
  if wants create; then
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
        run_into "$work/extract-$t" extract "$corpus" "$t" "$(extract_cmd "$t")" ""
      done
    done
    rm -f "$work"/create-*.zip
  fi
  # A lookup and a listing take milliseconds, of which the harness's own
  # start-up (date, /usr/bin/time, bash) is a good part: "harness" times
  # that alone, a bash builtin in its place, for the net ratios.
  if wants lookup; then
    export src="$many_archive" entry="$many_entry"
    for t in $(rotate "$rep" $zip_tools harness); do
      run_into "$work/lookup-$t" lookup entries-6000 "$t" "$(lookup_cmd "$t")" ""
    done
  fi
  if wants list; then
    export src="$many_archive"
    for t in $(rotate "$rep" $list_tools harness); do
      run list archive-6000 "$t" "$(list_cmd "$t")" ""
    done
  fi
  if wants gunzip; then
    for corpus in text pattern; do
      gz_var="${corpus}_gz"
      export src="${!gz_var}"
      for t in $(rotate "$rep" $gunzip_tools); do
        export out="$work/gunzip-$t"
        run "gunzip to a file" "$corpus" "$t" "$(gunzip_cmd "$t")" ""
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
  fi
  if wants unzip; then
    export src="$one_archive"
    for t in $(rotate "$rep" $unzip_one_tools); do
      # The library's path takes its output and a copy of the compressed
      # data as fresh memory, which the host supplies anew a while after
      # another process gave it back (see the in-memory gunzip): an untimed
      # run first, so that the row times the extraction, not the host.
      export dest="$work/unzip-one-$t"
      rm -rf "$dest"
      bash -c "$(unzip_one_cmd "$t")" >/dev/null 2>&1 || true
      run_into "$dest" "unzip one entry" one-entry "$t" "$(unzip_one_cmd "$t")" ""
    done
  fi
  if wants scale; then
    for count in $scale_counts; do
      export src="${scale_archive[$count]}" entry="entries/d$(((count - 1) % 1000))/file$((count - 1)).txt"
      for t in $(rotate "$rep" $scale_tools); do
        run_into "$work/scale-$t" "extract all" "scale-$count" "$t" "$(unzip_all_cmd "$t")" ""
      done
      for t in $(rotate "$rep" $scale_tools); do
        run_into "$work/scale-$t" "look up the last" "scale-$count" "$t" "$(lookup_cmd "$t")" ""
      done
      for t in $(rotate "$rep" $scale_tools); do
        run list "scale-$count" "$t" "$(list_cmd "$t")" ""
      done
    done
  fi
done

python3 - "$results" "$size" "$reps" "$tree_bytes" "$small_bytes" "$large_bytes" "$text_bytes" "$pattern_bytes" \
  "$one_bytes" "$markdown" <<'PY'
import collections, statistics, sys
results, size, reps = sys.argv[1], sys.argv[2], sys.argv[3]
data_bytes = dict(zip(["tree", "small", "large", "text", "pattern", "one-entry"], map(int, sys.argv[4:10])))
markdown = sys.argv[10]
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
         "archive-6000": "6,000 entries", "text": "text", "pattern": "pattern", "one-entry": "one large entry"}


def tools_of(task, corpus):
    return [k[2] for k in runs if k[:2] == (task, corpus)]


def seconds_and_ratio(task, corpus, tool):
    samples = runs[(task, corpus, tool)]
    ours = runs.get((task, corpus, "kestova"))
    seconds = statistics.median(r[0] for r in samples) / 1e6
    # Each repetition ran every tool once, in turn: the ratio is the median
    # of the repetitions' own ratios, so a drift in the machine's speed
    # between repetitions cancels out.
    ratio = statistics.median(s[0] / o[0] for s, o in zip(samples, ours)) if ours else float("nan")
    return samples, seconds, ratio


def net_ratio(task, corpus, tool):
    """The ratio with the harness's own time taken from both, where it was timed."""
    harness = runs.get((task, corpus, "harness"))
    ours = runs.get((task, corpus, "kestova"))
    if not harness or not ours or tool == "harness":
        return ""
    samples = runs[(task, corpus, tool)]
    return "%.2f" % statistics.median((s[0] - h[0]) / (o[0] - h[0]) for s, o, h in zip(samples, ours, harness))


def print_table(title, header, rows):
    if not rows:
        return
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    print(title)
    for r in [header] + rows:
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))
    if markdown:
        with open(markdown, "a") as out:
            out.write("| " + " | ".join(header) + " |\n")
            out.write("|" + "|".join("---" for _ in header) + "|\n")
            for r in rows:
                out.write("| " + " | ".join(r) + " |\n")
            out.write("\n")


if markdown:
    open(markdown, "w").close()
rows = []
for task, corpus in order:
    if corpus.startswith("scale-"):
        continue
    for tool in tools_of(task, corpus):
        samples, seconds, ratio = seconds_and_ratio(task, corpus, tool)
        rate = data_bytes.get(corpus, 0) / 1e6 / seconds if corpus in data_bytes and seconds > 0 else None
        peak = max(r[1] for r in samples) / 1024
        archive = samples[-1][2]
        rows.append([task, names.get(corpus, corpus), tool, "%.3f" % seconds, "%.2f" % ratio,
                     net_ratio(task, corpus, tool), "%.0f" % rate if rate else "",
                     "%.1f" % (archive / 1e6) if archive else "", "%.1f" % peak])
print_table("sizes: %s, repetitions: %s; time / ours above 1 means slower than Kestova; net: both less the"
            " harness's own time" % (size, reps),
            ["task", "corpus", "tool", "median s", "time / ours", "net", "MB/s", "archive MB", "peak MB"], rows)

# How cost grows with the number of entries: time and peak resident memory
# divided by the count, one row per task, tool and count.
scale_rows = []
scale_keys = [k for k in order if k[1].startswith("scale-")]
for task in dict.fromkeys(k[0] for k in scale_keys):
    corpora = [c for t, c in scale_keys if t == task]
    for tool in dict.fromkeys(t for c in corpora for t in tools_of(task, c)):
        for corpus in corpora:
            if (task, corpus, tool) not in runs:
                continue
            count = int(corpus[len("scale-"):])
            samples, seconds, ratio = seconds_and_ratio(task, corpus, tool)
            peak = max(r[1] for r in samples) * 1024
            scale_rows.append([task, tool, "{:,}".format(count), "%.3f" % seconds, "%.2f" % ratio,
                               "%.2f" % (seconds * 1e6 / count), "%.1f" % (peak / 2**20), "%.0f" % (peak / count)])
if scale_rows:
    print()
print_table("how cost grows with the number of entries (empty entries; peak memory includes the process itself)",
            ["task", "tool", "entries", "median s", "time / ours", "us per entry", "peak MB", "peak bytes per entry"],
            scale_rows)
PY

# Archive sizes at each compression level: the library's against minizip
# deflating through zlib at the same level, every file of a corpus a buffer.
if wants create; then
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
    { echo "| corpus | level | ours (bytes) | zlib's (bytes) | ours / zlib's |"; echo "|---|---|---|---|---|"
      cat "$markdown.sizes"; } >>"$markdown"
    rm -f "$markdown.sizes"
  fi
fi
