#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into corpus/state, signal, lv2 and ladspa.

The seeds are starting points for libFuzzer and a regression set replayed by every build. Run
this again after changing the input format of a target; inputs libFuzzer found are added with
scripts/fuzz.sh --merge instead.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder, name)
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------------------------------------
# Saved states: the framework's binary XML block, "VC2!", the text length, the text and a zero.

def block(text, declared=None):
    raw = text.encode("utf-8") if isinstance(text, str) else text
    n = len(raw) if declared is None else declared
    return struct.pack("<Ii", 0x21324356, n) + raw + b"\0"


DECL = '<?xml version="1.0" encoding="UTF-8"?> '


def settings(attributes, tag="MYPLUGINSETTINGS"):
    return DECL + "<" + tag + " " + attributes + "/>"


states = {
    "saved-default": block(settings('dbEnable="1" dbMain="0.0"')),
    "saved-half": block(settings('dbEnable="1" dbMain="0.5"')),
    "saved-off-full": block(settings('dbEnable="0" dbMain="1.0"')),
    "amount-nan": block(settings('dbMain="nan"')),
    "amount-inf": block(settings('dbEnable="0" dbMain="-inf"')),
    "amount-huge": block(settings('dbMain="1e309"')),
    "amount-fine": block(settings('dbMain="0.12345678901234567890"')),
    "enable-odd": block(settings('dbEnable="0.3" dbMain="0.7"')),
    "no-declaration": block('<MYPLUGINSETTINGS dbEnable="0" dbMain="0.75"/>'),
    "other-tag": block(settings('dbEnable="0"', "OTHERSETTINGS")),
    "nested": block(DECL + '<MYPLUGINSETTINGS dbEnable="0" dbMain="0.2"><A b="&amp;&#x41;&lt;"/>'
                    '<!-- c --><![CDATA[x]]></MYPLUGINSETTINGS>'),
    "doctype": block('<!DOCTYPE MYPLUGINSETTINGS [<!ENTITY e "0.4">]><MYPLUGINSETTINGS dbMain="&e;"/>'),
    "pi-inside": block('<MYPLUGINSETTINGS dbEnable="0" dbMain="0.9"><?x?>b</MYPLUGINSETTINGS>'),
    "second-declaration": block(settings('dbMain="0.9"') + '<?xml version="1.0"?>'),
    "bad-utf8": block(b'<MYPLUGINSETTINGS dbEnable="0" dbMain="0.9"/>\xf0<'),
    "overlong-utf8": block(b'<MYPLUGINSETTINGS dbMain="0.9" x="\xc0\xaf"/>'),
    "truncated": block(settings('dbEnable="0" dbMain="0.9"')[:50]),
    "length-zero": block(settings('dbMain="0.9"'), 0),
    "length-negative": block(settings('dbMain="0.9"'), -5),
    "length-beyond": block(settings('dbEnable="0" dbMain="0.6"'), 5000),
    "zero-inside": block(b'<MYPLUGINSETTINGS dbMain="0.3"\0 dbEnable="0"/>'),
    "wrong-magic": b"XC2!" + block(settings('dbMain="0.9"'))[4:],
    "eight-bytes": block(settings('dbMain="0.9"'))[:8],
    # Found by the fuzzer: the framework's parser read past the end of the text.
    "hex-reference-at-end": block(DECL + '<MYPLUGINSETTI dbEnable="0" dbMain="0.2"><A>BA b="&amp;VC2!O&#x41', 0x95)[:-1],
    # Found by the fuzzer: the framework's number reader overflowed an int on the exponent.
    "exponent-overflow": block('<?xml vecod"?> <MYPLUGINSETTINGS dbMain="34567890123012e3093456783<!D[ACA[T9>/0"', 0x5a),
    "long-exponent": block('<?xml versioning="UTF-8"?> <MYPLUGINSETTINGS dbMain="1e2222222309"/>', 0x49),
    # Found by the fuzzer: entities defined in a document type kept the parser expanding them.
    "doctype-entities-without-end": block(
        b'<!DOCTYPE \x01(MYPLUGINSETTE MYPLUGINSETTINGS [<!ENTITY e "0&St5ctypeIcENTITY e "0&4"'
        b'\xf0\x9f\x98\x80INSETNG SdbEnable="1" dbMa4n="0.2"><A b=\x17A b=\x17&amp;&#x81;[CDAamp;'
        b'&#x81;&&amp;&#x81;&lt;"/><!-- >]><MYPLUGINSETTINGS dbMain="&e;"/>', 0x5b4f),
    "empty": b"",
}
for name, data in states.items():
    write("state", name, data)


