"""Amounts as a command line gives them: how one is read from its text, and
how the exact solve's bound on them reads. The `zedezor` command and the
sandbox's demo both read their amounts so."""

from __future__ import annotations

import argparse
import math
import re

from ._core import LARGEST_AMOUNT

# How the exact solve's bound on amounts reads in the help and the refusals.
AMOUNT_BOUND = f"2**{LARGEST_AMOUNT.bit_length() - 1} ({LARGEST_AMOUNT})"

# A number written with a decimal comma, as 1,5 or 1000,50.
DECIMAL_COMMA = re.compile(r"\d+,\d{1,2}")


def amount_argument(text):
    """A finite number as the strategy takes it: an int when written as one.
    For argparse's `type=`: anything else raises ArgumentTypeError."""
    try:
        return int(text)
    except ValueError:
        pass
    try:
        value = float(text)
    except ValueError:
        hint = f" (decimals take a point: {text.replace(',', '.')})" if DECIMAL_COMMA.fullmatch(text) else ""
        raise argparse.ArgumentTypeError(f"not a number: {text!r}{hint}") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"must be a finite number, not {text!r}")
    return value
