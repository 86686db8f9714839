"""Money in chips: how the sandbox host makes a street's stake from the
table's chips, and the two kinds of placement plan it hands to a strategy.

Amounts are handled in whole cents so that adding chips never drifts."""

from math import gcd

OLD_WAY = "Old way"


def to_cents(amount):
    """`amount` (any real number) in whole cents; ValueError for fractions of a cent."""
    try:
        if isinstance(amount, (str, bytes)):
            raise TypeError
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
        # Coin change by dynamic programming, in multiples of the chips' common
        # unit (exact for any chip set, not only those where greedy works):
        # _fewest[a] chips make a units, the last of them _last[a] units.
        self._steps = [c // self._unit for c in self.cents]
        self._fewest, self._last = [0], [0]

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
        if cents < 0 or cents % self._unit:
            return None
        amount = cents // self._unit
        self._extend(amount)
        if self._fewest[amount] is None:
            return None
        counts = {}
        while amount:
            step = self._last[amount]
            counts[step * self._unit] = counts.get(step * self._unit, 0) + 1
            amount -= step
        return sorted(counts.items(), reverse=True)

    def _extend(self, amount):
        fewest, last = self._fewest, self._last
        for a in range(len(fewest), amount + 1):
            best, best_step = None, 0
            for step in self._steps:
                if step <= a and fewest[a - step] is not None and (best is None or fewest[a - step] + 1 < best):
                    best, best_step = fewest[a - step] + 1, step
            fewest.append(best)
            last.append(best_step)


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

    The host prefers chip-and-double when it needs fewer clicks: one chip on
    every street, the doubling control pressed k times (which doubles all
    that lies on the layout), then the chips that make up the rest. Returns
    OLD_WAY when plain chips are as quick, or the pair (bets, doubles): one
    chip value per step (0 for the step that only doubles) and the presses
    of the doubling control at that step.
    """
    plain = chips.fewest_chips(per_street_cents)
    if plain is None:
        raise ValueError(f"{per_street_cents / 100:.2f} per street cannot be made from the chips "
                         f"{', '.join(map(str, chips.values))}")
    best_clicks, best = streets * chip_count(plain), None
    for chip in chips.cents:
        for k in range(1, max_doubles + 1):
            rest = per_street_cents - (chip << k)
            if rest < 0:
                break
            rest_chips = chips.fewest_chips(rest)
            if rest_chips is None:
                continue
            clicks = streets * (1 + chip_count(rest_chips)) + k
            if clicks < best_clicks:
                best_clicks, best = clicks, (chip, k, rest_chips)
    if best is None:
        return OLD_WAY
    chip, k, rest_chips = best
    bets, doubles = [chips.value_of(chip), 0], [0, k]
    for c, n in rest_chips:
        bets += [chips.value_of(c)] * n
        doubles += [0] * n
    return bets, doubles
