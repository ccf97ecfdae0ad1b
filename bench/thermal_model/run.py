#!/usr/bin/env python3
"""fs_save_thermal_model of 1, 10 and 50 MB through the command driver.

Each size runs in a fresh corvadel-invoke with a temporary HOME. The model
travels as the page sends it: one JSON list with a number per byte. Printed
per size: the time from writing the request to reading the answer, the
driver's peak resident memory, and that peak per model byte.

Usage: bench/thermal_model/run.py [--invoke build/corvadel-invoke] [--sizes 1,10,50]
"""

import argparse
import json
import os
import random
import resource
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def request_line(size):
    rng = random.Random(size)
    data = ",".join(str(rng.randrange(256)) for _ in range(size))
    return ('{"cmd":"fs_save_thermal_model","args":{"fileName":"model %d MB.step","data":[%s]}}\n'
            % (size // 1_000_000, data)).encode()


def run_one(invoke, size):
    line = request_line(size)
    with tempfile.TemporaryDirectory(prefix="corvadel-bench-") as home:
        env = dict(os.environ, HOME=home)
        proc = subprocess.Popen([invoke], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        start = time.perf_counter()
        proc.stdin.write(line)
        proc.stdin.flush()
        answer = proc.stdout.readline()
        elapsed = time.perf_counter() - start
        proc.stdin.close()
        _, status, usage = os.wait4(proc.pid, 0)
        reply = json.loads(answer)
        if "ok" not in reply or os.path.getsize(reply["ok"]) != size:
            raise SystemExit("unexpected answer: %s" % answer[:200])
    return elapsed, usage.ru_maxrss * 1024, len(line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--invoke", default=os.path.join(ROOT, "build", "corvadel-invoke"))
    parser.add_argument("--sizes", default="1,10,50", help="model sizes in MB")
    args = parser.parse_args()
    print("%8s %12s %10s %14s %16s" % ("MB", "request MB", "time s", "peak RSS MB", "peak per byte"))
    for mb in (int(s) for s in args.sizes.split(",")):
        size = mb * 1_000_000
        elapsed, peak, request = run_one(args.invoke, size)
        print("%8d %12.1f %10.2f %14.1f %16.1f" % (mb, request / 1e6, elapsed, peak / 1e6, peak / size))


if __name__ == "__main__":
    main()
