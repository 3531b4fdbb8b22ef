#!/usr/bin/env python3
"""Turns the benchmark's raw timings and SSIM values into bench/RESULTS.md (called by scripts/bench)."""
import argparse
import json
import os
import re
import statistics
from collections import defaultdict

LABELS = {
    "morvellan": "morvellan-batch resize",
    "vips": "vipsthumbnail (libvips)",
    "vipsn": "vipsthumbnail, one process per CPU (VIPS_CONCURRENCY=1, each over its share)",
    "gm": "gm mogrify (GraphicsMagick)",
    "im": "convert per file (ImageMagick)",
    "floor": "floor: the job's load and scaling (1/2 decode, Lanczos-3), nothing else",
    "floorjob": "floor: only what the job must: libjpeg decode at the job's reduction, nearest pick, libjpeg encode",
    "floor2x": "floor: load asking 2x size (full decode here), box",
    "floor1x": "floor: load asking 1x size (1/2 decode), box",
    "djpeg8": "entropy floor: djpeg -scale 1/8, one per CPU at a time, no output",
    "djpeg2": "djpeg -scale 1/2, one per CPU at a time, no output (for information)",
    "onebase": "morvellan-batch resize, one picture, baseline",
    "oneprog": "morvellan-batch resize, the same picture progressive (jpegtran)",
    "threads1": "morvellan-batch resize --threads 1, pinned to one CPU",
    "threads8": "morvellan-batch resize --threads 8, pinned to eight CPUs",
    "sizes3": "morvellan-batch resize, three sizes in one pass (1920, 640, 160)",
    "three": "morvellan-batch resize, three runs of one size each (1920, 640, 160)",
}
ORDER = ["morvellan", "vips", "vipsn", "gm", "im", "floor", "floorjob", "floor2x", "floor1x", "djpeg8", "djpeg2",
         "onebase", "oneprog", "sizes3", "three", "threads1", "threads8"]
SETS = {
    "camera": "Camera tree: real camera JPEGs of 0.3 to 24 MP (../shared/corpus) copied under sub-folders",
    "png": "PNG: 20 photos of the corpus as PNG (12 to 24 MP, compression 6)",
    "tiff": "TIFF: the same 20 photos as uncompressed 8-bit RGB TIFF",
}
SET_TOOLS = {"morvellan": "morvellan-batch resize", "vips": "vipsthumbnail (libvips)",
             "vipsn": "vipsthumbnail, one process per CPU"}
for _set in SETS:
    for _t, _label in SET_TOOLS.items():
        LABELS[f"{_set}_{_t}"] = _label

ap = argparse.ArgumentParser()
ap.add_argument("runs")
ap.add_argument("ssim")
ap.add_argument("out")
ap.add_argument("--date", default="")
ap.add_argument("--machine", default="")
ap.add_argument("--versions", default="")
ap.add_argument("--load", default="")
ap.add_argument("--files", default="")
ap.add_argument("--runs-count", "--runs", dest="runs_count", default="")
ap.add_argument("--morvellan", default="ok")
ap.add_argument("--commit", default="")
ap.add_argument("--root", default="")
ap.add_argument("--corpus", default="")
ap.add_argument("--cmd", action="append", default=[])
ap.add_argument("--shrink", default="", help="the file-size job's state: ok, or why it was not measured")
ap.add_argument("--shrink-log", default="", help="standard error of its last run (with --verbose)")
ap.add_argument("--kb", type=int, default=200)
ap.add_argument("--memory", default="", help="peaks of the memory rounds: name round peak_kb rc")
ap.add_argument("--summary", default="", help="JSON file for the goal table: every tool's medians, peaks, SSIM")
ap.add_argument("--cpus", type=int, default=0)
ap.add_argument("--set-count", action="append", default=[], help="SET=number of files")
a = ap.parse_args()

# name round wall user sys - rc outputs bytes (round 0: the untimed trial run)
runs = defaultdict(list)
for line in open(a.runs):
    f = line.rstrip("\n").split("\t")
    if len(f) < 9 or f[1] == "0":
        continue
    runs[f[0]].append(dict(wall=float(f[2]), cpu=float(f[3]) + float(f[4]), rc=int(f[6]), n=int(f[7]),
                           size=int(f[8])))