# ---------------------------------------------------------------------------------------------
# Signal streams. First byte even: CDSP directly; odd: the processor. See SignalFuzzer.cpp.

RATE = {8000: 0, 22050: 3, 44100: 6, 48000: 7, 96000: 10, 192000: 12, 384000: 14, 768000: 16}


def rate(hz):
    return bytes([RATE[hz]])


def any_rate(fraction):
    return bytes([200]) + struct.pack("<I", int(fraction * 0xFFFFFFFF))


def u16(v):
    return struct.pack("<H", v)


def audio(v):       # kind 0: int16 / 32768
    return bytes([0]) + struct.pack("<h", v)


def special(i):     # kind 5: NaN, -NaN, inf, -inf, 0, -0, 1e-8, ...
    return bytes([5, i])


def double(v):      # kind 4: any bit pattern
    return bytes([4]) + struct.pack("<d", v)


def frame(left, right):
    return bytes([0]) + left + right


def run(n, kind=1, seed=12345, period=7):
    return bytes([4]) + u16(n - 1) + bytes([kind]) + struct.pack("<I", seed) + bytes([period])


def skip(pairs):
    return bytes([6, len(pairs) - 1]) + b"".join(l + r for l, r in pairs)


def new_block(rate_byte=None, reset=False):
    if rate_byte is None:
        return bytes([7, 0])
    return bytes([7, 230 if reset else 200]) + rate_byte


NAN, INF, NEG_INF = 0, 2, 3

write("signal", "cdsp-48k-nan-left", bytes([0]) + rate(48000) + u16(0xFFFF) + b"\1"
      + run(4000) + frame(special(NAN), audio(1000)) + run(3000, seed=7))
write("signal", "cdsp-768k-inf-right", bytes([0]) + rate(768000) + u16(0x8000) + b"\1"
      + run(8192) + run(8192, seed=3) + frame(audio(-200), special(INF)) + run(8192, seed=4) + run(8192, seed=5)
      + run(8192, seed=6))
write("signal", "cdsp-rate-change-skip-reset", bytes([0]) + rate(44100) + u16(40000) + b"\0"
      + run(2000) + skip([(special(NAN), special(INF))] * 3) + new_block(rate(22050)) + run(1500)
      + bytes([5]) + u16(65535) + new_block(rate(96000), reset=True) + run(3000, kind=2) + new_block())
write("signal", "cdsp-fractional-rate-flush-level", bytes([0]) + any_rate(0.37) + u16(65535) + b"\1"
      + run(3000, kind=0x31) + b"".join(frame(bytes([6]) + struct.pack("<h", v), special(10)) for v in (1, -9999, 10000, 30000)))
write("signal", "cdsp-huge-values", bytes([0]) + rate(8000) + u16(65535) + b"\1"
      + b"".join(frame(double(v), double(-v)) for v in (1e300, 1.7e308, 1e-320, -0.0, 5e-324))
      + run(400, kind=0x21) + frame(special(NEG_INF), special(NAN)) + run(400, kind=0x22))

# The same kinds of stream through ProcessBlock: mode bits 2 (runs), 4 (float samples) and
# 8 (outputs apart from the inputs), then the longest run less one.
write("signal", "cdsp-runs-double-nan", bytes([2, 63]) + rate(48000) + u16(0xFFFF) + b"\1"
      + run(3000) + frame(special(NAN), audio(500)) + bytes([5]) + u16(20000) + run(2000, seed=9)
      + skip([(audio(1), audio(2))] * 2) + run(1500, seed=10))
write("signal", "cdsp-runs-float-inf", bytes([6, 255]) + rate(44100) + u16(50000) + b"\1"
      + run(2000, kind=2) + frame(audio(7), special(INF)) + new_block(rate(96000)) + run(4000, seed=11))
write("signal", "cdsp-runs-double-apart", bytes([10, 0]) + rate(192000) + u16(30000) + b"\1"
      + run(7000) + frame(double(1e300), double(-1e-320)) + run(100))
