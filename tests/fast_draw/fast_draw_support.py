"""The per-spin path that the fast-draw tests compare with."""

import contextlib
import random
import types


@contextlib.contextmanager
def per_spin(tz, randint=None):
    """The module's `random` rebound to a stand-in whose randint is the
    standard one (or `randint`): the same stream, drawn by calling it at
    every spin."""
    missing = object()
    saved = vars(tz).get("random", missing)
    tz.random = types.SimpleNamespace(randint=randint or random.randint)
    try:
        yield
    finally:
        if saved is missing:
            del tz.random
        else:
            tz.random = saved
