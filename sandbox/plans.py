"""Money in chips: how the sandbox host makes a street's stake from the
table's chips, and the two kinds of placement plan it hands to a strategy.

Amounts are handled in whole cents so that adding chips never drifts."""

from functools import lru_cache
from math import gcd

OLD_WAY = "Old way"


def to_cents(amount):
    """`amount` (any real number) in whole cents; ValueError for fractions of a cent."""
    try:
        scaled = float(amount) * 100
    except (TypeError, ValueError):
        raise TypeError(f"an amount must be a number, got {amount!r}") from None
    cents = round(scaled)
    if abs(scaled - cents) > 1e-6:
        raise ValueError(f"{amount!r} is not a whole number of cents")
    return cents


class ChipSet:
    """The chips of one table: their values as the table shows them and in cents."""

    def __init__(self, values):
        values = sorted(values, key=to_cents)
        if not values:
            raise ValueError("a table needs at least one chip")
        self.values = tuple(values)
        self.cents = tuple(to_cents(v) for v in values)
        if self.cents[0] <= 0 or len(set(self.cents)) != len(self.cents):
            raise ValueError(f"chip values must be positive and distinct: {values!r}")
        self._by_cents = dict(zip(self.cents, self.values))
        self._unit = 0
        for c in self.cents:
            self._unit = gcd(self._unit, c)

    def value_of(self, cents):
        return self._by_cents[cents]

    def chip_cents(self, chip):
        """The chip's value in cents; ValueError when the table has no such chip."""
        try:
            cents = to_cents(chip)
        except (TypeError, ValueError):
            cents = None
        if cents not in self._by_cents:
            raise ValueError(f"the table has no chip of {chip!r} (chips: {', '.join(map(str, self.values))})")
        return cents

    def fewest_chips(self, cents):
        """The fewest chips that add up to `cents`, as [(chip cents, count)] from the
        largest chip down; None when the chips cannot make the amount."""
        if cents == 0:
            return []
        if cents < 0 or cents % self._unit:
            return None
        return _fewest(self.cents, self._unit, cents // self._unit)


@lru_cache(maxsize=4096)
def _fewest(chips, unit, amount):
    # Coin-change by dynamic programming, in multiples of the chips' common
    # unit: exact for any chip set, not only for those where greedy works.
    steps = [c // unit for c in chips]
    best = [0] + [None] * amount
    last = [0] * (amount + 1)
    for a in range(1, amount + 1):
        for step in steps:
            if step <= a and best[a - step] is not None and (best[a] is None or best[a - step] + 1 < best[a]):
                best[a] = best[a - step] + 1
                last[a] = step
    if best[amount] is None:
        return None
    counts = {}
    a = amount
    while a:
        counts[last[a] * unit] = counts.get(last[a] * unit, 0) + 1
        a -= last[a]
    return sorted(counts.items(), reverse=True)


def chip_count(combination):
    return sum(count for _, count in combination)


def combination(chips, per_street_cents):
    """chip value -> chips per street, largest chip first (the "Old way" plan)."""
    made = chips.fewest_chips(per_street_cents)
    if made is None:
        raise ValueError(f"{per_street_cents / 100:.2f} per street cannot be made from the chips "
                         f"{', '.join(map(str, chips.values))}")
    return {chips.value_of(c): n for c, n in made}


def placement(chips, per_street_cents, streets=6, max_doubles=20):
    """The plan for one bet of `per_street_cents` on each of `streets` streets.

    The host prefers chip-and-double when it needs fewer clicks: put the chips
    of q on every street, press the doubling control k times (which doubles
    everything on the layout), then put the chips of r, so that q * 2**k + r is
    the stake. Returns OLD_WAY when plain chips are as quick, or the pair
    (bets, doubles): one chip value per step (0 for a step that only doubles)
    and the presses of the doubling control at that step.
    """
    plain = chips.fewest_chips(per_street_cents)
    if plain is None:
        raise ValueError(f"{per_street_cents / 100:.2f} per street cannot be made from the chips "
                         f"{', '.join(map(str, chips.values))}")
    best_clicks, best = streets * chip_count(plain), None
    for k in range(1, max_doubles + 1):
        q, r = per_street_cents >> k, per_street_cents - ((per_street_cents >> k) << k)
        if q == 0:
            break
        q_chips, r_chips = chips.fewest_chips(q), chips.fewest_chips(r)
        if q_chips is None or r_chips is None:
            continue
        clicks = streets * (chip_count(q_chips) + chip_count(r_chips)) + k
        if clicks < best_clicks:
            best_clicks, best = clicks, (q_chips, k, r_chips)
    if best is None:
        return OLD_WAY
    q_chips, k, r_chips = best
    bets, doubles = [], []
    for c, n in q_chips:
        bets += [chips.value_of(c)] * n
        doubles += [0] * n
    bets.append(0)
    doubles.append(k)
    for c, n in r_chips:
        bets += [chips.value_of(c)] * n
        doubles += [0] * n
    return bets, doubles
