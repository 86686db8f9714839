"""The analysis of a session's terms: the exact figures for the progression
and table limit played, the split of the ways it ends and the estimate of the
session as played once the analysis package offers them, and what the
strategy's own estimate (Fibonacci, no table limit) does and does not cover."""

import dataclasses
from types import SimpleNamespace

import pytest

from sandbox.analysis import analyse
from sandbox.terms import Terms

zedezor_exact = pytest.importorskip("zedezor_exact")

MARTINGALE = "Tarvin Zedezor Martingale"


@pytest.mark.parametrize("terms, limit, same", [
    (Terms(1, 100, 50, 100), 500, True),                     # the limit never stops these amounts
    (Terms(1, 100, 50, 100), 5, False),                      # it does at 5 per street
    (Terms(1, 100, 50, 100, progression=MARTINGALE), 500, False),
])
def test_the_exact_figures_are_those_of_the_session_as_played(terms, limit, same):
    found = analyse(terms, limit)
    odds = zedezor_exact.session_odds(1, 100, 50, 100, progression=terms.progression_name, table_limit=limit)
    assert dict(found.rows())["Chance of reaching the goal"] == f"{100 * odds.chance:.2f} %"
    assert found.same_as_strategy_estimate is same


def test_amounts_the_solver_refuses_leave_a_reason_instead_of_figures():
    found = analyse(Terms(1, 2**34, 50, 100), 500)  # beyond the amounts the solver takes
    rows = dict(found.rows())
    assert "out of range" in rows["Exact analysis"] and "Chance of reaching the goal" not in rows
    assert found.same_as_strategy_estimate is None


def test_the_split_of_the_ends_and_the_estimate_as_played_are_shown(monkeypatch):
    solved = zedezor_exact.session_odds

    @dataclasses.dataclass(frozen=True)
    class Fuller:
        chance: float
        expected_spins: float
        expected_final_balance: float
        chance_loss_floor: float = 0.25
        chance_table_limit: float = 0.05
        spins_sd: float = 7.5

    def session_odds(*args, **kwargs):
        odds = solved(*args, **kwargs)
        return Fuller(odds.chance, odds.expected_spins, odds.expected_final_balance)

    asked = []

    def estimate(*args, **kwargs):
        asked.append((args, kwargs))
        return SimpleNamespace(percentage=70.12, reached=7012, sessions=10000, low=69.2, high=71.0)

    monkeypatch.setattr(zedezor_exact, "session_odds", session_odds)
    monkeypatch.setattr(zedezor_exact, "estimate", estimate, raising=False)
    rows = dict(analyse(Terms(1, 100, 50, 100, progression=MARTINGALE), 40, seed=9).rows())
    assert rows["Chance of stopping at the loss floor"] == "25.00 %"
    assert rows["Chance of stopping at the table limit"] == "5.00 %"
    assert rows["Expected spins"].endswith("(standard deviation 7.5)")
    assert rows["Estimate of this session (10,000 simulated sessions)"] == "70.12 % (95 % interval 69.20 to 71.00 %)"
    assert asked == [((1, 100, 50, 100), {"progression": "martingale", "table_limit": 40, "seed": 9})]
