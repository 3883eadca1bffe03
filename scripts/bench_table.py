#!/usr/bin/env python3
"""Prints the summary table of docs/performance.md from the JSON of scripts/bench."""
import json
import sys


def main(path):
    with open(path) as f:
        run = json.load(f)
    rows = []
    for b in run["benchmarks"]:
        if b.get("error_occurred"):
            rows.append((b["name"], "error: " + b.get("error_message", ""), "", "", ""))
            continue
        name = b["name"].replace("/real_time", "").replace("/iterations:1", "")
        name = name.replace("/min_time:2.000", "").replace("/manual_time", "")
        stage, _, size = name.partition("/")
        if stage.startswith("floor_") or stage == "intersection_full_scan":
            continue
        per = b.get("ns_per_item")
        ratio = b.get("floor_ratio")
        extra = []
        if "peak_bytes_per_tri" in b:
            extra.append("peak %.0f B/tri, kept %.0f B/tri" % (b["peak_bytes_per_tri"], b["kept_bytes_per_tri"]))
        if "peak_bytes_per_point" in b:
            extra.append("heap peak %.2f B/point" % b["peak_bytes_per_point"])
        if "speedup_vs_full_scan" in b:
            extra.append("%.0fx faster than the full scan" % b["speedup_vs_full_scan"])
        cpu = b.get("cpu_floor_ratio")
        if cpu is not None and ratio and cpu > 1.2 * ratio:
            extra.append("CPU time of all threads %.2f x the floor" % cpu)
        if "p50_ms" in b:
            extra.append("round trip %.1f ms median, %.1f ms 95th percentile" % (b["p50_ms"], b["p95_ms"]))
        if "allocs_per_run" in b:
            extra.append("%.0f allocations per run" % b["allocs_per_run"])
        rows.append((stage, size, "%.1f ns" % per if per is not None else "",
                     "%.2f" % ratio if ratio is not None else "", "; ".join(extra)))
    print("| stage | mesh / size | time per element | ratio to floor | notes |")
    print("|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "out/bench.json")
