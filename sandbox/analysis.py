"""The analysis of a session's own terms: the exact chances of each way it
can end and its expected length, for the progression, amounts and table
limit it is played with, and the simulated estimate of that same session.

The pair of groups is not among the inputs: every pair covers 18 of the 37
numbers, so the choice of pair changes no chance."""

from dataclasses import dataclass

import zedezor_exact

from sandbox.money import money

SAME_FOR_EVERY_PAIR = "The pair of groups changes no chance: every pair covers 18 of the 37 numbers."
# What the strategy's own estimate simulates, whatever the session's terms.
STRATEGY_ESTIMATE = "Fibonacci on groups A and B, without a table limit"


@dataclass(frozen=True)
class Analysis:
    terms: object
    table_limit: float
    odds: object = None        # zedezor_exact.Odds, when solved
    estimate: object = None    # zedezor_exact.Estimate of the session as played, when offered
    missing: str = ""          # why there are no exact figures
    limit_matters: bool | None = None  # whether the table limit can stop the session

    def rows(self):
        """(label, value) pairs, as both the console and the report page show them."""
        rows = [("Exact analysis", self.missing)] if self.odds is None else self._exact_rows()
        if self.estimate is not None:
            e = self.estimate
            rows.append((f"Estimate of this session ({e.sessions:,} simulated sessions)",
                         f"{e.percentage:.2f} % (95 % interval {e.low:.2f} to {e.high:.2f} %)"))
        return rows

    def _exact_rows(self):
        odds = self.odds
        return [("Chance of reaching the goal", percent(odds.chance)),
                ("Chance of stopping at the loss floor", percent(odds.chance_loss_floor)),
                ("Chance of stopping at the table limit", percent(odds.chance_table_limit)),
                ("Expected spins", f"{odds.expected_spins:,.1f} (standard deviation {odds.spins_sd:,.1f})"),
                ("Expected final balance", money(odds.expected_final_balance))]

    def describe(self):
        """What was analysed, in one line."""
        terms = self.terms
        return (f"{terms.progression.split()[-1]}, base unit {money(terms.base_unit)}, balance "
                f"{money(terms.initial_balance)}, goal +{money(terms.goal)}, loss limit {money(terms.max_loss)}, "
                f"table limit {money(self.table_limit)} per street")

    @property
    def same_as_strategy_estimate(self):
        """Whether the strategy's own estimate (always Fibonacci, no table limit)
        simulates this very session; None when that cannot be told."""
        if self.terms.progression_name != "fibonacci":
            return False
        return None if self.limit_matters is None else not self.limit_matters


def percent(share):
    return f"{100 * share:.2f} %"


def analyse(terms, table_limit, *, seed=None):
    """The exact figures of `terms` at a table with `table_limit` per street, and
    the estimate of the same session when the analysis package has one."""
    amounts = (terms.base_unit, terms.initial_balance, terms.goal, terms.max_loss)
    played = dict(progression=terms.progression_name, table_limit=table_limit)
    odds = missing = limit_matters = None
    try:
        odds = zedezor_exact.session_odds(*amounts, **played)
        limit_matters = odds.chance_table_limit > 0
    except (ValueError, TypeError, RuntimeError) as refused:  # a chain too large, amounts it cannot take
        missing = f"not available: {refused}"
    estimate = None
    try:  # the simulation answers where the exact solver cannot
        estimate = zedezor_exact.estimate(*amounts, **played, seed=seed)
    except (ValueError, TypeError):  # amounts the simulation refuses
        pass
    return Analysis(terms, table_limit, odds, estimate, missing or "", limit_matters)
