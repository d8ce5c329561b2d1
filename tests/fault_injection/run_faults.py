#!/usr/bin/env python3
"""Fails every system call of each job in turn, and kills the job at each.

For each job of kestova_fault_driver: one run without a fault counts the
calls the job makes and records what a good run leaves; then, for each call
N (every one, or a bounded share) and each fault (EIO, ENOSPC, EINTR, and
SIGKILL at the call), a fresh copy of the job's folder is run with the shim
failing call N, and what the library answered and what it left are judged.
See README.md for the rules and the list of tolerated findings.
"""
import argparse
import concurrent.futures
import errno
import fnmatch
import io
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
FAULTS = {"EIO": errno.EIO, "ENOSPC": errno.ENOSPC, "EINTR": errno.EINTR, "KILL": 0, "SHORT": 0}
# The calls that SHORT cuts to half their bytes: a transfer the library
# must finish, as it must a short one from the system.
SHORTENED = {"read", "write", "pread", "pread64", "pwrite", "pwrite64", "copy_file_range"}
# The calls where the library must retry EINTR rather than fail.
RETRIED_ON_EINTR = {"read", "write", "pread", "pread64", "pwrite", "pwrite64"}
# The stdio calls: the archive's stream does its reads, writes and seeks
# through calls of the library's own, so EINTR can only reach it from the
# system call under it, which is interrupted on its own; it is not tried
# on the stdio call as a whole.
STDIO = {"fopen", "fopen64", "fread", "fwrite", "fflush", "fseeko", "fseeko64", "ftello", "ftello64", "fclose"}
# The calls that write: ENOSPC there is DiskFull, EIO WriteFailed
# (ErrorCode's values).
WRITING = {"write", "pwrite", "pwrite64", "fwrite", "fflush", "fclose", "fsync", "fdatasync", "ftruncate",
           "ftruncate64", "fallocate", "fallocate64", "posix_fallocate", "copy_file_range"}
CODE_OF_WRITE = {"ENOSPC": 19, "EIO": 18}
# Which rule judges what a job leaves (see judge()).
WRITER_JOBS = {"create_tree", "create_over", "append"}
EXTRACTING_JOBS = {"unzip_over", "unzip_streamed", "extract_file"}
ALL_JOBS = ["create_tree", "create_over", "append", "unzip_over", "unzip_streamed", "extract_file", "extract_buffer",
            "gunzip", "gunzip_streamed"]
TEMPORARY = re.compile(r"^\.kestova-.{6}$")
TIMEOUT_SECONDS = 60


def snapshot(folder):
    """Every path below folder: its kind, permission bits and content."""
    state = {}
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            relative = os.path.relpath(path, folder)
            status = os.lstat(path)
            mode = stat.S_IMODE(status.st_mode)
            if stat.S_ISDIR(status.st_mode):
                state[relative] = ("folder", mode, None)
            elif stat.S_ISLNK(status.st_mode):
                state[relative] = ("link", 0, os.readlink(path))
            else:
                with open(path, "rb") as file:
                    state[relative] = ("file", mode, file.read())
    return state


def temporaries(state):
    return sorted(path for path in state if TEMPORARY.match(os.path.basename(path)))


def archive_entries(data):
    """What an archive holds, entry by entry, or None when it does not read."""
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            if archive.testzip() is not None:
                return None
            return [(info.filename, info.date_time, info.external_attr, info.flag_bits & 0x800, info.CRC,
                     info.file_size, archive.read(info)) for info in archive.infolist()]
    except Exception:  # whatever a damaged archive makes zipfile raise
        return None


def same(now, want):
    """Equal, or both archives holding the same entries: data compressed
    another way (a file read again after a failure) is as right."""
    if now == want:
        return True
    if now[0] != "file" or want[0] != "file" or now[1] != want[1] or not want[2].startswith(b"PK"):
        return False
    entries = archive_entries(now[2])
    return entries is not None and entries == archive_entries(want[2])


