"""Reads and writes the WAV files the Ardour session test uses, with the standard library only.

Writes 32-bit float WAV. Reads PCM (16/24/32-bit) and 32/64-bit float WAV, plain or extensible
(with any extra chunks, such as the broadcast-wave one), which covers what the test reads.
"""

import array
import struct
import sys

WAVE_FORMAT_PCM = 1
WAVE_FORMAT_IEEE_FLOAT = 3
WAVE_FORMAT_EXTENSIBLE = 0xFFFE


class WavError(Exception):
    pass


def write_float32(path, rate, channels):
    """Writes channels (lists of equal length, values already float32-representable) interleaved."""
    n_ch = len(channels)
    frames = len(channels[0])
    if any(len(c) != frames for c in channels):
        raise WavError("channels differ in length")
    data = array.array("f", [0.0]) * (frames * n_ch)
    for c, samples in enumerate(channels):
        data[c::n_ch] = array.array("f", samples)
    if sys.byteorder != "little":
        data.byteswap()
    payload = data.tobytes()
    fmt = struct.pack("<HHIIHHH", WAVE_FORMAT_IEEE_FLOAT, n_ch, rate, rate * n_ch * 4, n_ch * 4, 32, 0)
    fact = struct.pack("<I", frames)
    body = (b"WAVE"
            + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"fact" + struct.pack("<I", len(fact)) + fact
            + b"data" + struct.pack("<I", len(payload)) + payload)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def read(path):
    """Returns (rate, channels, description) with channels as lists of Python floats."""
    with open(path, "rb") as f:
        blob = f.read()
    if len(blob) < 12 or blob[0:4] not in (b"RIFF", b"RF64") or blob[8:12] != b"WAVE":
        raise WavError(f"{path}: not a RIFF/WAVE file")
    pos = 12
    fmt = None
    data = None
    ds64_data_size = None
    while pos + 8 <= len(blob):
        cid = blob[pos:pos + 4]
        size = struct.unpack_from("<I", blob, pos + 4)[0]
        start = pos + 8
        if cid == b"ds64":
            ds64_data_size = struct.unpack_from("<Q", blob, start + 8)[0]
        elif cid == b"fmt ":
            fmt = blob[start:start + size]
        elif cid == b"data":
            if size == 0xFFFFFFFF and ds64_data_size is not None:
                size = ds64_data_size
            data = blob[start:start + size]
        pos = start + size + (size & 1)
    if fmt is None or data is None:
        raise WavError(f"{path}: no fmt or data chunk")
    tag, n_ch, rate, _, block_align, bits = struct.unpack_from("<HHIIHH", fmt, 0)
    if tag == WAVE_FORMAT_EXTENSIBLE and len(fmt) >= 26:
        tag = struct.unpack_from("<H", fmt, 24)[0]
    if n_ch < 1 or block_align != n_ch * (bits // 8):
        raise WavError(f"{path}: unexpected layout ({n_ch} channels, {bits} bits, block {block_align})")
    frames = len(data) // block_align
    data = data[:frames * block_align]
    if tag == WAVE_FORMAT_IEEE_FLOAT and bits in (32, 64):
        samples = array.array("f" if bits == 32 else "d", data)
        if sys.byteorder != "little":
            samples.byteswap()
        samples = samples.tolist()
    elif tag == WAVE_FORMAT_PCM and bits in (16, 32):
        samples = array.array("h" if bits == 16 else "i", data)
        if sys.byteorder != "little":
            samples.byteswap()
        scale = float(1 << (bits - 1))
        samples = [v / scale for v in samples]
    elif tag == WAVE_FORMAT_PCM and bits == 24:
        samples = [int.from_bytes(data[i:i + 3], "little", signed=True) / 8388608.0
                   for i in range(0, len(data), 3)]
    else:
        raise WavError(f"{path}: unsupported sample format (tag {tag}, {bits} bits)")
    channels = [samples[c::n_ch] for c in range(n_ch)]
    kind = "float" if tag == WAVE_FORMAT_IEEE_FLOAT else "PCM"
    return rate, channels, f"{n_ch} ch, {rate} Hz, {bits}-bit {kind}, {frames} frames"
