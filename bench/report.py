#!/usr/bin/env python3
"""Summarises bench/run.sh's timings: medians, ratios to the floor, peak memory, the goals.

Usage: report.py RESULTS.tsv SIZES.tsv OUTPUTS.tsv [MICRO.json]
RESULTS.tsv rows: label, entries, round, wall seconds, peak RSS in KiB, exit status, CPU
seconds (user and system). run.sh also passes, in the environment: BENCH_REFERENCE (the size
the goals use), BENCH_SIZES (the sizes run), BENCH_LOGCONV (the binary timed), BENCH_ANCHOR
(the anchor's summary line), BENCH_LOAD_BEFORE and BENCH_LOAD_AFTER (load averages).
"""
import collections
import json
import os
import re
import statistics
import sys

GOAL_CONVERT = 1.0  # (logconv - floor) / anchor on the good export
MOONSHOT_CONVERT = 0.6
GOAL_FAULT = 1.0  # logconv on the export with a fault at its last byte / anchor on the good one
GOAL_PIPE = 1.15  # logconv reading the export through a pipe / reading the file
GOAL_MEMORY = 1.5  # logconv's peak memory (file and pipe) / the floor's
FLAT_LOW, FLAT_HIGH = 0.85, 1.15  # per-entry time and memory, as ratios to the reference size
NOISY_SPREAD = 0.25  # (max - min) / median of the wall times above which a verdict is doubtful


def read_rows(path):
    with open(path) as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def count(n):
    return "{:,}".format(n)


def ratio_of(value, base):
    return value / base if base else float("nan")


