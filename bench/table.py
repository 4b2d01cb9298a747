#!/usr/bin/env python3
"""Turns the results of bench/run.sh into one table: benchmark, this project, baseline, ratio, goal.

Usage: table.py RESULTS_DIR OUTPUT_MD

RESULTS_DIR holds one Google Benchmark JSON file per native executable (<name>.json, medians
of interleaved repetitions), wine.txt with the lines the Wine benchmarks print, and load.txt.
The table goes to stdout and to OUTPUT_MD; what follows the notes marker in an existing
OUTPUT_MD (hand-written notes) is kept.
"""
import datetime
import json
import os
import platform
import re
import sys

NOTES_MARKER = "<!-- notes: everything below this line is kept by bench/run.sh -->"

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def native_figures(results):
    """(executable, run name) -> median real time in ms."""
    figures = {}
    for f in sorted(os.listdir(results)):
        if not f.endswith(".json"):
            continue
        exe = f[:-5]
        with open(os.path.join(results, f)) as fh:
            data = json.load(fh)
        for b in data.get("benchmarks", []):
            if b.get("aggregate_name") != "median" or b.get("error_occurred"):
                continue
            figures[(exe, b["run_name"])] = b["real_time"] * UNIT_MS[b["time_unit"]]
    return figures


def wine_figures(results):
    """key -> ms, from 'bench: key value ms' lines and the raw-audio cache's own line."""
    figures = {}
    path = os.path.join(results, "wine.txt")
    if not os.path.exists(path):
        return figures
    text = open(path, encoding="utf-8", errors="replace").read()
    for m in re.finditer(r"^bench: (\S+) ([\d.]+) ms", text, re.M):
        figures[("wine", m.group(1))] = float(m.group(2))
    m = re.search(r"plain WriteFile loop ([\d.]+) s, cache ([\d.]+) s", text)
    if m:
        figures[("wine", "audio.plain")] = float(m.group(1)) * 1e3
        figures[("wine", "audio.cache")] = float(m.group(2)) * 1e3
    return figures


FA = "hubcore_util_filearea_bench"


def fa(ragged, kind, listed):
    return (FA, f"BM_FileArea/ragged:{ragged}/kind:{kind}/list:{listed}")


def wfa(kind, picture, output):
    return ("wine", f"wine.filearea.{kind}.{picture}.{output}")


KINDS = {0: "alpha", 1: "hue", 2: "saturation", 3: "luminance"}
PICTURES = {0: "full", 1: "ragged"}


