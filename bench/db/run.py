#!/usr/bin/env python3
"""Library command timings through the command driver.

Runs build/corvadel-invoke (or the path given with --invoke) in a fresh
temporary HOME and times single commands inside one running driver, from
writing the request line to reading its answer line, so process start-up and
the opening of the database are not counted:

  - db_import_rows with 10,000 rows into an empty library (goal: under 0.5 s)
  - db_get_parts of the 10,000 parts without a query and with queries
    (goal: under 20 ms), against the same SELECT run on the same file with
    Python's sqlite3 reading every value, plus the driver's own round trip
    of a command that does nothing (goal: at most 2x that baseline)

Usage: bench/db/run.py [--invoke build/corvadel-invoke] [--rounds 5]
"""

import argparse
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

# The answer of a whole listing is one line of megabytes: read it in large
# blocks, so the benchmark's own reading (8 KB at a time by default, each a
# wake-up of the writer) is not counted as the command's time.
READ_BUFFER = 1 << 20

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PACKAGES = ["QFN-48", "LQFP-100", "SOIC-8", "FCBGA-625", "0402", "0603", "SOT-23", "TO-247"]
KINDS = ["Microcontroller", "Power MOSFET", "Resistor", "Capacitor", "LDO regulator", "Op-amp", "FPGA", "Diode"]


def rows(count):
    out = []
    for i in range(count):
        row = {
            "partNumber": "BP%05d" % i,
            "vendorCode": "VC-%06d" % (i * 7) if i % 3 == 0 else None,
            "description": "%s, sample %d" % (KINDS[i % len(KINDS)], i),
            "power": round((i % 97) * 0.137, 3),
            "packageType": PACKAGES[i % len(PACKAGES)],
            "footprint": PACKAGES[i % len(PACKAGES)],
        }
        if i % 10 == 0:
            row.update({"rjb": 4.2, "rjc": 0.8, "tjLimit": 125})
        out.append(row)
    return out


class Driver:
    def __init__(self, invoke, home):
        env = dict(os.environ, HOME=home)
        self.proc = subprocess.Popen([invoke], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=READ_BUFFER)

    def call(self, cmd, args=None):
        line = json.dumps({"cmd": cmd, "args": args or {}}).encode() + b"\n"
        start = time.perf_counter()
        self.proc.stdin.write(line)
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        elapsed = time.perf_counter() - start
        reply = json.loads(answer)
        if "error" in reply:
            raise SystemExit("%s failed: %s" % (cmd, reply["error"]))
        return reply["ok"], elapsed

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def report(name, times, goal):
    ms = [t * 1000 for t in times]
    verdict = "ok" if statistics.median(ms) < goal else "OVER GOAL"
    print("%-44s median %8.1f ms  min %8.1f ms  max %8.1f ms  (goal < %d ms: %s)"
          % (name, statistics.median(ms), min(ms), max(ms), goal, verdict))


COLUMNS = ("id, part_number, vendor_code, description, power, rja, rjb, rjc, tj_limit, tc_limit, package_type, "
           "footprint, height, thermal_model_path, material_name, created_at, updated_at")


def plain_select(db_file, rounds):
    """The list's SELECT with every value read, on its own connection."""
    conn = sqlite3.connect(db_file)
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        rows = conn.execute("SELECT %s FROM parts ORDER BY part_number ASC" % COLUMNS).fetchall()
        times.append(time.perf_counter() - start)
    conn.close()
    assert len(rows) == 10000, len(rows)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--invoke", default=os.path.join(ROOT, "build", "corvadel-invoke"))
    parser.add_argument("--rounds", type=int, default=5)
    opts = parser.parse_args()
    if not os.path.exists(opts.invoke):
        raise SystemExit("no driver at %s (build first or pass --invoke)" % opts.invoke)

    data = rows(10000)
    imports, reimports = [], []
    queries = {"db_get_parts, no query (10,000 parts)": None,
               "db_get_parts, q=\"Resistor\" (1,250 parts)": "Resistor",
               "db_get_parts, q=\"BP0042\" (10 parts)": "BP0042",
               "db_get_parts, q=\"zzz-no-match\"": "zzz-no-match"}
    query_times = {name: [] for name in queries}
    select_times, round_trips = [], []
    # The machine's speed can change between rounds: each round's listing is
    # set against that round's own SELECT.
    round_ratios = []
    for _ in range(opts.rounds):
        with tempfile.TemporaryDirectory() as home:
            driver = Driver(opts.invoke, home)
            driver.call("db_get_materials")  # opens and initialises the library
            result, t = driver.call("db_import_rows", {"rows": data})
            assert result["imported"] == 10000, result
            imports.append(t)
            _, t = driver.call("db_import_rows", {"rows": data})
            reimports.append(t)
            for name, q in queries.items():
                for _ in range(4):
                    parts, t = driver.call("db_get_parts", {"q": q})
                    query_times[name].append(t)
            trips = [driver.call("db_batch_get_parts", {"partNumbers": []})[1] for _ in range(4)]
            selects = plain_select(os.path.join(home, ".corvadel", "corvadel.db"), 4)
            listings = query_times["db_get_parts, no query (10,000 parts)"][-4:]
            round_ratios.append(statistics.median(listings) / (statistics.median(selects) + statistics.median(trips)))
            round_trips += trips
            select_times += selects
            driver.close()

    print("corvadel-invoke: %s, %d rounds" % (opts.invoke, opts.rounds))
    report("db_import_rows, 10,000 new rows", imports, 500)
    report("db_import_rows, the same 10,000 rows again", reimports, 500)
    for name, times in query_times.items():
        report(name, times, 20)
    select = statistics.median(select_times)
    trip = statistics.median(round_trips)
    print("plain SELECT of the 10,000 parts (sqlite3, every value read): median %.1f ms; "
          "driver round trip of an empty command: median %.1f ms" % (select * 1000, trip * 1000))
    ratio = statistics.median(round_ratios)
    print("db_get_parts (10,000 parts) / (SELECT + round trip), per round: %s; median %.2fx (goal <= 2x: %s)"
          % (" ".join("%.2f" % r for r in round_ratios), ratio, "ok" if ratio <= 2 else "OVER GOAL"))


if __name__ == "__main__":
    sys.exit(main())