def differences(state, expected):
    """Short words for how state differs from expected, empty when equal."""
    words = []
    for path in sorted(set(state) | set(expected)):
        if path not in state:
            words.append(f"{path} missing")
        elif path not in expected:
            words.append(f"{path} extra")
        elif not same(state[path], expected[path]):
            kind, mode, data = state[path]
            want = expected[path]
            if kind != want[0]:
                words.append(f"{path} is a {kind}, not a {want[0]}")
            elif mode != want[1]:
                words.append(f"{path} mode {mode:o}, not {want[1]:o}")
            else:
                size = len(data) if isinstance(data, bytes) else 0
                wanted = len(want[2]) if isinstance(want[2], bytes) else 0
                words.append(f"{path} differs ({size} bytes, not {wanted})")
    return words


class Job:
    """One job's folders, its state before and after a good run."""

    def __init__(self, name, options, root):
        self.name = name
        self.options = options
        self.root = os.path.join(root, name)
        self.template = os.path.join(self.root, "template")
        os.makedirs(self.root)
        subprocess.run([options.driver, name, "setup", self.template], check=True)
        self.before = snapshot(self.template)
        self.calls = []
        outcome = self.run("reference", 0, "EIO", trace=True)
        if outcome["status"] != 0 or outcome.get("result") != 1:
            raise SystemExit(f"{name}: the run without a fault failed: {outcome}")
        self.after = outcome["state"]
        self.calls = outcome["calls"]

    def environment(self, point, fault, log, trace):
        environment = dict(os.environ)
        environment["LD_PRELOAD"] = self.options.shim
        environment["KESTOVA_FAULT_AT"] = str(point)
        environment["KESTOVA_FAULT_ERRNO"] = str(FAULTS[fault] or errno.EIO)
        environment["KESTOVA_FAULT_KILL"] = "1" if fault == "KILL" else "0"
        environment["KESTOVA_FAULT_SHORT"] = "1" if fault == "SHORT" else "0"
        environment["KESTOVA_FAULT_PERSIST"] = "1" if self.options.persist else "0"
        environment["KESTOVA_FAULT_TRACE"] = "1" if trace else "0"
        environment["KESTOVA_FAULT_LOG"] = log
        return environment

    def run(self, label, point, fault, trace=False):
        folder = os.path.join(self.root, label)
        shutil.copytree(self.template, folder, symlinks=True)
        log = folder + ".log"
        command = [self.options.driver, self.name, "run", folder]
        if not self.options.threads:
            # One processor: no workers, so that call N is the same call in
            # every run.
            processors = sorted(os.sched_getaffinity(0))
            command = ["taskset", "-c", str(processors[point % len(processors)])] + command
        outcome = {"point": point, "fault": fault}
        try:
            done = subprocess.run(command, env=self.environment(point, fault, log, trace), capture_output=True,
                                  text=True, timeout=TIMEOUT_SECONDS)
            outcome["status"] = done.returncode
            outcome["stderr"] = done.stderr.strip()
            found = re.search(r"result (\d) code (\d+) errno (\d+) message (.*)", done.stdout)
            if found:
                outcome.update(result=int(found[1]), code=int(found[2]), errno=int(found[3]), message=found[4])
        except subprocess.TimeoutExpired:
            outcome["status"] = "timeout"
        outcome["call"] = "-"
        outcome["injected"] = False
        outcome["calls"] = []
        if os.path.exists(log):
            with open(log) as lines:
                for line in lines:
                    words = line.split()
                    if words[0] == "inject":
                        outcome["injected"] = True
                        outcome["call"] = words[2]
                    elif words[0] == "call":
                        outcome["calls"].append(words[2])
            os.remove(log)
        if outcome["call"] == "-" and 0 < point <= len(self.calls):
            outcome["call"] = self.calls[point - 1] + "?"
        outcome["state"] = snapshot(folder)
        shutil.rmtree(folder)
        return outcome


def without_temporaries(state):
    return {path: value for path, value in state.items() if not TEMPORARY.match(os.path.basename(path))}


