"""Each candidate's answer is its own: an accuracy check that fits the size
of the chain, refusals that cost the other candidates nothing, and sessions
that cannot start answered at once."""

import time

import pytest

import zedezor_exact
from zedezor_exact import ChainTooLargeError, rank_base_units, session_odds, solve_all
from platforms import peak_memory_kib

# Martingale sessions with goals of 50000 base units and more: their chains'
# total probability is off by a few 1e-12 after some 10**5 expected spins of
# rounding, which an absolute 1e-12 refused.
LARGE_MARTINGALE = (1, 10**6, 10**5, 10**5)


def test_the_accuracy_check_grows_with_the_rounding_the_solve_did():
    odds = session_odds(*LARGE_MARTINGALE, progression="martingale")
    assert odds.chance == pytest.approx(0.2309, abs=0.01)  # the estimate's 23.09 %
    assert odds.residual > zedezor_exact.TOLERANCE  # what the absolute check refused
    assert odds.residual <= odds.tolerance
    # the tolerance is rounding over the spins played, not a blanket
    # allowance: far below any error a wrong chain would show
    assert odds.tolerance < 1e-9
    small = session_odds(1, 100, 10, 30)
    assert small.residual <= small.tolerance < 2 * zedezor_exact.TOLERANCE


def test_one_refused_candidate_leaves_the_others_their_answers():
    # 0.1 makes a chain far beyond the memory bound, 1 cannot start.
    results = solve_all([1, 0.1, 2], 100, 10**7, 1, max_memory=1 << 20)
    assert isinstance(results[1], ChainTooLargeError)
    assert [results[0].chance, results[2].chance] == [0, 0]


def test_solve_all_keeps_any_error_as_that_candidates_result(monkeypatch):
    # A RuntimeError (as an accuracy check raises) or a MemoryError is the
    # candidate's result, like the ValueErrors before it.
    solve = zedezor_exact._core.solve

    def failing(base_unit, *rest):
        if base_unit == 2:
            raise RuntimeError("the solution's residual is too large")
        if base_unit == 5:
            raise MemoryError
        return solve(base_unit, *rest)

    monkeypatch.setattr(zedezor_exact._core, "solve", failing)
    results = solve_all([1, 2, 5], 100, 10, 30)
    assert results[0].chance == pytest.approx(0.6119320853279842)
    assert isinstance(results[1], RuntimeError) and isinstance(results[2], MemoryError)


def test_a_ranking_puts_refused_candidates_last_as_rows_of_their_own():
    ranked = rank_base_units([0.1, 1, 2], 100, 10**7, 1, max_memory=1 << 20)
    assert [entry.base_unit for entry in ranked] == [1, 2, 0.1]
    refused = ranked[-1]
    assert refused.odds is None and isinstance(refused.error, ChainTooLargeError)
    assert all(entry.error is None and entry.odds.chance == 0 for entry in ranked[:2])


@pytest.mark.parametrize(
    "amounts",
    [
        (1, 100, 2**33, 1),  # refused as too large after 8 s
        (1, 100, 10**7, 1),  # 724 MiB held for a one-state answer
        (6, 100, 10, 30),  # the opening stake of 36 passes the floor of 70
    ],
)
def test_a_session_that_cannot_start_is_answered_at_once(amounts):
    before = peak_memory_kib()
    begun = time.monotonic()
    odds = session_odds(*amounts)
    assert time.monotonic() - begun < 1
    assert peak_memory_kib() - before < 16 * 1024  # KiB
    assert (odds.chance, odds.chance_loss_floor, odds.states) == (0, 1, 1)
    assert odds.final_balances == ((amounts[1], 1.0),)
    assert odds.expected_spins == 0 and odds.expected_final_balance == amounts[1]


def test_a_session_stopped_by_the_table_limit_at_its_first_stake():
    odds = session_odds(1, 100, 2**33, 50, table_limit=0.5)
    assert (odds.chance, odds.chance_table_limit, odds.states) == (0, 1, 1)
