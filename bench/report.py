#!/usr/bin/env python3
"""Summarises bench/run.sh's timings: medians, ratios to the floor, peak memory, goal ratios.

Usage: report.py RESULTS.tsv SIZES.tsv OUTPUTS.tsv [MICRO.json]
RESULTS.tsv rows: label, entries, round, wall seconds, peak RSS in KiB, exit status, CPU
seconds (user and system).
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
    cpus = collections.defaultdict(list)
    by_round = {}  # (entries, label, round) -> wall seconds
    order = []
    for label, entries, round_, wall, kib, _status, cpu in read_rows(results):
        key = (int(entries), label)
        if key not in walls:
            order.append(key)
        walls[key].append(float(wall))
        rss[key].append(int(kib) * 1024)
        cpus[key].append(float(cpu))
        by_round[key + (int(round_),)] = float(wall)
    export_bytes = {int(n): int(b) for n, b in read_rows(sizes_path)}
    output_bytes = {int(n): int(b) for n, b in read_rows(outputs_path)}

    def median(key):
        return statistics.median(walls[key])

    def peak(key):
        return statistics.median(rss[key])

    def cpu(key):
        return statistics.median(cpus[key])

    def paired(key, base):
        """The median over rounds of the ratio of two programs timed in the same round."""
        ratios = [by_round[key + (r,)] / by_round[base + (r,)] for (n, l, r) in by_round
                  if (n, l) == key and base + (r,) in by_round]
        return statistics.median(ratios)

    runs = max(len(v) for v in walls.values())
    print()
    print("logconv against the floor and its peers (TZ=%s, median of %d runs each, "
          "programs alternating; load average %s before, %s after)" % (
              os.environ.get("TZ", ""), runs, os.environ.get("BENCH_LOAD_BEFORE", "?"),
              os.environ.get("BENCH_LOAD_AFTER", "?")))
    header = "%11s %9s  %-14s %9s %7s %8s %7s %8s %10s %8s %9s" % (
        "entries", "export", "program", "median s", "spread", "vs floor", "cpu s", "vs floor",
        "peak MiB", "vs floor", "us/entry")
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
            def versus(value, base_value):
                return "%7.2fx" % (value / base_value) if base in walls and base_value else \
                    "       -"
            print("%11s %7.1fMB  %-14s %9.3f %6.0f%% %8s %7.2f %8s %10.1f %8s %9.3f" % (
                "{:,}".format(size), export_bytes[size] / 1e6, key[1], median(key),
                100 * spread, versus(median(key), median(base) if base in walls else 0),
                cpu(key), versus(cpu(key), cpu(base) if base in walls else 0),
                peak(key) / 2**20, versus(peak(key), peak(base) if base in walls else 0),
                1e6 * median(key) / size))
    print("output: " + ", ".join("%s entries %.1f MB" % ("{:,}".format(n), b / 1e6)
                                 for n, b in sorted(output_bytes.items())) +
          "; 'spread' is (max - min) / median of the wall times; 'cpu s' is user plus system"
          " time; fault rows compare with 'floor read'")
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
            parts = ["%-34s %9.1f %s wall %9.1f %s cpu" % (
                name, b["real_time"], b["time_unit"], b["cpu_time"], b["time_unit"])]
            if "bytes_per_second" in b:
                parts.append("%8.1f MB/s" % (b["bytes_per_second"] / 1e6))
            if "items_per_second" in b:
                parts.append("%8.2f ns/item" % (1e9 / b["items_per_second"]))
            print("  ".join(parts))
        print("(rates are per CPU second)")

    million = 1000000
    print()
    print("Goals (as ratios measured in this run):")
    convert = (million, "logconv")
    floor = (million, "floor")
    if convert in walls and floor in walls:
        extra = median(convert) - median(floor)
        print("1. convert 1,000,000 entries: logconv %.3f s / floor %.3f s = %.2fx (goal <= 1.10x;"
              " paired by round %.2fx; CPU time %.2fx); beyond the floor %.3f s, %.0f%% of"
              " logconv's time" % (
                  median(convert), median(floor), median(convert) / median(floor),
                  paired(convert, floor), cpu(convert) / cpu(floor), extra,
                  100 * extra / median(convert)))
    fault = (million, "logconv fault")
    scan = (million, "floor read")
    if fault in walls and scan in walls:
        in_process = micro.get("ReadEntries/fault_at_last_byte", {}).get("bytes_per_second")
        print("2. syntax fault at the last byte, 1,000,000 entries: logconv %.3f s whole process"
              " (%.0f MB/s of export), %.2fx the floor's read-only %.3f s (paired by round"
              " %.2fx)%s; no SIMD parser here to compare with" % (
                  median(fault), export_bytes[million] / median(fault) / 1e6,
                  median(fault) / median(scan), median(scan), paired(fault, scan),
                  "; in-process reader %.0f MB/s" % (in_process / 1e6) if in_process else ""))
    if convert in rss and floor in rss:
        print("3. peak memory converting 1,000,000 entries: logconv %.1f MiB / floor %.1f MiB ="
              " %.2fx (goal <= 1.5x)" % (peak(convert) / 2**20, peak(floor) / 2**20,
                                        peak(convert) / peak(floor)))
    per_size = sorted(n for n in export_bytes if (n, "logconv") in walls)
    if convert in walls and len(per_size) > 1:
        base_rss = peak(baseline_key) if baseline_key in rss else 0

        def per_entry(n):
            key = (n, "logconv")
            return (median(key) / n, cpu(key) / n, (peak(key) - base_rss) / n)

        one = per_entry(million)

        def across(index, scale, unit):
            return ", ".join("%s %.*f %s (%.2fx)" % (
                "{:,}".format(n), 3 if scale > 1 else 0, scale * per_entry(n)[index], unit,
                per_entry(n)[index] / one[index]) for n in per_size)

        print("4. per entry, as a ratio to 1,000,000 (goal within 0.85x-1.15x): wall time %s;"
              " CPU time %s; memory beyond the empty-export baseline %s" % (
                  across(0, 1e6, "us"), across(1, 1e6, "us"), across(2, 1, "B")))


main()
