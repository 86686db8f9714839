"""The sandbox host's odds tables: what each kind of bet pays on a European
wheel and how likely it is to win. The strategy only imports this module."""

from sandbox.table import PAYOUTS, POCKETS

NUMBERS_COVERED = {
    "straight": 1, "split": 2, "street": 3, "corner": 4, "six line": 6,
    "dozen": 12, "column": 12, "even money": 18,
}


def chance(kind):
    """The chance that a bet of this kind wins on one spin."""
    return NUMBERS_COVERED[kind] / POCKETS


def expected_return(kind):
    """What one unit staked on this kind of bet brings back on average."""
    return chance(kind) * (PAYOUTS[kind] + 1)