def rows():
    """(section, benchmark, ours, baseline name, baseline, goal); goal: ('ratio', x),
    ('ms', x) for this project's own time, or None."""
    out = []
    s = "FileArea on 1920 × 1080, native x86-64"
    for r in (0, 1):
        out.append((s, f"alpha kind, mask only, {PICTURES[r]} image", fa(r, 0, 0),
                    "OpenCV floodFill", (FA, f"BM_OpenCvFloodFillAlpha/ragged:{r}"),
                    ("ratio", 1.0)))
    for k in (0, 1, 2, 3):
        for r in (0, 1):
            out.append((s, f"{KINDS[k]} kind with the pixel list, {PICTURES[r]} image",
                        fa(r, k, 1), "mask only, same kind", fa(r, k, 0), ("ratio", 2.0)))
    for k in (1, 2, 3):
        for r in (0, 1):
            out.append((s, f"{KINDS[k]} kind, mask only, {PICTURES[r]} image", fa(r, k, 0),
                        "alpha kind", fa(r, 0, 0), ("ratio", 1.5) if k in (1, 2) else None))
    s = "FileArea on 1920 × 1080, hubcore.auf (32-bit) under Wine"
    for k in ("alpha", "hue", "saturation"):
        for p in ("full", "ragged"):
            out.append((s, f"{k} kind with the pixel list, {p} image", wfa(k, p, "list"),
                        "mask only, same kind", wfa(k, p, "mask"), ("ratio", 2.0)))
    for k in ("hue", "saturation"):
        for p in ("full", "ragged"):
            out.append((s, f"{k} kind, mask only, {p} image", wfa(k, p, "mask"), "alpha kind",
                        wfa("alpha", p, "mask"), None))
    out.append((s, "the full picture's list as memory alone (16.6 MB): malloc, write, free",
                ("wine", "wine.crt.list.fresh"), "writing a block kept between calls",
                ("wine", "wine.crt.list.kept"), None))
    s = "Version detection (1 MB host file, 2.5 MB exedit file), native x86-64"
    for a, what in ((1, "files of machine code"), (0, "files of random bytes")):
        out.append((s, f"both scans as the hub runs them (64 KB reads, each block scanned after "
                    f"its read), {what}", ("hubcore_bench", f"DetectBothScans/{a}/0"),
                    "one plain read", ("hubcore_bench", f"DetectPlainRead/{a}"), ("ratio", 1.25)))
    out.append((s, "the same with the SSE2 loops (a processor without AVX2), machine code",
                ("hubcore_bench", "DetectBothScans/1/1"), "one plain read",
                ("hubcore_bench", "DetectPlainRead/1"), None))
    out.append((s, "for comparison, the way the hub read before: both scans over mappings, "
                "machine code", ("hubcore_bench", "DetectBothScansMapped/1"), "one plain read",
                ("hubcore_bench", "DetectPlainRead/1"), None))
    out.append((s, "byte-at-a-time reading, files of machine code",
                ("hubcore_bench", "DetectByteByByte/1"), "one plain read",
                ("hubcore_bench", "DetectPlainRead/1"), None))
    s = ("Version detection (1 MB host file, 2.5 MB exedit file), hubcore.auf's detection "
         "(32-bit) under Wine; the files are read once first, so both sides find them in the "
         "page cache")
    read = {a: ("wine", f"wine.detect.read.{a}") for a in ("pe", "random")}
    for a, what in (("pe", "files of machine code"), ("random", "files of random bytes")):
        out.append((s, f"both scans as the plug-in runs them (64 KB reads, each block scanned "
                    f"after its ReadFile), {what}", ("wine", f"wine.detect.hub.{a}"),
                    "one plain read (ReadFile)", read[a], ("ratio", 1.25)))
    out.append((s, "the same with the SSE2 loops (a processor without AVX2), machine code",
                ("wine", "wine.detect.hubsse2.pe"), "one plain read (ReadFile)", read["pe"], None))
    out.append((s, "for comparison, the way the plug-in read before: both scans over mappings, "
                "machine code", ("wine", "wine.detect.mapped.pe"), "one plain read (ReadFile)",
                read["pe"], None))
    out.append((s, "opening and closing each file, nothing read, machine code",
                ("wine", "wine.detect.openclose.pe"), "one plain read (ReadFile)", read["pe"],
                None))
    out.append((s, "opening, mapping, unmapping and closing each file, no page read, machine code",
                ("wine", "wine.detect.maponly.pe"), "one plain read (ReadFile)", read["pe"],
                None))
    out.append((s, "the same, reading a byte of every page in between, machine code",
                ("wine", "wine.detect.maptouch.pe"), "one plain read (ReadFile)", read["pe"],
                None))
    out.append((s, "both scans alone over the files' bytes in memory, machine code",
                ("wine", "wine.detect.memory.pe"), "one plain read (ReadFile)", read["pe"], None))
    s = "Project-data registry, native x86-64 (linear: twice the blocks, twice the time)"
    for b in ("RegistrySave", "RegistryLoad", "RegistryLoadAndClaimAll"):
        out.append((s, f"{b}, 2048 blocks of 1 KB", ("hubcore_bench", f"{b}/2048"),
                    "1024 blocks", ("hubcore_bench", f"{b}/1024"), ("ratio", 2.5)))
    s = "Raw-audio cache, one hour of 48 kHz stereo, hubcore.auf under Wine"
    out.append((s, "building the cache", ("wine", "audio.cache"), "plain WriteFile loop",
                ("wine", "audio.plain"), ("ratio", 1.3)))
    s = "Other plug-ins, native x86-64"
    out.append((s, "anmshelf: catalogue of 10,000 scripts", ("anmshelf_catalogue_bench",
                "BM_BuildCatalogue"), "plain linear searches",
                ("anmshelf_catalogue_bench", "BM_BuildCataloguePlainSearches/iterations:1"), ("ms", 10.0)))
    out.append((s, "clanctl: layer rule, 100 layers, 30 nested groups", ("clanctl_bench",
                "BM_LayerRule"), "100 plain objects", ("clanctl_bench", "BM_LayerRulePlain"),
                ("ms", 0.001)))
    out.append((s, "framesnap: alpha derivation, 1920 × 1080", ("framesnap_bench",
                "BM_DeriveAlpha"), "copying the same bytes", ("framesnap_bench",
                "BM_CopyBaseline"), None))
    out.append((s, "framesnap: alpha derivation, 1920 × 1080", ("framesnap_bench",
                "BM_DeriveAlpha"), "a divide per channel", ("framesnap_bench",
                "BM_DeriveAlphaDividing"), None))
    return out