# name round peak_kb rc: measured in rounds of their own, so that the sampler's CPU time is in no timing
peaks = defaultdict(list)
if a.memory and os.path.exists(a.memory):
    for line in open(a.memory):
        f = line.rstrip("\n").split("\t")
        # 3: morvellan-batch ran to its end but could not convert some files (the camera tree's
        # damaged ones); its peak is measured all the same
        if len(f) >= 4 and f[2].isdigit() and f[3] in ("0", "3"):
            peaks[f[0]].append(int(f[2]) / 1024)


def peak_med(name):
    return statistics.median(peaks[name]) if peaks.get(name) else None


def peak_max(name):
    return max(peaks[name]) if peaks.get(name) else None


def mb(v):
    return "-" if v is None else f"{v:.0f}"

ssim = defaultdict(dict)
set_photos = defaultdict(list)  # set -> its photos ("camera:set1/x.jpg"; the corpus's have no prefix)


def set_of(photo_or_tool):
    head = photo_or_tool.split(":", 1)[0] if ":" in photo_or_tool else photo_or_tool.split("_", 1)[0]
    return head if head in SETS else "corpus"


for line in open(a.ssim):
    t, photo, wh, v = line.rstrip("\n").split("\t")
    if photo not in set_photos[set_of(photo)]:
        set_photos[set_of(photo)].append(photo)
    ssim[t][photo] = (wh, None if v == "-" else float(v))
photos = set_photos["corpus"]


def common_photos(set_name):
    """The set's photos that every tool with SSIM values of that set has a value for."""
    tools_here = [t for t in ssim if set_of(t) == set_name]
    return [p for p in set_photos[set_name]
            if all(ssim[t].get(p, (None, None))[1] is not None for t in tools_here)]


def med(name, key):
    return statistics.median(r[key] for r in runs[name]) if runs.get(name) else None


def mean_ssim(name):
    """Mean over the pictures of the tool's set that all its tools made (the corpus: all ten, or none)."""
    set_name = set_of(name)
    if set_name == "corpus":
        vals = [v for _, v in ssim.get(name, {}).values() if v is not None]
        return sum(vals) / len(vals) if vals and len(vals) == len(photos) else None
    common = common_photos(set_name)
    vals = [ssim[name][p][1] for p in common if p in ssim.get(name, {})]
    return sum(vals) / len(vals) if vals and len(vals) == len(common) else None


def short(cmd):
    return cmd.replace(a.root + "/", "") if a.root else cmd


tools = [t for t in ORDER if t in runs]
set_counts = dict(c.split("=", 1) for c in a.set_count)
m_wall = med("morvellan", "wall")
lines = []
w = lines.append
w("# Resize benchmark results")
w("")
w("Generated by `scripts/bench`; see bench/README.md for what is measured and how.")
w("")
w(f"- date: {a.date}")
w(f"- machine: {a.machine}")
w(f"- load average (1/5/15 min) before -> after the timed rounds: {a.load} (other work on the machine shares the cores)")
w(f"- tools: {a.versions}")
w(f"- source commit: {a.commit}")
w(f"- corpus: {a.files} photos of 12 to 24 MP (bench/make_corpus.sh), one of them progressive; longest edge to 1920, quality 75")
w(f"- {a.runs_count} timed rounds; each round runs every tool once, interleaved, each into a freshly emptied output "
  "folder (morvellan-batch: one untimed trial run before)")
if a.morvellan != "ok":
    w(f"- **morvellan-batch resize: {a.morvellan}**")
