#!/usr/bin/env python3
"""Compares LMMS's render with the renderer's output over the same input (raw 32-bit float
stereo files): finds where the input starts in LMMS's output, prints how close the samples come,
and checks that the side channel grows by the same amount in both, and that every sample is the
renderer's (LMMS plays a float file at its own rate as it is and scales it only by gains of
exactly 1, so the plug-in's floats reach the file unchanged; a zero's sign may differ).
Usage: lmms_compare.py IN.raw REFERENCE.raw LMMS.raw"""
import array
import math
import sys


def frames(path):
    samples = array.array("f")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    return list(zip(samples[0::2], samples[1::2]))


def side_rms(stereo):
    return math.sqrt(sum(((l - r) / 2) ** 2 for l, r in stereo) / len(stereo))


def db(ratio):
    return 20 * math.log10(ratio) if ratio > 0 else float("-inf")


source, reference, lmms = (frames(p) for p in sys.argv[1:4])
n = len(source)
failures = 0
passes = 0


def check(ok, what):
    global failures, passes
    print(("  ok: " if ok else "  FAILED: ") + what)
    failures += 0 if ok else 1
    passes += 1 if ok else 0


check(len(reference) == n, f"the renderer's output has the input's {n} frames")
# Where the clip starts in LMMS's output: its first sound, against the renderer's first.
def first_sound(stereo):
    return next((i for i, (l, r) in enumerate(stereo) if l != 0 or r != 0), len(stereo))


best = first_sound(lmms) - first_sound(reference)
check(len(lmms) >= best + n, f"LMMS's output ({len(lmms)} frames) holds the whole clip from frame {best}")
aligned = lmms[best:best + n]

same = sum(1 for a, b in zip(aligned, reference) for x, y in zip(a, b) if x == y)
largest = max(abs(x - y) for a, b in zip(aligned, reference) for x, y in zip(a, b))
print(f"  offset {best} frames; {same} of {2 * n} samples equal to the renderer's "
      f"({100.0 * same / (2 * n):.4f} %); largest difference {largest:.3g} ({db(largest) if largest else float('-inf'):.1f} dBFS)")

growth_reference = side_rms(reference) / side_rms(source)
growth_lmms = side_rms(aligned) / side_rms(source)
print(f"  side channel: input {db(side_rms(source)):.2f} dBFS; renderer +{db(growth_reference):.3f} dB, LMMS +{db(growth_lmms):.3f} dB")
check(db(growth_reference) > 1.0, "the renderer's output is wider than its input")
check(abs(db(growth_lmms) - db(growth_reference)) < 0.01, "LMMS widens as much as the renderer (within 0.01 dB)")
check(same == 2 * n, "every sample of the clip is the renderer's")

print(f"lmms: {passes} passed, {failures} failed")
sys.exit(1 if failures else 0)