write("signal", "cdsp-runs-float-apart-huge", bytes([14, 16]) + rate(8000) + u16(65535) + b"\1"
      + b"".join(frame(bytes([3]) + struct.pack("<f", v), bytes([3]) + struct.pack("<f", -v))
                 for v in (3.0e38, 1.0e37, 1.0e-40, 1.0))
      + run(400, kind=0x21))


def block_step(size_byte, extra=b"", gen=(1, 99, 5), odd=(), samples=b""):
    data = bytes([0, size_byte]) + extra
    if size_byte & 4:
        data += samples
    else:
        data += bytes([gen[0]]) + struct.pack("<I", gen[1]) + bytes([gen[2]])
    data += bytes([len(odd)]) + b"".join(bytes([w]) + u16(p) for w, p in odd)
    return data


ANNOUNCED = 0      # size byte & 3
SMALLER = 1
LARGER = 2

write("signal", "processor-stereo-blocks", bytes([1, 1]) + rate(44100) + u16(511)
      + bytes([4]) + u16(45000)
      + block_step(ANNOUNCED) + block_step(SMALLER, u16(100)) + block_step(LARGER, u16(700), odd=((0, 3), (3, 40)))
      + bytes([5, 0]) + block_step(ANNOUNCED) + bytes([5, 1]) + block_step(ANNOUNCED, odd=((1, 10),))
      + bytes([7]) + rate(96000) + u16(63) + block_step(LARGER, u16(300)) + block_step(ANNOUNCED))
write("signal", "processor-mono-and-back", bytes([1, 0]) + rate(48000) + u16(255)
      + bytes([4]) + u16(65535) + block_step(ANNOUNCED, odd=((0, 5),)) + bytes([6])
      + block_step(ANNOUNCED) + block_step(LARGER, u16(1000)) + bytes([6]) + block_step(ANNOUNCED))
write("signal", "processor-tiny-blocks", bytes([1, 1]) + rate(384000) + u16(0)
      + bytes([4]) + u16(30000) + b"".join(block_step(3 | (n << 6)) for n in (0, 1, 2, 3, 1, 0))
      + block_step(4 | ANNOUNCED, samples=audio(100) + audio(-100)))
write("signal", "processor-8192-larger", bytes([1, 1]) + rate(192000) + u16(8191)
      + bytes([4]) + u16(65535) + block_step(ANNOUNCED) + block_step(LARGER, u16(16383), odd=((2, 8000),)))


# ---------------------------------------------------------------------------------------------
# Host call sequences for the LV2 and the LADSPA binary. Each call is a byte, the instance slot
# in the high four bits and the call in the low four, then its arguments. See PortCallHost.h.

RUN, CONNECT, CONNECT_ALL, CONTROL, FILL, POKE = 0, 3, 5, 6, 7, 8
INSTANTIATE, ACTIVATE, DEACTIVATE, CLEANUP, QUERY, RESET, RUNS = 9, 10, 11, 12, 13, 14, 15

COMMON_RATES = [8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 64000,
                88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000]
LADSPA_ODD_RATES = [0, 1, 2, 34, 35, 1000, 7999, 8001, 44101, 96001, 767999, 768001, 1000000, 2000000]
LV2_ODD_RATES = ["0", "-0", "-48000", "nan", "-nan", "inf", "-inf", "denorm_min",
                 "1e-300", "0.5", "1", "34.48", "34.5", "44100.5", "47999.999", "768000.001", "1e6", "2e6"]

# Port layouts of CONNECT_ALL (low three bits) and control layouts (next two bits).
APART, IN_PLACE, CROSSED, ONE_INPUT, ONE_BUFFER, LEFT_ONLY, OUTPUTS_ONLY, NOTHING = range(8)
CONTROLS_01, CONTROLS_23, CONTROLS_SHARED, CONTROLS_NONE = range(4)
IN_LEFT, IN_RIGHT, OUT_LEFT, OUT_RIGHT, ENABLE, AMOUNT = range(6)


def call(slot, kind, *args):
    return bytes([(slot << 4) | kind]) + b"".join(args)


def rate_common(hz):
    return bytes([COMMON_RATES.index(hz)])


def rate_odd(table, value):
    k = table.index(value)
    return bytes([224 + (k - 224 % len(table)) % len(table)])


def rate_any(u32):
    return bytes([200]) + struct.pack("<I", u32)


def frames(n):      # any length up to 20,000
    return bytes([5]) + u16(n)


ZERO_FRAMES, LONGEST = bytes([0]), bytes([6])


