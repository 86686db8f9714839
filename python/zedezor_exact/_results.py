"""The result types: exact figures (Odds), a ranked candidate (Ranked), an estimate (Estimate)."""

from __future__ import annotations

from dataclasses import MISSING, asdict, dataclass, fields

from ._rules import DEFAULT_SPINS_PER_HOUR, house_edge


def short_number(value):
    return f"{value:.6g}" if isinstance(value, float) else repr(value)


@dataclass(frozen=True)
class Odds:
    """The exact figures of one session, from its start."""

    base_unit: int | float
    chance: float  # probability of reaching the goal, 0 to 1
    expected_spins: float
    expected_stake: float  # total of all stakes placed
    expected_final_balance: float
    states: int  # reachable states of the chain, stopping states included
    residual: float  # largest error of the solution's equations and total probability
    chance_loss_floor: float = 0.0  # the next stake would pass the loss floor
    chance_table_limit: float = 0.0  # the per-street stake would pass the table limit
    spins_sd: float = 0.0  # standard deviation of the number of spins
    # The final balance's exact distribution: (amount, probability), ascending.
    final_balances: tuple[tuple[float, float], ...] = ()
    levels: int = 0  # last highs below the goal the session can reach
    held_states: int = 0  # states of one level, the most held at once
    held_bytes: int = 0  # the memory they took (in a grid, of the solve that answered the cell)
    tolerance: float = 0.0  # what the residual was allowed: TOLERANCE and the rounding of the spins played
    wheel: str = "european"  # or "american", two zeros
    # The cost: the starting balance less the expected final balance; it is
    # expected_stake * house_edge, since every spin keeps that share of its
    # stake on average and the session's stops depend on the past only.
    expected_loss: float = 0.0
    # The best chance any betting in whole cents has of reaching this goal
    # before this floor (bold play's; see zedezor_exact.bound).
    bound: float | None = None

    @property
    def percentage(self) -> float:
        """The chance in percent, as the strategy's estimate states it."""
        return 100.0 * self.chance

    @property
    def house_edge(self) -> float:
        """The share of each stake the wheel keeps on average: 1/37, or 2/38."""
        return house_edge(self.wheel)

    @property
    def loss_per_spin(self) -> float:
        """The expected loss over the expected spins: what a spin costs (0
        when none is played)."""
        return self.expected_loss / self.expected_spins if self.expected_spins else 0.0

    def loss_per_hour(self, spins_per_hour=DEFAULT_SPINS_PER_HOUR) -> float:
        """What an hour of such sessions costs on average at this spin rate."""
        return self.loss_per_spin * spins_per_hour

    @classmethod
    def of_fields(cls, values: dict) -> Odds:
        """The Odds of these fields, the others at their defaults, built as
        __init__ would build it without its per-field setattr of a frozen
        class: in a grid of thousands of small cells that cost as much as
        a cell's share of its solve."""
        odds = object.__new__(cls)
        odds.__dict__.update(_ODDS_DEFAULTS)
        odds.__dict__.update(values)
        return odds

    def __repr__(self):
        # The figures a reader looks for; the distribution only by its size.
        shown = ("base_unit", "chance", "bound", "chance_loss_floor", "chance_table_limit", "expected_spins",
                 "expected_loss", "states")
        text = ", ".join(f"{name}={short_number(getattr(self, name))}" for name in shown)
        return f"Odds({text}, final_balances=<{len(self.final_balances)} pairs>)"

    def row(self) -> dict:
        """Every figure but the distribution, as one flat row: a list of rows
        is what pandas.DataFrame takes."""
        return {f.name: getattr(self, f.name) for f in fields(self) if f.name != "final_balances"}


_ODDS_DEFAULTS = {field.name: field.default for field in fields(Odds) if field.default is not MISSING}


@dataclass(frozen=True)
class Ranked:
    """One candidate of a ranking."""

    index: int  # position in the candidate list
    base_unit: int | float
    fits: bool  # whether the base-unit search would estimate it at all
    odds: Odds | None  # None when the solve refused the candidate
    estimate: Estimate | None = None  # when the ranking was asked for estimates
    error: Exception | None = None  # why the solve refused it

    @property
    def score(self) -> float:
        """The ranking's measure: the exact chance, 0 for a refused candidate
        or one the search would not estimate."""
        return self.odds.chance if self.odds is not None and self.fits else 0.0

    def row(self) -> dict:
        """The candidate and its figures as one flat row (see Odds.row); a
        refused one's figures are None, its error the refusal."""
        figures = self.odds.row() if self.odds is not None else dict.fromkeys(
            f.name for f in fields(Odds) if f.name != "final_balances")
        figures.pop("base_unit", None)
        return {"index": self.index, "base_unit": self.base_unit, "fits": self.fits, **figures,
                "error": None if self.error is None else str(self.error)}


@dataclass(frozen=True)
class Estimate:
    """The share of simulated sessions that reached the goal."""

    percentage: float  # 0 to 100 with two decimals, as the strategy's estimate states it
    reached: int
    sessions: int
    low: float  # Wilson 95 % interval, percent
    high: float

    def row(self) -> dict:
        """The estimate as one flat row (see Odds.row)."""
        return asdict(self)