def archive_holds_a_part(job, state):
    """create_tree keeps what it could read: an archive whose every entry
    is one of the good run's, byte for byte, is a right answer with false."""
    name = "src/tree.zip"
    if name not in state or name not in job.after:
        return False
    rest = {path: value for path, value in state.items() if path != name}
    if rest != {path: value for path, value in job.after.items() if path != name}:
        return False
    try:
        with zipfile.ZipFile(io.BytesIO(job.after[name][2])) as good, zipfile.ZipFile(
                io.BytesIO(state[name][2])) as made:
            if made.testzip() is not None:
                return False
            wanted = {info.filename: good.read(info) for info in good.infolist()}
            return all(info.filename in wanted and made.read(info) == wanted[info.filename]
                       for info in made.infolist())
    except Exception:  # whatever a damaged archive makes zipfile raise
        return False


def extraction_kept(job, state):
    """Every path as it was, or as the good run made it; a new file may
    also be a prefix of its data (zip.h: a file that fails after it was
    created stays where the name was free)."""
    wrong = []
    for path in sorted(set(state) | set(job.before) | set(job.after)):
        now, old, new = state.get(path), job.before.get(path), job.after.get(path)
        if now == old or now == new:
            continue
        if (now is not None and old is None and new is not None and now[0] == "file" == new[0]
                and new[2].startswith(now[2])):
            continue
        wrong.extend(differences({path: now} if now else {}, {path: old} if old else {}))
    return wrong


def judge(job, outcome):
    """What is wrong with one run, as a list of (kind, words)."""
    status = outcome["status"]
    fault = outcome["fault"]
    state = outcome["state"]
    killed = fault == "KILL" and outcome["injected"]
    if status == "timeout":
        return [("hang", f"no answer in {TIMEOUT_SECONDS} s")]
    if killed:
        if status != -signal.SIGKILL:
            return [("crash", f"exit status {status} after the kill")]
    elif status != 0:
        return [("crash", f"exit status {status}: {outcome.get('stderr', '')[-300:]}")]
    elif "result" not in outcome:
        return [("crash", "no result printed")]

    findings = []
    if killed:
        # zip.h: a process killed before a rename leaves the path as it was,
        # and the new file beside it.
        kept = without_temporaries(state)
        if job.name in EXTRACTING_JOBS:
            wrong = extraction_kept(job, kept)
        elif differences(state, job.after) and differences(kept, job.before):
            wrong = differences(kept, job.before)
        else:
            wrong = []
        if wrong:
            findings.append(("killed-state", "; ".join(wrong[:4])))
        return findings

    if outcome["result"] == 1:
        wrong = differences(state, job.after)
        if wrong:
            findings.append(("true-but-wrong", "; ".join(wrong[:4])))
        return findings

    if fault == "SHORT" and outcome["injected"]:
        return [("short-transfer-failed", outcome["message"])]
    if outcome["code"] == 0:
        findings.append(("false-without-code", outcome["message"]))
    elif outcome["errno"] == 0:
        findings.append(("false-without-errno", outcome["message"]))
    elif FAULTS[fault] and outcome["errno"] != FAULTS[fault]:
        findings.append(("other-errno", outcome["message"]))
    if (outcome["call"].rstrip("?") in WRITING and fault in CODE_OF_WRITE and outcome["errno"] == FAULTS[fault]
            and outcome["code"] != CODE_OF_WRITE[fault]):
        findings.append(("wrong-code", outcome["message"]))
    if fault == "EINTR" and outcome["call"].rstrip("?") in RETRIED_ON_EINTR:
        findings.append(("eintr-not-retried", outcome["message"]))
    # A disk that fails every call from one on cannot remove the new file
    # either: --persist does not judge what stays beside.
    if temporaries(state) and not job.options.persist:
        findings.append(("leftover", " ".join(temporaries(state))))
    kept = without_temporaries(state)
    if job.name in EXTRACTING_JOBS:
        wrong = extraction_kept(job, kept)
    elif job.name == "create_tree" and archive_holds_a_part(job, kept):
        wrong = []
    elif job.name == "extract_buffer":
        wrong = differences({p: v for p, v in kept.items() if p != "buffer.out"}, job.before)
        if kept.get("buffer.out", (None, None, b""))[2] != b"what the buffer held before":
            wrong.append("the buffer changed")
    else:
        wrong = differences(kept, job.before)
    if wrong and outcome["call"].rstrip("?") == "fsync" and not differences(kept, job.after):
        # zip.h: when only the folder's sync fails, the new file is in place.
        wrong = []
    if wrong:
        findings.append(("changed-after-false", "; ".join(wrong[:4])))
    return findings