def value_step(k):  # k x 0.0005: on a step of 0.001, or half-way between two
    return bytes([3]) + u16(k)


def value_special(i):   # 0 NaN, 1 -NaN, 2 sNaN, 3 inf, 4 -inf, 5 -0, 8 denorm, 13 0.0005, 16 below 0.9995, 17 2, 18 -1
    return bytes([4, i])


def value_bits(f):
    return bytes([5]) + struct.pack("<f", f)


def noise(seed, kind=1):
    return bytes([kind]) + struct.pack("<I", seed) + bytes([7])


def sample_special(i):  # 0 NaN, 3 inf, 4 -inf, 11 denorm, 13 FLT_MAX, 18 3e38
    return bytes([4, i])


def poke(buffer, samples):
    return call(0, POKE, bytes([buffer, len(samples) - 1]), *(u16(at) + value for at, value in samples))


class Calls:
    """Writes call sequences for one interface: instantiate takes a features byte in LV2."""

    def __init__(self, lv2):
        self.lv2 = lv2

    def instantiate(self, slot, rate, features=0x3f):
        return call(slot, INSTANTIATE, rate, bytes([features]) if self.lv2 else b"")

    def odd(self, value):
        return rate_odd(LV2_ODD_RATES if self.lv2 else LADSPA_ODD_RATES, value)


