#!/usr/bin/env python3
"""Writes the VST3 call-sequence target's seed inputs into corpus/vst3.

Each seed is a list of host calls in the target's encoding (Vst3CallFuzzer.cpp): a call byte,
then its arguments. Run this again after changing that encoding; inputs libFuzzer found are
added with scripts/fuzz.sh --merge instead.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

RATES = [8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000,
         88200, 96000, 176400, 192000, 352800, 384000, 768000, 37800]
BLOCKS = [1, 2, 3, 16, 31, 64, 100, 128, 256, 441, 512, 1024, 2048, 4096, 4097, 8192]


def u16(v):
    return struct.pack("<H", v)


def setup(rate, block, offline=False, double=False):
    choice = (1 if offline else 0) | (0x0e if double else 0)
    return bytes([0, choice, RATES.index(rate), BLOCKS.index(block)])


def arrangement(inp, out, none=False):
    kinds = {"stereo": 0, "mono": 1, "5.1": 2}
    return bytes([1, kinds[inp] | (kinds[out] << 2) | (0x10 if none else 0)])


def bus(output, on):
    return bytes([8, (1 if output else 0) | (2 if on else 0)])


ACTIVE = bytes([2])
PROCESSING = bytes([3])


def changes(enable=None, amount=None, bypass=None, offset=0):
    """Parameter changes, one point each; values as the target's kind byte (0..199 = v / 199)."""
    which = 0
    body = b""
    for bit, value in enumerate((enable, amount, bypass)):
        if value is None:
            continue
        which |= 1 << bit
        body += bytes([0]) + u16(offset) + bytes([round(value * 199)])  # one point
    return bytes([which]) + body


def process(frames, in_place=False, params=changes(), seed=0x1234567, loud=True, specials=()):
    body = bytes([4]) + u16(frames) + bytes([1 if in_place else 0]) + params
    body += struct.pack("<Q", seed) + (bytes([201]) if loud else bytes([1, 3]))
    body += bytes([len(specials)])
    for channel, at, which in specials:
        body += bytes([channel]) + u16(at) + bytes([which])
    return body


def flush(params):
    return bytes([6]) + params


def state(damage=None):
    if damage is None:
        return bytes([7, 4]) + changes(amount=1.0, enable=1.0)
    kind, *args = damage
    return bytes([7, 3, kind]) + bytes(args)


seeds = {
    "stereo-48k": setup(48000, 512) + ACTIVE + PROCESSING
                  + process(512, params=changes(amount=0.5))
                  + process(300, in_place=True) + process(512, params=changes(enable=0.0))
                  + process(512, params=changes(enable=1.0, amount=1.0)) + process(512, seed=99) + process(512, seed=7),
    "mono-then-stereo": setup(44100, 256) + arrangement("mono", "mono") + ACTIVE + PROCESSING
                        + process(256, params=changes(amount=0.7)) + ACTIVE
                        + arrangement("stereo", "stereo") + ACTIVE + PROCESSING + process(200)
                        + process(256) + process(256, seed=5) + process(256, seed=6) + process(256, seed=8)
                        + process(256, seed=9, in_place=True),
    "refused-arrangements": setup(96000, 64) + arrangement("stereo", "mono") + arrangement("mono", "5.1")
                            + arrangement("stereo", "stereo", none=True) + setup(96000, 64, double=True)
                            + ACTIVE + PROCESSING + process(64, params=changes(amount=0.3))
                            + b"".join(process(64, seed=s) for s in range(60)),
    "bypass-and-flush": setup(8000, 4097) + ACTIVE + flush(changes(amount=0.9, bypass=1.0))
                        + PROCESSING + process(4097) + flush(changes(bypass=0.0)) + process(1000),
    "state-recall": setup(192000, 1024) + ACTIVE + PROCESSING + process(1024, params=changes(amount=0.25))
                    + state() + process(1024) + state((1, 0x40, 0x01)) + process(333)
                    + b"".join(process(1024, seed=s) for s in range(6)),
    "specials": setup(768000, 8192) + ACTIVE + PROCESSING
                + process(8192, params=changes(amount=1.0), specials=((0, 10, 0), (1, 20, 1), (0, 30, 3))),
    "buses-off": setup(48000, 256) + bus(False, False) + ACTIVE + PROCESSING + process(256, params=changes(amount=0.6))
                 + ACTIVE + bus(False, True) + bus(True, False) + ACTIVE + PROCESSING + process(256)
                 + ACTIVE + bus(True, True) + ACTIVE + PROCESSING + process(256)
                 + b"".join(process(256, seed=s) for s in range(6)),
    "reactivate-new-rate": setup(44100, 128) + ACTIVE + PROCESSING + process(128, params=changes(amount=0.5))
                           + ACTIVE + setup(88200, 2048) + ACTIVE + PROCESSING + process(2048) + process(2048, seed=3),
}

folder = os.path.join(HERE, "corpus", "vst3")
os.makedirs(folder, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
