"""The sandbox table's clock: virtual seconds that pass only when someone
waits on them, optionally paced against real time so that a session can be
watched."""

import numbers
import time as _real_time


class VirtualClock:
    """A stand-in for the `time` module's `time()` and `sleep()`.

    Virtual time moves only through `sleep` and `wait_until`, so a session
    that "lasts" half an hour on the table runs in a moment. With `speed`
    set, every virtual second also takes 1/speed real seconds, which lets the
    demo show the session as it goes; with speed 0 nothing waits for real.
    """

    def __init__(self, start=None, speed=0.0):
        if speed < 0:
            raise ValueError(f"speed must be 0 or positive, got {speed!r}")
        self._now = float(_real_time.time() if start is None else start)
        self.speed = float(speed)

    def time(self):
        """Seconds since the epoch on the virtual clock, as `time.time()` gives them."""
        return self._now

    # Callers that measure intervals may prefer these names; same clock.
    monotonic = time
    perf_counter = time

    def sleep(self, seconds):
        """Lets `seconds` pass on the virtual clock (same argument rules as `time.sleep`)."""
        if not isinstance(seconds, numbers.Real):
            raise TypeError(f"'{type(seconds).__name__}' object cannot be interpreted as a number of seconds")
        seconds = float(seconds)
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        self._pace(seconds)
        self._now += seconds

    def wait_until(self, moment):
        """Waits until the virtual clock shows `moment`; at once if it already has.

        The clock is set to `moment` itself rather than advanced by a
        difference, so that schedule times compare exactly afterwards."""
        if moment > self._now:
            self._pace(moment - self._now)
            self._now = float(moment)

    def _pace(self, seconds):
        if self.speed and seconds > 0:
            _real_time.sleep(seconds / self.speed)

    def __repr__(self):
        return f"VirtualClock(now={self._now!r}, speed={self.speed!r})"