def call_seeds(c):
    seeds = {}
    # One instance, ports apart, switched on at amount 0.5, runs across the 4,096-frame steps.
    seeds["apart-48k"] = (
        c.instantiate(0, rate_common(48000)) + call(0, CONNECT_ALL, bytes([APART | CONTROLS_01 << 3, 0]))
        + call(0, CONTROL, bytes([0]), value_step(2000)) + call(0, CONTROL, bytes([1]), value_step(1000))
        + call(0, FILL, bytes([0]), noise(1)) + call(0, FILL, bytes([1]), noise(2))
        + call(0, ACTIVATE) + call(0, RUN, frames(4096)) + call(0, RUN, frames(4097)) + call(0, RUN, LONGEST)
        + call(0, DEACTIVATE) + call(0, CLEANUP))
    # In place and crossed, bad samples, the amount moving between runs of odd lengths.
    seeds["in-place-crossed-bad-samples"] = (
        c.instantiate(0, rate_common(44100)) + call(0, CONNECT_ALL, bytes([CROSSED | CONTROLS_23 << 3, 1]))
        + call(0, FILL, bytes([1]), noise(3)) + call(0, FILL, bytes([2]), noise(4, kind=2))
        + poke(1, [(5, sample_special(0)), (1500, sample_special(3))]) + poke(2, [(70, sample_special(18))])
        + call(0, CONTROL, bytes([2]), value_step(2000)) + call(0, CONTROL, bytes([3]), value_step(1))
        + call(0, ACTIVATE) + call(0, RUN, frames(63)) + call(0, CONTROL, bytes([3]), value_step(1999))
        + call(0, RUNS, bytes([3]), frames(65)) + call(0, CONNECT_ALL, bytes([IN_PLACE | CONTROLS_23 << 3, 1]))
        + call(0, RUN, frames(2000)) + call(0, RESET) + call(0, RUN, frames(1393)))
    # Runs before any activate, unconnected ports, a port connected to nothing again.
    seeds["unconnected-ports"] = (
        c.instantiate(0, rate_common(96000)) + call(0, RUN, frames(256))
        + call(0, FILL, bytes([0]), noise(5)) + call(0, CONNECT, bytes([IN_LEFT, 1]))
        + call(0, CONNECT, bytes([OUT_RIGHT, 2 | 3 << 3])) + call(0, RUN, frames(3000))
        + call(0, CONNECT, bytes([AMOUNT, 1 | 1 << 3])) + call(0, CONTROL, bytes([1]), value_step(2000))
        + call(0, RUN, frames(3000)) + call(0, CONNECT, bytes([AMOUNT, 0])) + call(0, CONTROL, bytes([1]), value_step(0))
        + call(0, RUN, frames(100)) + call(0, CONNECT_ALL, bytes([OUTPUTS_ONLY | CONTROLS_NONE << 3, 2]))
        + call(0, RUN, ZERO_FRAMES) + call(0, RUN, frames(777)) + call(0, ACTIVATE) + call(0, RUN, frames(10)))
    # Control values out of range, NaN, infinite, half-way between steps, and the switch.
    controls = c.instantiate(0, rate_common(22050)) + call(0, CONNECT_ALL, bytes([ONE_INPUT | CONTROLS_01 << 3, 3]))
    controls += call(0, FILL, bytes([3]), noise(6)) + call(0, CONTROL, bytes([0]), value_step(2000))
    for amount in (value_step(500), value_special(0), value_special(3), value_special(4), value_special(5),
                   value_special(13), value_step(3), value_special(16), value_special(17), value_bits(-1e-30)):
        controls += call(0, CONTROL, bytes([1]), amount) + call(0, RUN, frames(1200))
    for switch in (value_special(0), value_special(18), value_special(8), value_bits(0.3), value_special(5)):
        controls += call(0, CONTROL, bytes([0]), switch) + call(0, RUN, frames(700))
    seeds["control-values"] = controls
    # Three instances at once on shared buffers, one's output the next one's input.
    seeds["three-instances-chained"] = (
        c.instantiate(0, rate_common(8000)) + c.instantiate(1, rate_common(768000)) + c.instantiate(2, rate_any(12345))
        + call(0, CONNECT_ALL, bytes([APART | CONTROLS_01 << 3, 0])) + call(1, CONNECT_ALL, bytes([APART | CONTROLS_SHARED << 3, 2]))
        + call(2, CONNECT_ALL, bytes([ONE_BUFFER | CONTROLS_23 << 3, 4]))
        + call(0, FILL, bytes([0]), noise(7)) + call(0, FILL, bytes([1]), noise(8, kind=3))
        + call(0, CONTROL, bytes([0]), value_step(2000)) + call(0, CONTROL, bytes([1]), value_step(2000))
        + call(0, CONTROL, bytes([2]), value_step(2000)) + call(0, CONTROL, bytes([3]), value_step(1234))
        + call(0, ACTIVATE) + call(1, ACTIVATE)
        + call(0, RUNS, bytes([2]), frames(5000)) + call(1, RUN, frames(5000)) + call(2, RUN, frames(5000))
        + call(1, DEACTIVATE) + call(0, RUN, frames(300)) + call(1, ACTIVATE) + call(1, RUN, frames(300))
        + call(0, CLEANUP) + call(2, RUN, LONGEST) + call(1, CLEANUP))
    # Rates that give no instance, the lowest ones, and high ones.
    rates = b""
    odd = ["0", "-0", "nan", "inf", "denorm_min", "0.5", "1", "34.5", "2e6"] if c.lv2 else [0, 1, 2, 35, 2000000]
    for r in odd:
        rates += (c.instantiate(0, c.odd(r)) + call(0, CONNECT_ALL, bytes([IN_PLACE | CONTROLS_01 << 3, 0]))
                  + call(0, CONTROL, bytes([0]), value_step(2000)) + call(0, CONTROL, bytes([1]), value_step(2000))
                  + call(0, FILL, bytes([0]), noise(9)) + call(0, FILL, bytes([1]), noise(10))
                  + call(0, RUN, frames(200)) + call(0, CLEANUP))
    seeds["odd-rates"] = rates
    # Questions that need no instance, and ports the plug-in does not have.
    queries = c.instantiate(0, rate_common(48000)) + call(0, CONNECT_ALL, bytes([APART | CONTROLS_01 << 3, 0]))
    for q in range(0, 256, 17):
        queries += call(0, QUERY, bytes([q]))
    for p in range(0xf0, 0x100):
        queries += call(0, CONNECT, bytes([p, p & 1]))
    queries += call(0, FILL, bytes([0]), noise(11)) + call(0, RUN, frames(5000))
    seeds["queries-and-ports-beyond"] = queries
    if c.lv2:
        # Every set of features a host may give: none, all, a NULL list.
        features = b""
        for f in (0x00, 0x01, 0x05, 0x7f, 0xff, 0xc0):
            features += c.instantiate(1, rate_common(44100), f) + call(1, RUN, frames(64)) + call(1, CLEANUP)
        seeds["features"] = features
    return seeds


os.makedirs(os.path.join(HERE, "corpus", "lv2"), exist_ok=True)
os.makedirs(os.path.join(HERE, "corpus", "ladspa"), exist_ok=True)
for folder, lv2 in (("lv2", True), ("ladspa", False)):
    for name, data in call_seeds(Calls(lv2)).items():
        write(folder, name, data)
