#!/usr/bin/env python3
"""Summarises bench/run.sh's timings: medians, ratios to the floor, peak memory, goal ratios.

Usage: report.py RESULTS.tsv SIZES.tsv OUTPUTS.tsv [MICRO.json]
RESULTS.tsv rows: label, entries, wall seconds, peak RSS in KiB, exit status.
"""
import collections
import json
import os
import statistics
import sys


def read_rows(path):
    with open(path) as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def main():
    results, sizes_path, outputs_path = sys.argv[1:4]
    micro_path = sys.argv[4] if len(sys.argv) > 4 else ""
    walls = collections.defaultdict(list)
    rss = collections.defaultdict(list)
    order = []
    for label, entries, wall, kib, _status in read_rows(results):
        key = (int(entries), label)
        if key not in walls:
            order.append(key)
        walls[key].append(float(wall))
        rss[key].append(int(kib) * 1024)
    export_bytes = {int(n): int(b) for n, b in read_rows(sizes_path)}
    output_bytes = {int(n): int(b) for n, b in read_rows(outputs_path)}

    def median(key):
        return statistics.median(walls[key])

    def peak(key):
        return statistics.median(rss[key])

    runs = max(len(v) for v in walls.values())
    print()
    print("logconv against the floor and its peers (TZ=%s, median of %d runs each, "
          "programs alternating)" % (os.environ.get("TZ", ""), runs))
    header = "%11s %9s  %-14s %9s %8s %8s %10s %8s %10s" % (
        "entries", "export", "program", "median s", "spread", "vs floor", "peak MiB",
        "vs floor", "us/entry")
    print(header)
    print("-" * len(header))
    baseline_key = (0, "logconv (empty export)")
    for size in sorted(export_bytes):
        keys = [k for k in order if k[0] == size]
        floors = {"convert": (size, "floor"), "scan": (size, "floor read")}
        for key in keys:
            base = floors["scan"] if key[1].endswith("fault") or key[1] == "floor read" \
                else floors["convert"]
            ts = walls[key]
            spread = (max(ts) - min(ts)) / median(key) if median(key) > 0 else 0
            ratio = "%7.2fx" % (median(key) / median(base)) if base in walls else "       -"
            mem_ratio = "%7.2fx" % (peak(key) / peak(base)) if base in walls else "       -"
            print("%11s %7.1fMB  %-14s %9.3f %7.0f%% %8s %10.1f %8s %10.3f" % (
                "{:,}".format(size), export_bytes[size] / 1e6, key[1], median(key),
                100 * spread, ratio, peak(key) / 2**20, mem_ratio, 1e6 * median(key) / size))
    print("output: " + ", ".join("%s entries %.1f MB" % ("{:,}".format(n), b / 1e6)
                                 for n, b in sorted(output_bytes.items())) +
          "; 'spread' is (max - min) / median; fault rows compare with 'floor read'")
    if baseline_key in walls:
        print("logconv on an empty export: %.3f s, %.1f MiB peak (subtracted from the "
              "per-entry memory below)" % (median(baseline_key), peak(baseline_key) / 2**20))

    micro = {}
    if micro_path and os.path.exists(micro_path):
        with open(micro_path) as f:
            micro = {b["name"]: b for b in json.load(f)["benchmarks"]}
        print()
        print("Microbenchmarks (in process; the export already in memory)")
        for name, b in micro.items():
            parts = ["%-40s %12.1f %s" % (name, b["real_time"], b["time_unit"])]
            if "bytes_per_second" in b:
                parts.append("%8.1f MB/s" % (b["bytes_per_second"] / 1e6))
            if "items_per_second" in b:
                parts.append("%8.2f ns/item" % (1e9 / b["items_per_second"]))
            print("  ".join(parts))

    million = 1000000
    print()
    print("Goals (as ratios measured in this run):")
    convert = (million, "logconv")
    floor = (million, "floor")
    if convert in walls and floor in walls:
        extra = median(convert) - median(floor)
        print("1. convert 1,000,000 entries: logconv %.3f s / floor %.3f s = %.2fx (goal <= 1.10x);"
              " beyond the floor %.3f s, %.0f%% of logconv's time" % (
                  median(convert), median(floor), median(convert) / median(floor), extra,
                  100 * extra / median(convert)))
    fault = (million, "logconv fault")
    scan = (million, "floor read")
    if fault in walls and scan in walls:
        in_process = micro.get("ReadEntries/fault_at_last_byte", {}).get("bytes_per_second")
        print("2. syntax fault at the last byte, 1,000,000 entries: logconv %.3f s whole process"
              " (%.0f MB/s of export), %.2fx the floor's read-only %.3f s%s; no SIMD parser"
              " here to compare with" % (
                  median(fault), export_bytes[million] / median(fault) / 1e6,
                  median(fault) / median(scan), median(scan),
                  "; in-process reader %.0f MB/s" % (in_process / 1e6) if in_process else ""))
    if convert in rss and floor in rss:
        print("3. peak memory converting 1,000,000 entries: logconv %.1f MiB / floor %.1f MiB ="
              " %.2fx (goal <= 1.5x)" % (peak(convert) / 2**20, peak(floor) / 2**20,
                                        peak(convert) / peak(floor)))
    per_size = sorted(n for n in export_bytes if (n, "logconv") in walls)
    if convert in walls and len(per_size) > 1:
        base_rss = peak(baseline_key) if baseline_key in rss else 0

        def per_entry(n):
            return (median((n, "logconv")) / n, (peak((n, "logconv")) - base_rss) / n)

        t1, m1 = per_entry(million)
        times = ", ".join("%s %.3f us (%.2fx)" % ("{:,}".format(n), 1e6 * per_entry(n)[0],
                                                  per_entry(n)[0] / t1) for n in per_size)
        memory = ", ".join("%s %.0f B (%.2fx)" % ("{:,}".format(n), per_entry(n)[1],
                                                 per_entry(n)[1] / m1) for n in per_size)
        print("4. per entry, as a ratio to 1,000,000 (goal within 0.85x-1.15x): time %s;"
              " memory beyond the empty-export baseline %s" % (times, memory))


main()