def load_expected(path):
    """Lines of 'job kind call fault' (shell patterns), then '#' and why."""
    expected = []
    if not path or not os.path.exists(path):
        return expected
    with open(path) as lines:
        for line in lines:
            rule, _, reason = line.partition("#")
            fields = rule.split()
            if len(fields) == 4:
                expected.append((fields, reason.strip()))
    return expected


def is_expected(expected, job, kind, call, fault):
    values = (job, kind, call.rstrip("?"), fault)
    return any(all(fnmatch.fnmatchcase(v, f) for f, v in zip(fields, values)) for fields, _ in expected)


def points_of(job, fault, options):
    """The calls to fail: every one, or options.cap of them: the first and
    last quarters' worth (opening and closing, where the calls are most
    varied) and the rest spread over the middle."""
    calls = [n for n, name in enumerate(job.calls, 1)
             if (fault != "SHORT" or name in SHORTENED) and (fault != "EINTR" or name not in STDIO)]
    if options.full or len(calls) <= options.cap:
        return calls
    ends = options.cap // 4
    middle = calls[ends:-ends]
    stride = len(middle) / (options.cap - 2 * ends)
    return calls[:ends] + [middle[int(i * stride)] for i in range(options.cap - 2 * ends)] + calls[-ends:]


def run_and_judge(job, point, fault):
    """One run and what is wrong with it. The state it left (whole files)
    is judged and let go at once: a full pass holds thousands of runs."""
    outcome = job.run(f"{fault}-{point}", point, fault)
    findings = judge(job, outcome)
    del outcome["state"]
    return outcome, findings


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--jobs", default=",".join(ALL_JOBS))
    parser.add_argument("--faults", default=",".join(FAULTS))
    parser.add_argument("--full", action="store_true", help="every call of every job")
    parser.add_argument("--cap", type=int, default=40, help="calls tried per job and fault, unless --full")
    parser.add_argument("--persist", action="store_true", help="every call from the chosen one on fails")
    parser.add_argument("--threads", action="store_true", help="let the library start its workers")
    parser.add_argument("--parallel", type=int, default=max(1, min(8, len(os.sched_getaffinity(0)))))
    parser.add_argument("--expected", default=os.path.join(HERE, "expected_findings.txt"))
    options = parser.parse_args()
    options.shim = os.path.abspath(options.shim)
    expected = load_expected(options.expected)
    unexpected = 0
    matched = set()
    with tempfile.TemporaryDirectory(prefix="kestova-faults-") as root:
        for name in options.jobs.split(","):
            job = Job(name, options, root)
            tried = clean = 0
            with concurrent.futures.ThreadPoolExecutor(options.parallel) as pool:
                runs = [pool.submit(run_and_judge, job, point, fault)
                        for fault in options.faults.split(",") for point in points_of(job, fault, options)]
                for future in runs:
                    outcome, findings = future.result()
                    tried += 1
                    clean += not findings
                    for kind, words in findings:
                        known = is_expected(expected, name, kind, outcome["call"], outcome["fault"])
                        unexpected += not known
                        if known:
                            matched.add((name, kind, outcome["call"], outcome["fault"]))
                        print(f"{'expected' if known else 'FINDING'}: {name} call {outcome['point']} "
                              f"{outcome['call']} {outcome['fault']}: {kind}: {words}")
            print(f"== {name}: {len(job.calls)} calls, {tried} points tried, {clean} found nothing wrong",
                  flush=True)
    print(f"== {unexpected} unexpected findings, {len(matched)} expected ones seen")
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
