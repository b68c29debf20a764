#!/usr/bin/env python3
"""Turns the benchmark programs' JSON output into the summary table (Markdown) with the
ratios and the targets. Usage: summarise.py PROCESSOR_JSON ALTERNATIVE_JSON
With --first-open LOG: the first openings in fresh processes (the lines of
`TavimoreBenchmarks --first-open=SCALE` and `--empty-window=SCALE`), medians side by side."""

import json
import re
import statistics
import sys

BLOCKS = (64, 512, 4096)


def load(path):
    with open(path) as f:
        data = json.load(f)
    results = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            results.setdefault(b["run_name"], {})[b["aggregate_name"]] = b
        else:
            # A run without repetitions: its only figure is its median.
            results.setdefault(b["run_name"], {}).setdefault("median", b)
    return data.get("context", {}), results


def to_ns(entry):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]
    return entry["real_time"] * scale


class Figures:
    def __init__(self, *sources):
        self.runs = {}
        for _, runs in sources:
            for name, aggregates in runs.items():
                self.runs.setdefault(name, aggregates)

    def has(self, name):
        return name in self.runs

    def per_frame(self, name):
        """Median nanoseconds per stereo frame, and the spread (cv, percent) of the runs."""
        a = self.runs[name]
        value = a["median"]["per_frame"] * 1e9
        cv = a.get("cv", {}).get("per_frame")
        return value, (None if cv is None else cv * 100.0)

    def time_ms(self, name):
        return to_ns(self.runs[name]["median"]) / 1e6

    def counter(self, name, key):
        return self.runs[name]["median"][key]


def cell(value, cv=None, digits=2):
    text = f"{value:.{digits}f}"
    return text if cv is None else f"{text} ±{cv:.1f}%"


