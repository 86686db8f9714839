"""The solver against a reference written apart from it
(tests/support/chain_reference.py)."""

import pytest

import zedezor_exact
from chain_reference import reference

CASES = [
    ((1, 100, 10, 30), {}),
    ((1, 100, 10, 30), {"progression": "martingale"}),
    ((0.5, 200, 20, 50), {}),
    ((0.1, 50, 5, 10), {}),
    ((0.25, 100, 7.5, 20), {"progression": "martingale"}),
    ((0.015, 10, 1, 3), {}),  # stakes that round: 0.09, 0.09, 0.18, 0.27, 0.45 ...
    ((0.001, 2, 0.1, 0.5), {}),  # 0.006 x 1, 2 round to the same 0.01 ...
    ((0.07, 33.333, 4.444, 12.5), {}),  # balance rounded at the start, goal and floor not
    ((2.5, 1000, 50, 300), {"table_limit": 10}),
    ((2.5, 1000, 50, 300), {"progression": "martingale", "table_limit": 20}),
    ((3, 10**4, 100, 3000), {"progression": "martingale"}),
    ((1, 1000, 100, 500), {}),
    # Binary half cents: 6 x 0.0625 = 0.375 and balances such as 100.125 are
    # exact ties that round half to even.
    ((0.0625, 20.125, 1.5, 4), {}),
    ((0.0625, 20.125, 2, 6), {"progression": "martingale", "table_limit": 1}),
    ((0.125, 100.125, 5, 12), {}),
    ((0.375, 50.005, 4, 15), {"table_limit": 2.5}),
    # Flat betting and the double-zero wheel.
    ((1, 100, 10, 30), {"progression": "flat"}),
    ((0.015, 10, 1, 3), {"progression": "flat"}),
    ((2.5, 1000, 50, 300), {"progression": "flat", "table_limit": 10}),
    ((1, 100, 10, 30), {"wheel": "american"}),
    ((1, 1000, 100, 500), {"wheel": "american"}),
    ((0.25, 100, 7.5, 20), {"progression": "martingale", "wheel": "american"}),
    ((0.0625, 20.125, 2, 6), {"progression": "martingale", "table_limit": 1, "wheel": "american"}),
    ((0.07, 33.333, 4.444, 12.5), {"progression": "flat", "wheel": "american"}),
]


@pytest.mark.parametrize("amounts, options", CASES, ids=[f"{a}-{o}" for a, o in CASES])
def test_matches_the_plain_python_chain(amounts, options):
    expected = reference(*amounts, **options)
    result = zedezor_exact.session_odds(*amounts, **options)
    assert result.states == expected["states"]
    for name in ("chance", "chance_loss_floor", "chance_table_limit"):
        assert getattr(result, name) == pytest.approx(expected[name], abs=1e-10), name
    for name in ("expected_spins", "spins_sd", "expected_stake", "expected_final_balance"):
        assert getattr(result, name) == pytest.approx(expected[name], rel=1e-9, abs=1e-9), name
    assert [amount for amount, _ in result.final_balances] == [amount for amount, _ in expected["final_balances"]]
    assert [p for _, p in result.final_balances] == pytest.approx([p for _, p in expected["final_balances"]], abs=1e-10)
    assert result.chance + result.chance_loss_floor + result.chance_table_limit == pytest.approx(1, abs=1e-12)
    assert result.residual <= zedezor_exact.TOLERANCE


@pytest.mark.parametrize("wheel, share", [("european", 1 / 37), ("american", 2 / 38)])
@pytest.mark.parametrize(
    "amounts, options",
    [
        ((1, 1000, 100, 500), {}),
        ((1, 10000, 100, 9000), {}),
        ((1, 10000, 100, 9000), {"progression": "martingale"}),
        ((1, 1000, 100, 500), {"progression": "flat"}),
        ((0.2, 5000, 250, 1000), {"table_limit": 50}),
        ((1.37, 777.77, 33.33, 222.22), {}),
    ],
)
def test_house_edge_shows_as_money(amounts, options, wheel, share):
    # Every spin returns on average the house edge of its stake less than it
    # takes (1/37 with one zero, 2/38 with two), and amounts stay whole
    # cents, so the expected loss is the expected total stake times the
    # edge, whatever the session's shape.
    result = zedezor_exact.session_odds(*amounts, wheel=wheel, **options)
    initial = round(amounts[1], 2)
    assert result.house_edge == share
    assert result.expected_loss == pytest.approx(initial - result.expected_final_balance, abs=1e-9)
    assert result.expected_loss == pytest.approx(result.expected_stake * share, abs=1e-6)
    assert result.expected_stake >= round(6 * amounts[0], 2) * result.expected_spins * (1 - 1e-12)
    per_spin = result.expected_loss / result.expected_spins
    assert result.loss_per_spin == pytest.approx(per_spin, rel=1e-12)
    assert result.loss_per_hour(60) == pytest.approx(60 * per_spin, rel=1e-12)


def test_the_cost_of_the_issue_amounts():
    result = zedezor_exact.session_odds(1, 1000, 100, 500)
    assert round(result.expected_loss, 2) == 22.97 and round(result.expected_stake, 2) == 850.01
    assert result.loss_per_hour() == pytest.approx(zedezor_exact.DEFAULT_SPINS_PER_HOUR * result.loss_per_spin)
    assert zedezor_exact.session_odds(1, 100, 0, 30).loss_per_spin == 0  # no spin played


def test_state_counts_of_the_issue_amounts():
    assert zedezor_exact.session_odds(1, 1000, 100, 500).states == 2487
    assert zedezor_exact.session_odds(1, 10000, 100, 9000).states == 46480