w("")
# filled by bench/goals.py from this run and the last run at the other CPU count
w("<!-- goals -->")
w("<!-- /goals -->")
w("")
w("## Corpus")
w("")
w("| tool | median wall s | min s | median CPU s | peer median / morvellan median | peak memory MB, median (max) | mean SSIM | outputs | output MB |")
w("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
if "morvellan" not in runs:
    w(f"| {LABELS['morvellan']} | {a.morvellan} | | | | | | | |")
for t in tools:
    wall = med(t, "wall")
    ratio = f"{wall / m_wall:.2f}x" if m_wall and t != "morvellan" else ("1.00x" if t == "morvellan" else "-")
    ms = mean_ssim(t)
    outs = min(r["n"] for r in runs[t])
    bad = sum(1 for r in runs[t] if r["rc"] != 0)
    note = f" ({bad} runs failed)" if bad else ""
    w(f"| {LABELS[t]} | {wall:.2f} | {min(r['wall'] for r in runs[t]):.2f} | {med(t, 'cpu'):.2f} | {ratio} | "
      f"{mb(peak_med(t))} ({mb(peak_max(t))}) | {'-' if ms is None else f'{ms:.4f}'} | {outs}{note} | {runs[t][-1]['size'] / 1e6:.1f} |")
w("")
w("Wall times of every round (s):")
w("")
for t in tools:
    w(f"- {t}: " + ", ".join(f"{r['wall']:.2f}" for r in runs[t]))
w("")
t1, t8 = med("threads1", "wall"), med("threads8", "wall")
if t1 and t8:
    w(f"Scaling with threads (pinned with taskset): 1 thread {t1:.2f} s, 8 threads {t8:.2f} s; efficiency "
      f"t1 / (8 x t8) = {100 * t1 / (8 * t8):.0f} %; CPU seconds {med('threads1', 'cpu'):.2f} against "
      f"{med('threads8', 'cpu'):.2f} (CPU per file {100 * (med('threads8', 'cpu') / med('threads1', 'cpu') - 1):+.0f} % "
      "from 1 to 8 threads).")
    w("")

for set_name, title in SETS.items():
    here = [f"{set_name}_{t}" for t in SET_TOOLS if f"{set_name}_{t}" in runs]
    if not here:
        continue
    base = med(f"{set_name}_morvellan", "wall")
    common = common_photos(set_name)
    w(f"## {title}")
    w("")
    w(f"{set_counts.get(set_name, '?')} files, longest edge to 1920 px, measured in the same "
      "rounds as the corpus. Mean SSIM as for the corpus (the reference made of the source at each copy's size), "
      f"over the {len(common)} of {len(set_photos[set_name])} distinct pictures that every tool wrote.")
    w("")
    w("| tool | median wall s | min s | median CPU s | peer median / morvellan median | peak memory MB, median (max) | mean SSIM | outputs | output MB |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for t in here:
        wall = med(t, "wall")
        ratio = "1.00x" if t.endswith("_morvellan") else (f"{wall / base:.2f}x" if base else "-")
        ms = mean_ssim(t)
        bad = sum(1 for r in runs[t] if r["rc"] not in (0, 3))
        some = sum(1 for r in runs[t] if r["rc"] == 3)
        note = f" ({bad} runs failed)" if bad else (f" (exit 3: files it refused, in {some} runs)" if some else "")
        w(f"| {LABELS[t]} | {wall:.2f} | {min(r['wall'] for r in runs[t]):.2f} | {med(t, 'cpu'):.2f} | {ratio} | "
          f"{mb(peak_med(t))} ({mb(peak_max(t))}) | {'-' if ms is None else f'{ms:.4f}'} | "
          f"{min(r['n'] for r in runs[t])}{note} | {runs[t][-1]['size'] / 1e6:.1f} |")
    w("")
    m, v = f"{set_name}_morvellan", f"{set_name}_vips"
    pairs = [(p, ssim[m][p][1], ssim[v][p][1]) for p in common if p in ssim.get(m, {}) and p in ssim.get(v, {})]
    if pairs:
        lower = sorted(pairs, key=lambda x: x[1] - x[2])
        w(f"SSIM per picture: morvellan-batch lower than vipsthumbnail on {sum(1 for _, x, y in pairs if x < y)} "
          f"of {len(pairs)}; the largest gaps: " + ", ".join(
              f"{p.split(':', 1)[1].rsplit('/', 1)[-1]} {x:.4f} against {y:.4f}" for p, x, y in lower[:3]) + ".")
        w("")
    w("Wall times of every round (s):")
    w("")
    for t in here:
        w(f"- {t}: " + ", ".join(f"{r['wall']:.2f}" for r in runs[t]))
    w("")

if "morvellan" in runs:
    vw, fw = med("vips", "wall"), med("floor", "wall")
    ms, vs = mean_ssim("morvellan"), mean_ssim("vips")
    mp, vp = peak_med("morvellan"), peak_med("vips")
    mpx, vpx = peak_max("morvellan"), peak_max("vips")
    w("## Earlier goals (corpus)")
    w("")
    w("| criterion | goal | measured | met |")
    w("|---|---|---|---|")
    ew = med("djpeg8", "wall")
    if ew:
        w(f"| wall time against the entropy floor (djpeg -scale 1/8) | <= 1.50x | {m_wall / ew:.2f}x | {'yes' if m_wall / ew <= 1.5 else 'no'} |")
    if vw:
        w(f"| speed against vipsthumbnail (ratio of medians) | >= 3.50x | {vw / m_wall:.2f}x | {'yes' if vw / m_wall >= 3.5 else 'no'} |")
    if med("vips", "cpu"):
        vc, mc = med("vips", "cpu"), med("morvellan", "cpu")
        w(f"| (for information) CPU seconds against vipsthumbnail's | - | {vc / mc:.2f}x | - |")
    if ms is not None and vs is not None:
        w(f"| mean SSIM against vipsthumbnail's | >= {vs - 0.005:.4f} | {ms:.4f} | {'yes' if ms >= vs - 0.005 else 'no'} |")
    if vp and mp:
        w(f"| peak memory against half of vipsthumbnail's (median of the runs' peaks) | <= {vp / 2:.0f} MB | {mp:.0f} MB | {'yes' if mp <= vp / 2 else 'no'} |")
        w(f"| (for information) highest peak of any run against half of vipsthumbnail's highest | <= {vpx / 2:.0f} MB | {mpx:.0f} MB | {'yes' if mpx <= vpx / 2 else 'no'} |")
    bw, pw = med("onebase", "wall"), med("oneprog", "wall")
    if bw and pw:
        w(f"| one picture progressive against baseline (wall) | <= 1.50x | {pw / bw:.2f}x | {'yes' if pw / bw <= 1.5 else 'no'} |")
    tw, sw3 = med("three", "wall"), med("sizes3", "wall")
    if sw3:
        w(f"| three sizes in one pass against one run of one size (wall) | <= 1.50x | {sw3 / m_wall:.2f}x | {'yes' if sw3 / m_wall <= 1.5 else 'no'} |")
    if sw3 and tw:
        w(f"| (for information) three runs of one size each against one run, and against the pass | - | {tw / m_wall:.2f}x, {tw / sw3:.2f}x | - |")
    if fw:
        w(f"| (for information) wall time against the floor program (FreeImage load, Lanczos-3) | - | {m_wall / fw:.2f}x | - |")
    w("")

def shrink_tests(path):
    """Copy path -> number of tests, from a verbose run's log: the test lines of a picture come
    right before the progress line that names its copy."""
    tests, current = {}, 0
    test_line = re.compile(r"  No (\d+) - test Size:  \d+ x \d+$")
    progress_line = re.compile(r"^\d+/\d+ (.+)$")
    for line in open(path, errors="replace"):
        line = line.rstrip("\n")
        m = test_line.search(line)
        if m:
            current = int(m.group(1))
            continue
        m = progress_line.match(line)
        if m:
            tests[m.group(1)] = current
            current = 0
    return tests


if a.shrink:
    w(f"## File-size job: shrink to {a.kb} kB")
    w("")
    if a.shrink != "ok" or "shrink" not in runs or "morvellan" not in runs:
        w(f"Not measured: {a.shrink}")
        w("")
    else:
        target = a.kb * 1024
        copies = {p: n for p, n in shrink_tests(a.shrink_log).items() if os.path.exists(p)}
        sizes = {p: os.path.getsize(p) for p in copies}
        miss = {p: sizes[p] - target for p in copies}
        # The job's end: close enough (1 % of the file or 1024 bytes), its 20th test, or a copy
        # that was small enough at full size (no test).
        outside = [p for p in copies if abs(miss[p]) >= max(sizes[p] // 100, 1024) and copies[p] != 20
                   and not (copies[p] == 0 and sizes[p] <= target)]
        sw, rw = med("shrink", "wall"), med("morvellan", "wall")
        sc, rc = med("shrink", "cpu"), med("morvellan", "cpu")
        n = int(a.files) if a.files.isdigit() else len(copies)
        searched = [p for p in copies if copies[p] > 0]
        tests = [copies[p] for p in searched] or [0]
        w(f"Every picture of the corpus written close to {a.kb} kB ({target} bytes), timed against the resize job "
          "in the same rounds. Tests per picture come from the status texts of the last run (`--verbose`), the "
          "sizes from its copies.")
        w("")
        w("| | median wall s | per picture s | median CPU s | against resize (wall) | against resize (CPU) |")
        w("|---|---:|---:|---:|---:|---:|")
        w(f"| resize | {rw:.2f} | {rw / n:.3f} | {rc:.2f} | 1.00x | 1.00x |")
        w(f"| shrink | {sw:.2f} | {sw / n:.3f} | {sc:.2f} | {sw / rw:.2f}x | {sc / rc:.2f}x |")
        w("")
        w(f"- copies: {len(copies)}, of them {len(copies) - len(searched)} small enough at full size (no search); "
          f"tests per searched picture: mean {statistics.mean(tests):.1f}, max {max(tests)}")
        if searched:
            distances = [abs(miss[p]) for p in searched]
            worst = max(searched, key=lambda p: abs(miss[p]))
            w(f"- distance of the searched copies from the target: mean {statistics.mean(distances):.0f} bytes, worst "
              f"{miss[worst]:+d} bytes ({os.path.basename(worst)}, {copies[worst]} tests); "
              f"{sum(1 for p in searched if miss[p] > 0)} end above it")
        w(f"- outside the close-enough rule without reaching the 20th test: {len(outside)}"
          + (" (" + ", ".join(os.path.basename(p) for p in outside) + ")" if outside else ""))
        w("")
        w("| criterion | goal | measured | met |")
        w("|---|---|---|---|")
        w(f"| time per picture against the resize job's | <= 3.00x | {sw / rw:.2f}x | {'yes' if sw / rw <= 3.0 else 'no'} |")
        w(f"| every file within the close-enough rule or at its 20th test | all | {len(copies) - len(outside)} of "
          f"{len(copies)} | {'yes' if copies and not outside else 'no'} |")
        w("")
        w("Wall times of every round (s): " + ", ".join(f"{r['wall']:.2f}" for r in runs["shrink"]))
        w("")

w("## Quality")
w("")
w("SSIM on brightness (BT.601 luma, 11x11 Gaussian windows, bench/ssim.cpp) of each output against ImageMagick's "
  "`-filter Lanczos -resize WxH!` of the source to the output's exact size.")
w("")
w("Output sizes are the same for every tool unless a cell names its own.")
w("")
w("| tool | " + " | ".join(p.rsplit("/", 1)[-1].removesuffix(".jpg") for p in photos) + " | mean |")
w("|---|" + "---:|" * (len(photos) + 1))
sizes = {p: {ssim[t][p][0] for t in tools if p in ssim.get(t, {})} for p in photos}
for t in tools:
    cells = []
    for p in photos:
        wh, v = ssim.get(t, {}).get(p, ("-", None))
        cells.append("-" if v is None else f"{v:.4f}" + (f" ({wh})" if len(sizes[p]) > 1 else ""))
    ms = mean_ssim(t)
    w(f"| {t} | " + " | ".join(cells) + f" | {'-' if ms is None else f'{ms:.4f}'} |")
w("")
# The profile notes are written by hand (perf on the worker) and kept beside the script.
notes = os.path.join(os.path.dirname(os.path.abspath(__file__)), "profile.md")
if os.path.exists(notes):
    w(open(notes).read().rstrip())
    w("")
w("## Commands")
w("")
w("Each runs in the corpus folder (bench/corpus/photos), `$BENCH_FILES` being the 24 relative paths; timed with "
  "`/usr/bin/time -f '%U %S'` (CPU seconds) and the wall clock. Peak memory comes from separate, untimed runs "
  "of the same commands under `bench/treepeak` (all the run's processes together, as the sum of their "
  "proportional set sizes, sampled every 10 ms): the sampler's own CPU time would otherwise be in the timings.")
w("")
for c in a.cmd:
    name, _, cmd = c.partition("=")
    w(f"- {name}: `{short(cmd)}`")
w("")
if a.corpus:
    try:
        w("## Corpus")
        w("")
        w("```")
        w(open(a.corpus).read().rstrip())
        w("```")
        w("")
    except OSError:
        pass
open(a.out, "w").write("\n".join(lines))

if a.summary:
    summary = {"date": a.date, "cpus": a.cpus, "load": a.load, "commit": a.commit, "results": os.path.basename(a.out),
               "tools": {}}
    for t in runs:
        summary["tools"][t] = {
            "wall": med(t, "wall"), "min": min(r["wall"] for r in runs[t]), "cpu": med(t, "cpu"),
            "peak_mb": peak_med(t), "peak_max_mb": peak_max(t), "ssim": mean_ssim(t),
            "outputs": min(r["n"] for r in runs[t]),
            "failed": sum(1 for r in runs[t] if r["rc"] not in (0, 3) or (r["rc"] == 3 and set_of(t) == "corpus")),
            "rounds": len(runs[t])}
    with open(a.summary, "w") as f:
        json.dump(summary, f, indent=1, sort_keys=True)
        f.write("\n")