def main():
    proc_context, proc = load(sys.argv[1])
    alt_context, alt = load(sys.argv[2])
    f = Figures((proc_context, proc))
    g = Figures((alt_context, alt))
    reps = f.runs["BM_ProcessBlock/512"]["median"].get("repetitions", 1)
    out = []

    out.append(f"### Cost per stereo frame, ns (median of {reps} runs, ±cv)")
    out.append("")
    out.append("| Path | " + " | ".join(f"{b} frames" for b in BLOCKS) + " |")
    out.append("|---|" + "---:|" * len(BLOCKS))
    rows = [
        (f, "BM_ProcessBlock", "processBlock, float entry, amount moving (the real path)"),
        (f, "BM_HostCopy", "host's copy of the input into the block (included above)"),
        (f, "BM_CoreDoProcess", "CDSP::DoProcess, one call per frame"),
        (f, "BM_CoreBlock", "CDSP::ProcessBlock, the block method"),
        (f, "BM_Floor", "floor (same program)"),
        (g, "BM_JuceAlternative", "JUCE alternative (IIR::Filter + DelayLine)"),
        (g, "BM_CoreBlock", "CDSP::ProcessBlock (alternative's program)"),
        (g, "BM_Floor", "floor (alternative's program)"),
    ]
    for source, base, label in rows:
        if not source.has(f"{base}/{BLOCKS[0]}"):
            continue
        cells = [cell(*source.per_frame(f"{base}/{b}")) for b in BLOCKS]
        out.append(f"| {label} | " + " | ".join(cells) + " |")

    out.append("")
    out.append("### Ratios (medians)")
    out.append("")
    out.append("| Ratio | " + " | ".join(f"{b}" for b in BLOCKS) + " |")
    out.append("|---|" + "---:|" * len(BLOCKS))

    def ratio_row(label, num, den):
        cells = [f"{num(b) / den(b):.2f}" for b in BLOCKS]
        out.append(f"| {label} | " + " | ".join(cells) + " |")

    pb = lambda b: f.per_frame(f"BM_ProcessBlock/{b}")[0]
    floor = lambda b: f.per_frame(f"BM_Floor/{b}")[0]
    juce = lambda b: g.per_frame(f"BM_JuceAlternative/{b}")[0]
    ratio_row("processBlock / floor (target at most 1.25)", pb, floor)
    ratio_row("JUCE alternative / processBlock (speed-up, target at least 2)", juce, pb)
    if g.has("BM_CoreBlock/64"):
        core = lambda b: g.per_frame(f"BM_CoreBlock/{b}")[0]
        ratio_row("JUCE alternative / CDSP::ProcessBlock, same program", juce, core)
    floor_alt = lambda b: g.per_frame(f"BM_Floor/{b}")[0]
    ratio_row("floor in the two programs (should be near 1)", floor_alt, floor)

    noise_ns, noise_cv = f.per_frame("BM_AfterBurst/silence:0/manual_time")
    quiet_ns, quiet_cv = f.per_frame("BM_AfterBurst/silence:1/manual_time")
    instances = f.counter("BM_ProcessBlock/512", "instances_per_core")

    out.append("")
    out.append("### Silence after signal, instances, editor")
    out.append("")
    out.append("| Figure | Value |")
    out.append("|---|---:|")
    out.append(f"| noise after a burst, ns per frame (512) | {cell(noise_ns, noise_cv)} |")
    out.append(f"| silence after a burst, ns per frame (512) | {cell(quiet_ns, quiet_cv)} |")
    out.append(f"| silence / noise | {quiet_ns / noise_ns:.2f} |")
    out.append(f"| instances per core, 48 kHz, 512 frames (from processBlock) | {instances:.0f} |")
    paint = f.time_ms("BM_EditorPaint/scale_x10:10")
    opening = f.time_ms("BM_EditorOpen/scale_x10:10/iterations:10/manual_time")
    construction = f.counter("BM_EditorOpen/scale_x10:10/iterations:10/manual_time", "construction_ms")
    out.append(f"| editor: one full paint at 1x, ms | {paint:.3f} |")
    for scale in ("15", "20"):
        name = f"BM_EditorPaint/scale_x10:{scale}"
        if f.has(name):
            out.append(f"| editor: one full paint at {int(scale) / 10:g}x, ms | {f.time_ms(name):.3f} |")
    out.append(f"| editor: open (construction + first paint, pictures decoded), ms | {opening:.1f} |")
    out.append(f"| editor: construction alone (image cache emptied first), ms | {construction:.3f} |")
    out.append("| editor: decoded pictures held after opening at 1x, MB | "
               f"{f.counter('BM_EditorOpen/scale_x10:10/iterations:10/manual_time', 'pictures_MB'):.2f} |")
    name2x = "BM_EditorOpen/scale_x10:20/iterations:10/manual_time"
    if f.has(name2x):
        out.append(f"| editor: open at 2x, ms | {f.time_ms(name2x):.1f} |")
        out.append(f"| editor: decoded pictures held after opening at 2x, MB | {f.counter(name2x, 'pictures_MB'):.2f} |")
    for key, label in (("first_editor_open_ms", "editor: first open in a fresh process, ms"),
                       ("first_editor_construction_ms", "editor: first construction in a fresh process, ms")):
        if key in proc_context:
            out.append(f"| {label} | {float(proc_context[key]):.1f} |")
    for picture in ("background", "background_2x", "lamp", "lamp_2x"):
        for name in (f"BM_DecodePicture/{picture}", f"BM_DecodeCommittedPicture/{picture}"):
            if f.has(name):
                out.append(f"| editor: decoding {picture}.png alone, ms | {f.time_ms(name):.2f} |")
        name = f"BM_UnpackPicture/{picture}"
        if f.has(name):
            out.append(f"| editor: unpacking the embedded {picture} alone, ms | {f.time_ms(name):.2f} |")
    for density in ("1x", "2x"):
        name = f"BM_DecodeKnobFrame/{density}"
        if f.has(name):
            out.append(f"| editor: decoding one knob frame at {density}, ms | {f.time_ms(name):.2f} |")
    if "embedded_pictures_MB" in proc_context:
        out.append(f"| pictures embedded in the plug-in, MB | {float(proc_context['embedded_pictures_MB']):.2f} |")
    out.append(f"| processor construction, µs | {f.time_ms('BM_ProcessorConstruction/manual_time') * 1e3:.2f} |")
    out.append(f"| prepareToPlay (48 kHz, 512), µs | {f.time_ms('BM_PrepareToPlay/512') * 1e3:.2f} |")

    checks = [
        ("processBlock at most 1.25 x the floor", all(pb(b) <= 1.25 * floor(b) for b in BLOCKS)),
        ("processBlock at least 2 x faster than the JUCE alternative", all(juce(b) >= 2.0 * pb(b) for b in BLOCKS)),
        ("silence costs the same as signal (within 10 %)", abs(quiet_ns / noise_ns - 1.0) <= 0.10),
        ("full editor repaint under 2 ms", paint < 2.0),
        # The first opening is judged by the medians of fresh processes (--first-open), not by
        # the one sample taken at this program's start, while the machine is still warming up.
        ("opening the editor again at 1x at most 50 ms", opening <= 50.0),
        ("decoded pictures of the open editor at most 20 MB at 1x",
         f.counter("BM_EditorOpen/scale_x10:10/iterations:10/manual_time", "pictures_MB") <= 20.0),
    ]
    if f.has(name2x):
        checks.append(("decoded pictures of the open editor at most 40 MB at 2x", f.counter(name2x, "pictures_MB") <= 40.0))
    out.append("")
    out.append("### Targets")
    out.append("")
    for label, ok in checks:
        out.append(f"- {'met' if ok else 'NOT met'}: {label}")

    print("\n".join(out))


FIRST_OPEN_GOAL_MS = 50.0


def first_open(log_path):
    """Medians of the editor's first openings and of the empty window's, per scale."""
    editor, empty = {}, {}
    with open(log_path) as f:
        for line in f:
            m = re.match(r"first open at scale ([0-9.]+): ([0-9.]+) ms \(editor construction ([0-9.]+) ms\)", line)
            if m:
                editor.setdefault(float(m.group(1)), []).append((float(m.group(2)), float(m.group(3))))
                continue
            m = re.match(r"empty window at scale ([0-9.]+): ([0-9.]+) ms", line)
            if m:
                empty.setdefault(float(m.group(1)), []).append(float(m.group(2)))
    out = ["### First opening in a fresh process, ms (medians)", "",
           "| Scale | runs | editor: open | editor: construction | empty window (floor) | editor - floor | goal |",
           "|---|---:|---:|---:|---:|---:|---|"]
    met = True
    for scale in sorted(editor):
        opens = [o for o, _ in editor[scale]]
        built = [c for _, c in editor[scale]]
        floor = statistics.median(empty[scale]) if scale in empty else float("nan")
        median = statistics.median(opens)
        ok = median <= FIRST_OPEN_GOAL_MS
        met = met and ok
        out.append(f"| {scale:g}x | {len(opens)} | {median:.1f} (min {min(opens):.1f}, max {max(opens):.1f}) "
                   f"| {statistics.median(built):.1f} | {floor:.1f} | {median - floor:.1f} "
                   f"| {'met' if ok else 'NOT met'}: at most {FIRST_OPEN_GOAL_MS:g} |")
    print("\n".join(out))
    return met


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--first-open":
        first_open(sys.argv[2])
    else:
        main()
