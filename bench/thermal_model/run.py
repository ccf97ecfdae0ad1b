#!/usr/bin/env python3
"""fs_save_thermal_model of 1, 10 and 50 MB through the command driver.

Each request runs in a fresh corvadel-invoke with a temporary HOME. The model
travels as the page sends it, as base64 text; for comparison the older form,
one JSON list with a number per byte, is sent too at the sizes given with
--list-sizes (it costs seconds and hundreds of megabytes per 10 MB). Printed
per request: the time from writing the request to reading the answer, the
driver's peak resident memory, that peak per model byte, and the peak above
an idle driver's (the driver's own start-up memory) per model byte.

Goal: 10 MB stored in under 0.5 s with a peak under 3x the file.

Usage: bench/thermal_model/run.py [--invoke build/corvadel-invoke] [--sizes 1,10,50] [--list-sizes 1,10]
"""

import argparse
import base64
import json
import os
import random
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def model(size):
    return random.Random(size).randbytes(size)


def request_line(data, form):
    name = "model %d MB.step" % (len(data) // 1_000_000)
    if form == "base64":
        payload = '"%s"' % base64.b64encode(data).decode()
    else:
        payload = "[%s]" % ",".join(map(str, data))
    return ('{"cmd":"fs_save_thermal_model","args":{"fileName":%s,"data":%s}}\n' % (json.dumps(name), payload)).encode()


def run_one(invoke, line, size):
    with tempfile.TemporaryDirectory(prefix="corvadel-bench-") as home:
        env = dict(os.environ, HOME=home)
        proc = subprocess.Popen([invoke], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        start = time.perf_counter()
        proc.stdin.write(line)
        proc.stdin.flush()
        answer = proc.stdout.readline()
        elapsed = time.perf_counter() - start
        # The driver's own high-water mark: wait4's maxrss would start from
        # this script's size, which the child inherits at fork.
        with open("/proc/%d/status" % proc.pid) as f:
            peak = next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmHWM:"))
        proc.stdin.close()
        proc.wait()
        reply = json.loads(answer)
        if size is not None and ("ok" not in reply or os.path.getsize(reply["ok"]) != size):
            raise SystemExit("unexpected answer: %s" % answer[:200])
    return elapsed, peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--invoke", default=os.path.join(ROOT, "build", "corvadel-invoke"))
    parser.add_argument("--sizes", default="1,10,50", help="model sizes in MB, sent as base64")
    parser.add_argument("--list-sizes", default="1,10", help="model sizes in MB also sent as a list of numbers")
    args = parser.parse_args()
    _, idle = run_one(args.invoke, b'{"cmd":"fs_get_downloads_dir","args":{}}\n', None)
    print("idle driver: peak RSS %.1f MB" % (idle / 1e6))
    print("%8s %8s %12s %10s %14s %16s %18s" % ("MB", "form", "request MB", "time s", "peak RSS MB", "peak per byte",
                                               "above idle/byte"))
    list_sizes = {int(s) for s in args.list_sizes.split(",") if s}
    times = {}
    for mb in (int(s) for s in args.sizes.split(",")):
        size = mb * 1_000_000
        data = model(size)
        for form in ("base64", "list") if mb in list_sizes else ("base64",):
            line = request_line(data, form)
            elapsed, peak = run_one(args.invoke, line, size)
            times[(mb, form)] = elapsed
            print("%8d %8s %12.1f %10.3f %14.1f %16.2f %18.2f"
                  % (mb, form, len(line) / 1e6, elapsed, peak / 1e6, peak / size, (peak - idle) / size))
            del line
    for mb in sorted(list_sizes):
        if (mb, "list") in times and (mb, "base64") in times:
            print("%d MB: base64 takes %.3fx the list form's time" % (mb, times[(mb, "base64")] / times[(mb, "list")]))


if __name__ == "__main__":
    main()
