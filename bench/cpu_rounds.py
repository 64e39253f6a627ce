"""CPU-time comparison of two calls: interleaved A B B A rounds of batches
timed with the calling thread's CPU clock (`time.thread_time_ns`)."""

from __future__ import annotations

import statistics
import time


def per_call(fn, arg, batch):
    start = time.thread_time_ns()
    for _ in range(batch):
        fn(arg)
    return (time.thread_time_ns() - start) / batch


def calibrate(fn, arg, batch_ms):
    batch = 10
    while per_call(fn, arg, batch) * batch < batch_ms * 1e6 and batch < 1 << 22:
        batch *= 2
    return batch


def interleaved(a, b, rounds, batch_ms):
    """The ns per call of a and of b in every round, and each round's ratio b / a."""
    (fa, xa), (fb, xb) = a, b
    na, nb = calibrate(fa, xa, batch_ms), calibrate(fb, xb, batch_ms)
    ta, tb, ratios = [], [], []
    for _ in range(rounds):
        a1 = per_call(fa, xa, na)
        b1 = per_call(fb, xb, nb)
        b2 = per_call(fb, xb, nb)
        a2 = per_call(fa, xa, na)
        ta += [a1, a2]
        tb += [b1, b2]
        ratios.append((b1 + b2) / (a1 + a2))
    return ta, tb, ratios


def compare(a, b, rounds, batch_ms):
    """Median ns per call of a and of b, and the median ratio b / a."""
    ta, tb, ratios = interleaved(a, b, rounds, batch_ms)
    return statistics.median(ta), statistics.median(tb), statistics.median(ratios)
