"""A progress bar on a terminal, for the command line's long inputs."""

from __future__ import annotations

import time
from typing import TextIO

# Inputs smaller than this finish before a bar would be worth reading.
THRESHOLD_BYTES = 4 * 1024 * 1024

_WIDTH = 30
_INTERVAL_SECONDS = 0.1


class Progress:
    """Bytes done out of a known total, drawn on one line of `stream`.

    Draws nothing unless the total reaches THRESHOLD_BYTES and `stream` is a
    terminal; redraws at most ten times a second and erases itself at the end.
    """

    def __init__(self, total: int, stream: TextIO) -> None:
        self._total = total
        self._stream = stream
        self._done = 0
        self._drawn_at = 0.0
        self._shown = total >= THRESHOLD_BYTES and _is_terminal(stream)

    def advance(self, count: int) -> None:
        self._done += count
        if not self._shown:
            return
        now = time.monotonic()
        if now - self._drawn_at < _INTERVAL_SECONDS and self._done < self._total:
            return
        self._drawn_at = now
        fraction = min(self._done / self._total, 1.0)
        filled = int(fraction * _WIDTH)
        self._stream.write(
            f"\r[{'#' * filled}{' ' * (_WIDTH - filled)}] {fraction:4.0%} "
            f"{self._done / 1e6:.1f}/{self._total / 1e6:.1f} MB"
        )
        self._stream.flush()

    def finish(self) -> None:
        if self._shown and self._drawn_at:
            self._stream.write("\r" + " " * (_WIDTH + 30) + "\r")
            self._stream.flush()


def _is_terminal(stream: TextIO) -> bool:
    try:
        return stream.isatty()
    except (AttributeError, ValueError):
        return False
