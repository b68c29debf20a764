#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into corpus/state and corpus/signal.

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
