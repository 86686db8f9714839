"""Why a session ended, as the host can tell from its own account: the
stakes of the bets follow from the player's terms and from which bets won,
so the host replays them to know the stake that would have come next, and
then names the first of the strategy's three stop conditions that held."""

from dataclasses import dataclass

from sandbox.money import money

SEQUENCES = {
    "martingale": [2 ** i for i in range(20)],
    "fibonacci": [1, 1],
}
while len(SEQUENCES["fibonacci"]) < 40:
    SEQUENCES["fibonacci"].append(SEQUENCES["fibonacci"][-1] + SEQUENCES["fibonacci"][-2])


def stakes(terms, won):
    """The total stake of every bet and then of the next one: one more entry
    than `won` (whether each bet won, in order). The settlement is the
    strategy's, in plain Python arithmetic, so the figures are its own."""
    prog = SEQUENCES[terms.progression_name]
    balance = last_balance = round(terms.initial_balance, 2)
    bet, counter = round(6 * terms.base_unit, 2), 0
    result = [bet]
    for bet_won in won:
        balance = round(balance - bet, 2)
        if bet_won:
            balance = round(balance + 12 * (bet / 6), 2)
            if balance >= round(last_balance, 2):
                last_balance, counter, bet = round(balance, 2), 0, round(6 * terms.base_unit, 2)
            else:
                counter -= 1
                bet = round(6 * prog[counter] * terms.base_unit, 2)
        else:
            counter += 1
            bet = round(6 * prog[counter] * terms.base_unit, 2)
        result.append(bet)
    return result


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
    if balance >= target:
        return Ending("goal", f"goal reached: the balance of {money(balance)} is at least the goal of "
                              f"{money(target)}", next_stake)
    if balance - next_stake < floor:
        return Ending("loss floor", f"the {which} stake of {money(next_stake)} would take the balance of "
                                    f"{money(balance)} to {money(balance - next_stake)}, below the loss floor "
                                    f"of {money(floor)}", next_stake)
    per_street = round(next_stake / 6, 2)
    if per_street > table_limit:
        return Ending("table limit", f"the {which} stake of {money(next_stake)} puts {money(per_street)} on each "
                                     f"street, over the table limit of {money(table_limit)} per street",
                      next_stake)
    return Ending("unknown", "none of the stop conditions holds: the session was cut short", next_stake)
