"""Why a session ended, as the host can tell from its own account: the
stakes of the bets follow from the player's terms and from which bets won,
so the host replays them by the strategy's betting model (the analysis
package's) to know the stake that would have come next, and then names the
first of the strategy's three stop conditions that held."""

from dataclasses import dataclass

from sandbox.money import money
from zedezor_exact import first_stop, replay_stakes


def stakes(terms, won):
    """The total stake of every bet and then of the next one: one more entry
    than `won` (whether each bet won, in order), by the strategy's own
    settlement and rounding."""
    return replay_stakes(terms.base_unit, terms.initial_balance, won, progression=terms.progression)


@dataclass(frozen=True)
class Ending:
    cause: str        # "goal", "loss floor", "table limit", or "unknown"
    reason: str       # one sentence a player reads beside the outcome word
    next_stake: float


def explain(terms, balance, next_stake, table_limit, *, played=True):
    """The first stop condition that holds for a session ending at `balance`
    with `next_stake` to come, checked in the strategy's order. `played`:
    whether any bet was placed (else the stake named is the first one)."""
    target, floor = terms.target, terms.floor
    which = "next" if played else "first"
    cause = first_stop(balance, next_stake, terms.initial_balance, terms.goal, terms.max_loss, table_limit)
    if cause == "goal":
        return Ending("goal", f"goal reached: the balance of {money(balance)} is at least the goal of "
                              f"{money(target)}", next_stake)
    if cause == "loss floor":
        return Ending("loss floor", f"the {which} stake of {money(next_stake)} would take the balance of "
                                    f"{money(balance)} to {money(balance - next_stake)}, below the loss floor "
                                    f"of {money(floor)}", next_stake)
    if cause == "table limit":
        per_street = round(next_stake / 6, 2)
        return Ending("table limit", f"the {which} stake of {money(next_stake)} puts {money(per_street)} on each "
                                     f"street, over the table limit of {money(table_limit)} per street",
                      next_stake)
    return Ending("unknown", "none of the stop conditions holds: the session was cut short", next_stake)
