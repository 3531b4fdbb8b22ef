#!/usr/bin/env python3
"""Writes the goal table into RESULTS.md (between its <!-- goals --> markers), from the summaries
that bench/report.py leaves beside each result file: the last run at 2 CPUs and the last run at
the machine's CPU count. Called by scripts/bench after every run, so that whichever run came last
brings the table up to date; a goal whose run is missing says so.

    bench/goals.py RESULTS.md TWO_CPUS.json ALL_CPUS.json [--machine-cpus N]
"""
import argparse
import json
import os
import re

ap = argparse.ArgumentParser()
ap.add_argument("results")
ap.add_argument("two")
ap.add_argument("all")
ap.add_argument("--machine-cpus", type=int, default=os.cpu_count())
a = ap.parse_args()


def load(path, cpus):
    """The summary at path when it is of a run at that CPU count, else None."""
    try:
        with open(path) as f:
            s = json.load(f)
    except (OSError, ValueError):
        return None
    return s if s.get("cpus") == cpus else None


two = load(a.two, 2)
every = load(a.all, a.machine_cpus)
rows = []


def value(run, tool, key="wall"):
    if run is None:
        return None
    t = run["tools"].get(tool)
    if t is None or t.get("failed"):
        return None
    return t.get(key)


def add(criterion, goal, run, measured, met):
    """measured: the figure as text, or None when the run or a row of it is missing."""
    where = "-" if run is None else f"{run['cpus']} CPUs, {run['date']}"
    if measured is None:
        rows.append(f"| {criterion} | {goal} | not measured | - | {where} |")
    else:
        rows.append(f"| {criterion} | {goal} | {measured} | {'yes' if met else '**no**'} | {where} |")


def ratio_row(criterion, goal_text, run, num_tool, den_tool, at_least):
    """num_tool's median wall over den_tool's, held against at_least."""
    n, d = value(run, num_tool), value(run, den_tool)
    if n is None or d is None or d == 0:
        add(criterion, goal_text, run, None, False)
    else:
        made = f", {value(run, den_tool, 'outputs')} against {value(run, num_tool, 'outputs')} copies" \
            if value(run, den_tool, "outputs") != value(run, num_tool, "outputs") else ""
        add(criterion, goal_text, run, f"{n / d:.2f}x ({n:.2f} s / {d:.2f} s{made})", n / d >= at_least)


def cpu_ratio(run, num_tool, den_tool):
    n, d = value(run, num_tool, "cpu"), value(run, den_tool, "cpu")
    return f"{n / d:.2f}x" if n and d else "-"


n_all = a.machine_cpus
ratio_row("corpus: vipsthumbnail / morvellan-batch", ">= 4.00x", two, "vips", "morvellan", 4.0)
ratio_row(f"corpus: one vipsthumbnail per CPU / morvellan-batch, {n_all} CPUs", ">= 2.50x", every, "vipsn",
          "morvellan", 2.5)
for run, label in ((two, "2 CPUs"), (every, f"{n_all} CPUs")):
    m, f = value(run, "morvellan"), value(run, "floorjob")
    if m is None or f is None:
        add(f"corpus: morvellan-batch / the floor (decode at the job's reduction + encode), {label}", "<= 1.15x",
            run, None, False)
    else:
        add(f"corpus: morvellan-batch / the floor (decode at the job's reduction + encode), {label}", "<= 1.15x",
            run, f"{m / f:.2f}x ({m:.2f} s / {f:.2f} s; CPU seconds {cpu_ratio(run, 'morvellan', 'floorjob')})",
            m / f <= 1.15)
ratio_row("camera tree: vipsthumbnail / morvellan-batch", ">= 4.00x", two, "camera_vips", "camera_morvellan", 4.0)
ratio_row(f"(for information) camera tree, {n_all} CPUs", ">= 4.00x", every, "camera_vips", "camera_morvellan", 4.0)
for fmt in ("png", "tiff"):
    ratio_row(f"{fmt.upper()}: vipsthumbnail / morvellan-batch", ">= 2.00x", two, f"{fmt}_vips", f"{fmt}_morvellan",
              2.0)
    mp, vp = value(two, f"{fmt}_morvellan", "peak_mb"), value(two, f"{fmt}_vips", "peak_mb")
    if mp is None or vp is None:
        add(f"{fmt.upper()}: summed peak memory against vipsthumbnail's", "<= vips'", two, None, False)
    else:
        add(f"{fmt.upper()}: summed peak memory against vipsthumbnail's", "<= vips'", two,
            f"{mp:.0f} MB against {vp:.0f} MB", mp <= vp)
t1, t8 = value(every, "threads1"), value(every, "threads8")
if t1 is None or t8 is None:
    add("8-thread efficiency, t1 / (8 x t8), pinned", ">= 85 %", every, None, False)
else:
    add("8-thread efficiency, t1 / (8 x t8), pinned", ">= 85 %", every,
        f"{100 * t1 / (8 * t8):.0f} % ({t1:.2f} s / 8 x {t8:.2f} s)", t1 / (8 * t8) >= 0.85)
for set_name, label in (("corpus", "corpus"), ("camera", "camera tree"), ("png", "PNG"), ("tiff", "TIFF")):
    m = "morvellan" if set_name == "corpus" else f"{set_name}_morvellan"
    v = "vips" if set_name == "corpus" else f"{set_name}_vips"
    ms, vs = value(two, m, "ssim"), value(two, v, "ssim")
    if ms is None or vs is None:
        add(f"mean SSIM, {label}", ">= vipsthumbnail's", two, None, False)
    else:
        add(f"mean SSIM, {label}", ">= vipsthumbnail's", two, f"{ms:.4f} against {vs:.4f}", ms >= vs)

table = ["## Goals", "",
         "Medians of the timed rounds (wall time), summed peak memory of all processes, mean SSIM; "
         "2 CPUs from RESULTS.md's run, the machine's count from RESULTS-all-cpus.md's (both pinned with taskset).",
         "", "| criterion | goal | measured | met | run |", "|---|---|---|---|---|"] + rows
text = open(a.results).read()
block = "<!-- goals -->\n" + "\n".join(table) + "\n<!-- /goals -->"
new, n = re.subn(r"<!-- goals -->.*?<!-- /goals -->", lambda _: block, text, flags=re.S)
if n == 0:
    # a file of an older run: the table goes before its first section
    head, sep, rest = text.partition("\n## ")
    if not sep:
        raise SystemExit(f"goals: no place for the goal table in {a.results}")
    new = head + "\n" + block + "\n" + sep + rest
open(a.results, "w").write(new)
