"""A simulated European roulette table: a seeded wheel, betting windows on
the table's own clock, the results board, chips and limits, and a layout
that takes the clicks and pays the streets.

Time on the table is a repeating cycle: a betting window of `window`
seconds, then `spinning` seconds in which the ball runs and bets are
closed; the result is posted when the next window opens. Operations that a
real host would have to wait for (the next window, the end of the current
one) wait on the session clock, which makes the wait instant unless the
clock is paced."""

import operator
import random
from dataclasses import dataclass, field

from sandbox import plans
from sandbox.plans import to_cents

STREETS = {s: (3 * s - 2, 3 * s - 1, 3 * s) for s in range(1, 13)}
STREET_OF = {n: (n + 2) // 3 for n in range(1, 37)}
# Payout ratios of a European table ("11 to 1" on a street: the stake comes
# back with eleven times its value).
PAYOUTS = {
    "straight": 35, "split": 17, "street": 11, "corner": 8, "six line": 5,
    "dozen": 2, "column": 2, "even money": 1,
}
POCKETS = 37

DEFAULT_CHIPS = (0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500)
DEFAULT_BASE_UNITS = (0.1, 0.2, 0.5, 1, 2, 5)
# minimum bet, most on one number, most on one street, most on the layout
DEFAULT_LIMITS = (0.1, 100, 500, 5000)
LIGHT_CHECK_SECONDS = 0.5  # what one look at the table page costs


class TableError(Exception):
    """A request that a real table would refuse: a click while bets are closed,
    a chip the table does not have, a stake over the limit, and so on."""


class BetMismatch(TableError):
    """At the close of a window, the layout does not hold the stake that the
    placement plan was asked for on each of six streets."""


@dataclass(frozen=True)
class Spin:
    """One spin of the wheel, as the table settled it."""

    index: int            # 1 for the table's first spin after it opened
    number: int
    stake: float          # everything that lay on the layout
    payout: float         # what came back (a winning street pays 12 times its stake)
    balance: float        # the player's balance after the payout
    streets: dict = field(default_factory=dict)  # street -> stake on it
    bet: int | None = None  # 1, 2, ... for the spins the player had chips on


def _money(cents):
    return cents / 100


class Table:
    def __init__(self, clock, *, casino, name, currency="EUR", version="sandbox-1", bankroll=0,
                 seed=None, chips=DEFAULT_CHIPS, base_units=DEFAULT_BASE_UNITS, limits=DEFAULT_LIMITS,
                 window=18.0, spinning=27.0, history=30, light_for=0.0, numbers=(), journal=None):
        """`numbers`: results the wheel gives first, in order (the board's
        `history` results, oldest first, then the spins); the seeded wheel
        takes over when they run out. `journal`: a sandbox.journal.Journal
        that gets every spin as it is settled."""
        if window <= 0 or spinning <= 0:
            raise ValueError("the betting window and the spin need positive durations")
        if len(limits) != 4:
            raise ValueError("limits are (minimum bet, number, street, layout)")
        self.clock = clock
        self.casino, self.name, self.currency, self.version = casino, name, currency, version
        self.chips = plans.ChipSet(chips)
        self.base_units = tuple(base_units)
        self.limits = tuple(limits)
        self._table_limit = to_cents(self.table_limit)
        self._layout_limit = to_cents(limits[3])
        self.window, self.spinning = float(window), float(spinning)
        self.cycle = self.window + self.spinning
        self.seed = seed
        self.balance_cents = to_cents(bankroll)
        self.bankroll = bankroll

        self._rng = random.Random(seed)
        self._scripted = iter(numbers)
        self._results = [self._draw() for _ in range(history)]
        # A player arrives at some point of the cycle, not at its start.
        self._base = clock.time() - self._rng.uniform(0, self.cycle)
        self._window_index = 0      # the window open now, or the spin running after it
        self._closed = False
        self._layout = {}           # street -> cents
        self._selected = None       # cents of the selected chip
        self._asked = None          # per-street cents the plan was asked for in this window
        self.spins = []             # every Spin since the table opened
        self.bets = []              # the spins the player had chips on
        self.listeners = []         # called with each Spin as it is settled
        self.journal = journal
        self.light_until = clock.time() + light_for
        self.muted = False
        self._catch_up()

    # -- the schedule ----------------------------------------------------

    def _opens_at(self, index):
        return self._base + index * self.cycle

    def _closes_at(self, index):
        return self._opens_at(index) + self.window

    def _catch_up(self):
        """Plays every close and spin that the clock has passed since the last look."""
        now = self.clock.time()
        while True:
            if not self._closed:
                if now < self._closes_at(self._window_index):
                    return
                self._close_bets()
                self._closed = True
            if now < self._opens_at(self._window_index + 1):
                return
            self._spin()
            self._window_index += 1
            self._closed = False

    @property
    def open(self):
        self._catch_up()
        return not self._closed

    @property
    def spin_number(self):
        """The table's number of the spin that the current or last window bets on."""
        return len(self.spins) + 1

    @property
    def table_limit(self):
        """The most one street may carry: item 2 of max_bets."""
        return self.limits[2]

    @property
    def layout(self):
        """What lies on the layout now: street -> amount, of a bet not settled yet."""
        return {street: _money(c) for street, c in sorted(self._layout.items()) if c}

    def _this_bet(self):
        """The bet being placed, in the player's count and the table's."""
        return f"bet {len(self.bets) + 1} (table spin {self.spin_number})"

    def _close_bets(self):
        placed = {street: c for street, c in sorted(self._layout.items()) if c}
        asked = self._asked
        if asked is None:
            if placed:
                raise BetMismatch(f"{self._this_bet()}: chips on the layout ({self._describe(placed)}) "
                                  f"but no placement plan was asked for")
            return
        if asked == 0 and not placed:
            return
        if len(placed) != 6 or any(c != asked for c in placed.values()):
            raise BetMismatch(f"{self._this_bet()}: the plan was for {_money(asked):.2f} on each of six "
                              f"streets, but the layout holds {self._describe(placed) or 'nothing'}")

    @staticmethod
    def _describe(placed):
        return ", ".join(f"street {s}: {_money(c):.2f}" for s, c in placed.items())

    def _draw(self):
        for number in self._scripted:
            if isinstance(number, bool) or not isinstance(number, int) or not 0 <= number < POCKETS:
                raise ValueError(f"a European wheel has no pocket {number!r}")
            return number
        return self._rng.randrange(POCKETS)

    def _spin(self):
        number = self._draw()
        self._results.append(number)
        placed = {street: c for street, c in sorted(self._layout.items()) if c}
        stake = sum(placed.values())
        payout = placed.get(STREET_OF.get(number), 0) * (PAYOUTS["street"] + 1)
        self.balance_cents += payout
        bet = len(self.bets) + 1 if stake else None
        spin = Spin(index=len(self.spins) + 1, number=number, stake=_money(stake), payout=_money(payout),
                    balance=_money(self.balance_cents),
                    streets={s: _money(c) for s, c in placed.items()}, bet=bet)
        self.spins.append(spin)
        if stake:
            self.bets.append(spin)
        self._layout, self._asked = {}, None
        try:
            if self.journal is not None:
                self.journal.write(spin)
        finally:  # the spin is settled whether or not the journal could take it
            for listener in self.listeners:
                listener(spin)

    # -- what the host asks the table --------------------------------------

    def is_light(self):
        self.clock.sleep(LIGHT_CHECK_SECONDS)
        self._catch_up()
        return self.clock.time() < self.light_until

    def mute(self):
        self.muted = True

    def can_bet(self):
        """Waits for a betting window to be open; True then."""
        self._catch_up()
        if self._closed:
            self.clock.wait_until(self._opens_at(self._window_index + 1))
            self._catch_up()
        return True

    def bet_time_closed(self):
        """Waits until the window open now (the one bet on) has closed; True then."""
        self._catch_up()
        if not self._closed:
            self.clock.wait_until(self._closes_at(self._window_index))
            self._catch_up()
        return True

    def result(self, k):
        """The k-th latest result on the board, 1 being the latest."""
        self._catch_up()
        k = operator.index(k)
        if not 1 <= k <= len(self._results):
            raise ValueError(f"the board shows the last {len(self._results)} results; result {k} was asked for")
        return self._results[-k]

    @property
    def board(self):
        """The results shown, latest first."""
        self._catch_up()
        return self._results[::-1]

    def max_bets(self):
        return list(self.limits)

    def get_base_units(self, currency):
        self._check(currency=currency)
        return list(self.base_units)

    def optimize_bet_placement(self, currency, streets, total, version):
        self._check(currency=currency, version=version)
        if streets != 6:
            raise TableError(f"the sandbox places bets on six streets, not {streets!r}")
        per_street = self._ask(round(total / streets, 2))
        try:
            return plans.placement(self.chips, per_street)
        except ValueError as error:
            raise TableError(str(error)) from None

    def find_best_combination(self, currency, per_street, version):
        self._check(currency=currency, version=version)
        per_street = self._ask(per_street)
        try:
            return plans.combination(self.chips, per_street)
        except ValueError as error:
            raise TableError(str(error)) from None

    def select_chip(self, currency, chip, balance, initial_balance, version):
        self._check(currency=currency, version=version)
        try:
            self._selected = self.chips.chip_cents(chip)
        except ValueError as error:
            raise TableError(str(error)) from None

    def click_street(self, street):
        self._require_open(f"the chip for street {street!r}")
        if isinstance(street, bool) or not isinstance(street, int) or street not in STREETS:
            raise TableError(f"there is no street {street!r} (streets are 1 to 12)")
        if self._selected is None:
            raise TableError("no chip is selected")
        self._stake({street: self._layout.get(street, 0) + self._selected})

    def click_double(self, initial_balance, version):
        self._check(version=version)
        self._require_open("the doubling")
        self._stake({street: 2 * c for street, c in self._layout.items()})

    # -- helpers -------------------------------------------------------

    def _check(self, currency=None, version=None):
        if currency is not None and currency != self.currency:
            raise TableError(f"this table plays in {self.currency!r}, not {currency!r}")
        if version is not None and version != self.version:
            raise TableError(f"this table's page is version {self.version!r}, not {version!r}")

    def _require_open(self, what):
        self._catch_up()
        if self._closed:
            raise TableError(f"{self._this_bet()}: bets are closed: {what} came too late")

    def _ask(self, per_street):
        """Notes the per-street stake a plan is asked for; the layout must hold it at the close."""
        self._require_open("the plan request")
        try:
            cents = to_cents(per_street)
        except ValueError as error:
            raise TableError(str(error)) from None
        if self._asked is not None and self._asked != cents:
            raise TableError(f"{self._this_bet()}: a plan for {_money(cents):.2f} per street after one "
                             f"for {_money(self._asked):.2f} in the same window")
        if cents > self._table_limit:
            raise TableError(f"{self._this_bet()}: {_money(cents):.2f} per street is over the table limit of "
                             f"{_money(self._table_limit):.2f}")
        self._asked = cents
        return cents

    def _stake(self, changes):
        """Puts the changed street stakes on the layout, paying for the difference."""
        cost = sum(c - self._layout.get(street, 0) for street, c in changes.items())
        layout = {**self._layout, **changes}
        for street, c in changes.items():
            if c > self._table_limit:
                raise TableError(f"{self._this_bet()}: street {street} would carry {_money(c):.2f}, over the table "
                                 f"limit of {_money(self._table_limit):.2f}")
        if sum(layout.values()) > self._layout_limit:
            raise TableError(f"{self._this_bet()}: the layout would carry more than the limit of "
                             f"{_money(self._layout_limit):.2f}")
        if cost > self.balance_cents:
            raise TableError(f"{self._this_bet()}: the balance of {_money(self.balance_cents):.2f} does not cover "
                             f"{_money(cost):.2f} more on the layout")
        self.balance_cents -= cost
        self._layout = layout

    @property
    def balance(self):
        return _money(self.balance_cents)

    def __repr__(self):
        return f"<Table {self.name!r} at {self.casino!r}, spin {self.spin_number}, balance {self.balance:.2f}>"
