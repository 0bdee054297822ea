#!/usr/bin/env python3
"""Runs benchmark rows and checks what each run saved. Standard library only.

    python3 bench/lib/measure.py ROWS.tsv --fixture DIR --results DIR [--runs 3]
                                 [--access-log FILE] [--ratio SCENARIO:LABEL/LABEL ...]

ROWS.tsv holds one row a line: scenario, label, check and command, tab-separated. The rows of
a scenario run interleaved, RUNS rounds (so slow drifts spread over all of them); each run goes
into a fresh empty folder, which is also its working folder ({out} in the command names it), as
"bash -c COMMAND". The check is "gallery" (exactly the fixture's wanted files, any names and
folders), a fixture path such as /big/file-20m.jpg (exactly that one file) or "none".

Wall time is taken around the run; CPU (user + system) and peak RSS come from the run's process
tree as the kernel counts it. With --access-log (the servers' log, connection serial first) the
connections and requests of each run are counted. Before each run the machine is given a moment
to calm down (at most QUIET_TRIES x 2 s until less than a third busy). Every run is written to
RESULTS/raw.tsv, the medians to RESULTS/summary.md, which is printed too.
"""
import argparse
import collections
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def busy(seconds=0.5):
    def sample():
        with open("/proc/stat") as f:
            fields = [int(x) for x in f.readline().split()[1:]]
        idle = fields[3] + fields[4]
        return sum(fields) - idle, sum(fields)

    a = sample()
    time.sleep(seconds)
    b = sample()
    total = b[1] - a[1]
    return (b[0] - a[0]) / total if total else 0.0


def quiet():
    share = 0.0
    for _ in range(int(os.environ.get("QUIET_TRIES", "4"))):
        share = busy()
        if share < 0.34:
            break
        time.sleep(1.5)
    return share


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


class Fixture:
    def __init__(self, folder):
        with open(os.path.join(folder, "manifest", "gallery.md5s")) as f:
            self.gallery = f.read().split()
        self.files = {}
        with open(os.path.join(folder, "manifest", "big.tsv")) as f:
            for line in f:
                path, _, md5 = line.rstrip("\n").split("\t")
                self.files[path] = md5

    def check(self, kind, out):
        if kind == "none":
            return "ok"
        found = sorted(md5_of(os.path.join(root, name)) for root, _, names in os.walk(out) for name in names)
        want = self.gallery if kind == "gallery" else [self.files[kind]]
        if len(found) != len(want):
            return "BAD:%d-files" % len(found)
        return "ok" if found == sorted(want) else "BAD:md5"


def count_log(path):
    if not path or not os.path.exists(path):
        return 0, 0
    with open(path) as f:
        lines = [line.split(" ", 1)[0] for line in f if line.strip()]
    return len(set(lines)), len(lines)


def run_once(command, out, access_log):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    if access_log:
        open(access_log, "w").close()
    share = quiet()
    start = time.monotonic()
    with open(out + ".log", "wb") as log:
        child = subprocess.Popen(["bash", "-c", command.replace("{out}", out)], cwd=out, stdout=log,
                                 stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    # The server writes its last log lines just after the reply.
    time.sleep(0.2)
    connections, requests = count_log(access_log)
    return {"rc": os.waitstatus_to_exitcode(status), "wall": wall, "cpu": usage.ru_utime + usage.ru_stime,
            "rss": usage.ru_maxrss / 1024, "connections": connections, "requests": requests, "busy": share}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("rows")
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--access-log")
    # A folder of its own by default, so that two drivers on one machine never share one.
    parser.add_argument("--work", help="folder for the runs' output (default: a new temporary folder)")
    parser.add_argument("--ratio", action="append", default=[], help="SCENARIO:LABEL/LABEL, wall of the first over the second")
    args = parser.parse_args()
    fixture = Fixture(args.fixture)
    scenarios = collections.OrderedDict()
    with open(args.rows) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                scenario, label, check, command = line.rstrip("\n").split("\t", 3)
                scenarios.setdefault(scenario, []).append((label, check, command))
    os.makedirs(args.results, exist_ok=True)
    raw = open(os.path.join(args.results, "raw.tsv"), "w")
    raw.write("scenario\trow\trun\trc\twall_s\tcpu_s\trss_mib\tconnections\trequests\tcheck\tbusy_before\n")
    results = collections.OrderedDict()
    if not args.work:
        args.work = tempfile.mkdtemp(prefix="kestrup-bench-out.")
    out = os.path.join(args.work, "out")
    for scenario, rows in scenarios.items():
        for run in range(1, args.runs + 1):
            for label, check, command in rows:
                r = run_once(command, out, args.access_log)
                r["check"] = fixture.check(check, out) if r["rc"] == 0 else "FAILED:rc=%d" % r["rc"]
                if r["rc"] != 0:
                    shutil.copy(out + ".log", os.path.join(args.results, "fail-%s-%s-%d.log" % (
                        scenario, "".join(c if c.isalnum() else "_" for c in label), run)))
                results.setdefault((scenario, label), []).append(r)
                raw.write("%s\t%s\t%d\t%d\t%.3f\t%.2f\t%.1f\t%d\t%d\t%s\t%.2f\n" % (
                    scenario, label, run, r["rc"], r["wall"], r["cpu"], r["rss"], r["connections"], r["requests"],
                    r["check"], r["busy"]))
                raw.flush()
                print("  %-18s %-34s #%d wall %.2fs cpu %.2fs rss %.0f MiB conns %d reqs %d %s (busy %.2f)" % (
                    scenario, label, run, r["wall"], r["cpu"], r["rss"], r["connections"], r["requests"], r["check"],
                    r["busy"]), flush=True)
    shutil.rmtree(args.work, ignore_errors=True)

    median = {}
    lines = ["| scenario | row | wall s | CPU s | peak RSS MiB | connections | requests | runs ok |",
             "|---|---|---|---|---|---|---|---|"]
    for (scenario, label), runs in results.items():
        m = {k: statistics.median(r[k] for r in runs) for k in ("wall", "cpu", "rss", "connections", "requests")}
        median[(scenario, label)] = m
        ok = sum(r["check"] == "ok" for r in runs)
        lines.append("| %s | %s | %.2f | %.2f | %.0f | %d | %d | %d/%d |" % (
            scenario, label, m["wall"], m["cpu"], m["rss"], m["connections"], m["requests"], ok, len(runs)))
    for ratio in args.ratio:
        scenario, pair = ratio.split(":", 1)
        a, b = pair.split("/", 1)
        if (scenario, a) in median and (scenario, b) in median:
            ma, mb = median[(scenario, a)], median[(scenario, b)]
            lines.append("")
            lines.append("%s: %s / %s = wall %.2fx, CPU %.2fx" % (scenario, a, b, ma["wall"] / mb["wall"],
                                                                ma["cpu"] / mb["cpu"] if mb["cpu"] else float("nan")))
    summary = "\n".join(lines) + "\n"
    with open(os.path.join(args.results, "summary.md"), "w") as f:
        f.write(summary)
    print(summary)
    print("results: " + args.results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
