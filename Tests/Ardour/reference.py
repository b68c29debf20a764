"""A plain re-statement of Tavimore's arithmetic, in double precision, for checking renders.

Per channel: values below 1e-8 in magnitude are flushed to zero; an RBJ high-pass at 128 Hz,
Q 0.8, is evaluated term by term left to right; its output (flushed) runs through a
trunc(0.029 x rate)-frame delay and is mixed back: added on the left, subtracted on the right,
scaled by 0.75 x amount; the sum is flushed and rounded to float32. Python floats are IEEE
doubles evaluated in source order, so the result is bit-exact, not approximate.
"""

import array
import math

FLUSH = 1.0e-8


def flush(v):
    return 0.0 if -FLUSH < v < FLUSH else v


def float32(v):
    return array.array("f", [v])[0]


def coefficients(rate):
    w = 256.0 * math.pi / rate
    c = math.cos(w)
    s = math.sin(w)
    alpha = s / 1.6
    a0 = 1.0 + alpha
    b0 = 0.5 * (c + 1.0) / a0
    b1 = -(c + 1.0) / a0
    b2 = b0
    a1 = -2.0 * c / a0
    a2 = (1.0 - alpha) / a0
    return b0, b1, b2, a1, a2


def delay_length(rate):
    return max(1, math.trunc(0.029 * rate))


def delayed_highpass(x, rate):
    """The wet signal before scaling: the flushed input high-passed and delayed, per frame."""
    b0, b1, b2, a1, a2 = coefficients(rate)
    x1 = x2 = y1 = y2 = 0.0
    y = []
    append = y.append
    for v in x:
        v = flush(v)
        acc = (((b0 * v + b1 * x1) + b2 * x2) - a1 * y1) - a2 * y2
        out = flush(acc)
        x2, x1 = x1, v
        y2, y1 = y1, out
        append(out)
    length = delay_length(rate)
    return ([0.0] * length + y)[:len(x)]


class Model:
    """Holds one stereo input and its wet signals; renders it for any amount per frame."""

    def __init__(self, left, right, rate):
        self.left = left
        self.right = right
        self.wet_left = delayed_highpass(left, rate)
        self.wet_right = delayed_highpass(right, rate)

    def render(self, amount_at):
        """amount_at(frame) -> the amount in force at that frame (the float32 value the plug-in holds)."""
        out_l = []
        out_r = []
        for n, (xl, xr, dl, dr) in enumerate(zip(self.left, self.right, self.wet_left, self.wet_right)):
            a = amount_at(n)
            out_l.append(flush(flush(xl) + (a * dl) * 0.75))
            out_r.append(flush(flush(xr) - (a * dr) * 0.75))
        return [array.array("f", out_l).tolist(), array.array("f", out_r).tolist()]


def plugin_amount(normalised):
    """The amount the plug-in holds for a normalised HPF value a host sends.

    The parameter keeps a float in 0..1 snapped to steps of 0.001, computed in float:
    0.001f x floor(v / 0.001f + 0.5f). So 0.75 becomes 0.75000006 (750 x 0.001f rounds up),
    while 0.25, 0.5 and 1 stay exact.
    """
    step = float32(0.001)
    v = float32(min(max(normalised, 0.0), 1.0))
    k = math.floor(float32(float32(v / step) + 0.5))
    v = float32(step * k)
    return 0.0 if v <= 0.0 else (1.0 if v >= 1.0 else v)
