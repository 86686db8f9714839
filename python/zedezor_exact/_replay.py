"""A played session read back by the betting model that the solve and the
estimate step: the stakes its bets carried, from its terms and which bets
won, and the first of its stops that holds where it ended. The sandbox host
tells why a session ended from these."""

from __future__ import annotations

from . import _core
from ._rules import progression_name


def replay_stakes(base_unit, initial_balance, won, *, progression="fibonacci") -> list[float]:
    """The total stake of every bet and then of the next one: one more entry
    than `won` (whether each bet won, in order). `progression`: any of
    PROGRESSIONS' names. A loss streak past the sequence's end raises
    IndexError, as the strategy's own lookup does."""
    return _core.replay_stakes(base_unit, initial_balance, progression_name(progression), won)


def first_stop(balance, next_stake, initial_balance, goal, max_loss, table_limit=None) -> str | None:
    """"goal", "loss floor" or "table limit": the first of the session's stops
    that holds at `balance` with `next_stake` to come, checked in the
    session's order; None when none holds (the session was cut short).
    `table_limit`: the most one street may carry, None for no limit."""
    return _core.first_stop(balance, next_stake, initial_balance, goal, max_loss, table_limit)