def verdict(met):
    return "[met]" if met else "[missed]"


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

    def spread(key):
        return (max(walls[key]) - min(walls[key])) / median(key) if median(key) > 0 else 0

    def paired(formula, *keys):
        """The median over rounds of formula(wall times of keys in that round): programs that
        ran in the same round shared the machine's state, so their ratio varies less."""
        rounds = set.intersection(*({r for (n, l, r) in by_round if (n, l) == k} for k in keys))
        values = [formula(*(by_round[k + (r,)] for k in keys)) for r in sorted(rounds)]
        return statistics.median(values) if values else float("nan")

    logconv_path = os.environ.get("BENCH_LOGCONV", "")
    anchor_line = os.environ.get("BENCH_ANCHOR", "")
    anchor_kind = re.search(r"\((.*)\)", anchor_line)
    runs = max(len(v) for v in walls.values())
    print()
    print("logconv against the floor, the simdjson anchor and its peers (TZ=%s, median of %d runs"
          " each, programs alternating; load average %s before, %s after)" % (
              os.environ.get("TZ", ""), runs, os.environ.get("BENCH_LOAD_BEFORE", "?"),
              os.environ.get("BENCH_LOAD_AFTER", "?")))
    if logconv_path:
        print("logconv: %s" % logconv_path)
    if anchor_kind:
        print("anchor: %s, with glibc.malloc.hugetlb=1" % anchor_kind.group(1))
    header = "%11s %9s  %-16s %9s %7s %8s %7s %8s %10s %8s %9s" % (
        "entries", "export", "program", "median s", "spread", "vs floor", "cpu s", "vs floor",
        "peak MiB", "vs floor", "us/entry")
    print(header)
    print("-" * len(header))
    baseline_key = (0, "logconv (empty export)")
    for size in sorted(export_bytes):
        for key in [k for k in order if k[0] == size]:
            label = key[1]
            if label.endswith("fault"):
                base = (size, "floor read fault")
            elif label in ("anchor", "floor read"):
                base = (size, "floor read")
            else:
                base = (size, "floor")

            def versus(measure):
                if base not in walls or not measure(base):
                    return "       -"
                return "%7.2fx" % (measure(key) / measure(base))

            print("%11s %7.1fMB  %-16s %9.3f %6.0f%% %8s %7.2f %8s %10.1f %8s %9.3f" % (
                count(size), export_bytes[size] / 1e6, label, median(key), 100 * spread(key),
                versus(median), cpu(key), versus(cpu), peak(key) / 2**20, versus(peak),
                1e6 * median(key) / size))
    print("output: " + ", ".join("%s entries %.1f MB" % (count(n), b / 1e6)
                                 for n, b in sorted(output_bytes.items())) +
          "; 'spread' is (max - min) / median of the wall times; 'cpu s' is user plus system"
          " time. Fault rows compare with 'floor read fault' (reading the fault file), the"
          " anchor with 'floor read' (it writes nothing), the others with 'floor' (the read and"
          " one write per record)")
    if baseline_key in walls:
        print("logconv on an empty export: %.3f s, %.1f MiB peak (subtracted from the "
              "per-entry memory below)" % (median(baseline_key), peak(baseline_key) / 2**20))

    micro = {}
    if micro_path and os.path.exists(micro_path):
        with open(micro_path) as f:
            micro = {b["name"]: b for b in json.load(f)["benchmarks"]}
        print()
        print("Microbenchmarks (in process; the export already in memory; the code of this"
              " tree%s)" % (", not necessarily that of the logconv timed above"
                            if logconv_path else ""))
        for name, b in micro.items():
            parts = ["%-34s %9.1f %s wall %9.1f %s cpu" % (
                name, b["real_time"], b["time_unit"], b["cpu_time"], b["time_unit"])]
            if "bytes_per_second" in b:
                parts.append("%8.1f MB/s" % (b["bytes_per_second"] / 1e6))
            if "items_per_second" in b:
                parts.append("%8.2f ns/item" % (1e9 / b["items_per_second"]))
            print("  ".join(parts))
        print("(rates are per CPU second)")

    sizes_run = sorted(export_bytes)
    reference = int(os.environ.get("BENCH_REFERENCE", "0")) or (
        1000000 if 1000000 in sizes_run else sizes_run[len(sizes_run) // 2])
    convert = (reference, "logconv")
    pipe = (reference, "logconv pipe")
    floor = (reference, "floor")
    floor_read = (reference, "floor read")
    anchor = (reference, "anchor")
    fault = (reference, "logconv fault")
    anchor_fault = (reference, "anchor fault")
    print()
    if floor in walls and floor_read in walls:
        print("The floor's writes: (floor %.3f s - floor read %.3f s) / %s records = %.2f us a"
              " record; that is what a write() costs on this machine, and what decides how much"
              " of logconv's time is the floor's." % (
                  median(floor), median(floor_read), count(reference),
                  1e6 * (median(floor) - median(floor_read)) / reference))
    print("Goals, as ratios of whole-process times measured side by side in this run, at %s"
          " entries%s:" % (count(reference), "" if reference == 1000000 else
                           " (1,000,000 was not run)"))

    # 1. The conversion's own work, beyond the floor's read and writes, against the anchor's
    # whole run (its read and its parse): the same on machines with cheap and dear write().
    if convert in walls and floor in walls and anchor in walls:
        ratio = (median(convert) - median(floor)) / median(anchor)
        print("1. %s good export: (logconv %.3f s - floor %.3f s) / anchor %.3f s = %.2fx (goal <="
              " %.1fx, moonshot %.1fx%s; paired by round %.2fx); logconv / floor = %.2fx (paired"
              " by round %.2fx; CPU time %.2fx)" % (
                  verdict(ratio <= GOAL_CONVERT), median(convert), median(floor), median(anchor),
                  ratio, GOAL_CONVERT, MOONSHOT_CONVERT,
                  " reached" if ratio <= MOONSHOT_CONVERT else "",
                  paired(lambda c, f, a: (c - f) / a, convert, floor, anchor),
                  median(convert) / median(floor), paired(lambda c, f: c / f, convert, floor),
                  cpu(convert) / cpu(floor)))
    else:
        print("1. [skipped] good export: logconv, the floor or the anchor was not timed on it")

    # 2. A fault at the last byte: every byte must be checked before it shows. Full validation
    # of a bad export is held to the best parser's full parse of a good one.
    if fault in walls and anchor in walls:
        ratio = median(fault) / median(anchor)
        print("2. %s fault at the last byte: logconv %.3f s / anchor on the good export %.3f s ="
              " %.2fx (goal <= %.1fx; paired by round %.2fx; logconv %.0f MB/s of export whole"
              " process%s%s)" % (
                  verdict(ratio <= GOAL_FAULT), median(fault), median(anchor), ratio, GOAL_FAULT,
                  paired(lambda c, a: c / a, fault, anchor),
                  export_bytes[reference] / median(fault) / 1e6,
                  "; in-process reader %.0f MB/s" % (
                      micro["ReadEntries/fault_at_last_byte"]["bytes_per_second"] / 1e6)
                  if "ReadEntries/fault_at_last_byte" in micro else "",
                  "; the anchor on the fault file %.3f s" % median(anchor_fault)
                  if anchor_fault in walls else ""))
    else:
        print("2. [skipped] fault at the last byte: logconv or the anchor was not timed")

    # 3. The same export through a pipe.
    if pipe in walls and convert in walls:
        ratio = median(pipe) / median(convert)
        print("3. %s through a pipe: cat | logconv %.3f s / logconv on the file %.3f s = %.2fx"
              " (goal <= %.2fx; paired by round %.2fx)" % (
                  verdict(ratio <= GOAL_PIPE), median(pipe), median(convert), ratio, GOAL_PIPE,
                  paired(lambda p, c: p / c, pipe, convert)))
    else:
        print("3. [skipped] through a pipe: logconv was not timed on both")

    # 4. Memory against the floor, and time and memory per entry flat across the sizes.
    if convert in rss and floor in rss:
        ratio = peak(convert) / peak(floor)
        pipe_ratio = peak(pipe) / peak(floor) if pipe in rss else float("nan")
        print("4. %s peak memory: logconv %.1f MiB / floor %.1f MiB = %.2fx; through a pipe %.1f"
              " MiB, %.2fx (goal <= %.1fx for both)" % (
                  verdict(ratio <= GOAL_MEMORY and pipe_ratio <= GOAL_MEMORY),
                  peak(convert) / 2**20, peak(floor) / 2**20, ratio,
                  peak(pipe) / 2**20 if pipe in rss else float("nan"), pipe_ratio, GOAL_MEMORY))
    else:
        print("4. [skipped] peak memory: logconv or the floor was not timed")
    per_size = [n for n in sizes_run if (n, "logconv") in walls]
    not_run = [n for n in (100000, 10000000) if n not in per_size]
    if convert in walls and len(per_size) > 1:
        base_rss = peak(baseline_key) if baseline_key in rss else 0

        def per_entry(n):
            key = (n, "logconv")
            return (median(key) / n, cpu(key) / n, (peak(key) - base_rss) / n)

        one = per_entry(reference)

        def ratios(index):
            return [ratio_of(per_entry(n)[index], one[index]) for n in per_size]

        def across(index, scale, unit):
            return ", ".join("%s %.*f %s (%.2fx)" % (
                count(n), 3 if scale > 1 else 0, scale * per_entry(n)[index], unit,
                ratio_of(per_entry(n)[index], one[index])) for n in per_size)

        flat = all(FLAT_LOW <= r <= FLAT_HIGH for r in ratios(0) + ratios(2))
        print("   %s per entry, as a ratio to %s (goal within %.2fx-%.2fx for wall time and"
              " memory%s): wall time %s; memory beyond the empty-export baseline %s; CPU time"
              " %s" % (
                  verdict(flat), count(reference), FLAT_LOW, FLAT_HIGH,
                  "; %s not run" % " and ".join(count(n) for n in not_run) if not_run else "",
                  across(0, 1e6, "us"), across(2, 1, "B"), across(1, 1e6, "us")))
    else:
        print("   [skipped] per entry across the sizes: logconv was timed at one size only")
    goal_keys = dict.fromkeys([fault, convert, pipe, floor, anchor] +
                              [(n, "logconv") for n in per_size])
    noisy = [k for k in goal_keys if k in walls and spread(k) > NOISY_SPREAD]
    if noisy:
        print("Note: the wall times of %s spread by more than %.0f%% (max - min over the median):"
              " the machine was busy, so a verdict near its goal may not hold; run again with"
              " more --runs on a quieter machine" % (
                  ", ".join("%s at %s" % (l, count(n)) for n, l in noisy), 100 * NOISY_SPREAD))


main()
