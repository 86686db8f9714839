"""Whole cents worked out independently of the engine, for the tests' oracles."""

import math


def least_cents_reaching(target):
    """The fewest whole cents whose amount (cents / 100, as a double) is at least `target`."""
    k = math.floor(target * 100)
    while k / 100 >= target:
        k -= 1
    while k / 100 < target:
        k += 1
    return k