def fmt_ms(ms):
    if ms is None:
        return "missing"
    if ms >= 100:
        return f"{ms:.0f} ms"
    if ms >= 1:
        return f"{ms:.2f} ms"
    if ms >= 0.001:
        return f"{ms * 1e3:.1f} µs"
    return f"{ms * 1e6:.0f} ns"


def fmt_ratio(ratio):
    if ratio is None:
        return "—"
    return f"{ratio:.2f}×" if ratio >= 0.1 else f"{ratio:.2g}×"


def fmt_goal(goal, ours, ratio):
    if goal is None:
        return "—"
    kind, value = goal
    if kind == "ratio":
        text, got = f"≤ {value:.2f}×", ratio
    else:
        text, got = f"≤ {fmt_ms(value)}", ours
    if got is None:
        return text + " (no figure)"
    return text + (" met" if got <= value else " **missed**")


def main():
    results, out_md = sys.argv[1], sys.argv[2]
    figures = native_figures(results)
    figures.update(wine_figures(results))
    lines = []
    section = None
    met = missed = 0
    for sec, name, ours_key, base_name, base_key, goal in rows():
        if sec != section:
            section = sec
            lines += ["", f"### {sec}", "",
                      "| benchmark | this project | baseline | ratio | goal |",
                      "|---|---|---|---|---|"]
        ours, base = figures.get(ours_key), figures.get(base_key)
        ratio = ours / base if ours is not None and base else None
        g = fmt_goal(goal, ours, ratio)
        met += g.endswith(" met")
        missed += g.endswith("**missed**")
        lines.append(f"| {name} | {fmt_ms(ours)} | {base_name}: {fmt_ms(base)} | "
                     f"{fmt_ratio(ratio)} | {g} |")
    load = open(os.path.join(results, "load.txt")).read().strip().splitlines()
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
                if l.startswith("model name")), platform.processor())
    head = [
        "# Performance",
        "",
        "Written by `bench/run.sh`, which builds and runs every benchmark of the suite beside its",
        "baseline in the same run (native Google Benchmark executables at -O2 without sanitizers,",
        "repetitions interleaved at random, medians; the shipped 32-bit plug-ins under Wine in the",
        "simulated host, and the hub's version detection built from its sources as the plug-in is,",
        "cases taking turns in shuffled rounds, medians). To reproduce:",
        "",
        "```",
        "bench/run.sh                     # about five minutes; installs OpenCV for the comparison",
        "SUITE_BENCH_REPS=5 bench/run.sh  # quicker, noisier",
        "```",
        "",
        f"Run of {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC on "
        f"{os.cpu_count()} × {cpu}; {'; '.join(load)} (1, 5 and 15 minutes). The machine may",
        "be shared: compare the figures of one row with each other, not across runs.",
        "",
        f"Goals met: {met}, missed: {missed}.",
    ]
    table = "\n".join(head + lines) + "\n"
    print(table)
    notes = ""
    if os.path.exists(out_md):
        old = open(out_md, encoding="utf-8").read()
        if NOTES_MARKER in old:
            notes = old[old.index(NOTES_MARKER):]
    if not notes:
        notes = NOTES_MARKER + "\n"
    os.makedirs(os.path.dirname(os.path.abspath(out_md)), exist_ok=True)
    tmp = out_md + ".tmp"
    with open(tmp, "w", encoding="utf-8") as fh:
        fh.write(table + "\n" + notes)
    os.replace(tmp, out_md)


if __name__ == "__main__":
    main()
