"""The win-percentage estimate and the optimal base-unit search: what they
call, in which order, and what they make of the answers."""

import random
import types

import pytest

import sim_oracle

WAIT_ESTIMATE = "Please wait while calculating the probability ...\n"
WAIT_SEARCH = "Please wait while calculating the optimal base unit ...\n"


class FakeSimulator:
    def __init__(self, answers):
        self.answers = answers
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.answers(len(self.calls))


@pytest.mark.parametrize(
    "answers, expected",
    [
        (lambda n: "yes" if n <= 4873 else "no", 48.73),
        (lambda n: "yes", 100.0),
        (lambda n: "no", 0.0),
        (lambda n: "yes" if n % 3 == 0 else "maybe", 33.33),
    ],
)
def test_estimate_counts_yes_over_10000_sessions(tz, monkeypatch, answers, expected):
    fake = FakeSimulator(answers)
    monkeypatch.setattr(tz, "Tarvin_Zedezor_Simulator", fake)
    result = tz.Tarvin_Zedezor_Percentage(1, 1000, 100, 500, "user", True)
    assert type(result) is float and result == expected
    assert len(fake.calls) == 10000
    assert all(call == ((1, 1000, 100, 500), {}) for call in fake.calls)


def test_estimate_adds_whatever_the_comparison_gives(tz, monkeypatch):
    class Odd:
        def __eq__(self, other):
            return 2

    monkeypatch.setattr(tz, "Tarvin_Zedezor_Simulator", lambda *a: Odd())
    assert tz.Tarvin_Zedezor_Percentage(1, 1000, 100, 500, "u", True) == 200.0


@pytest.mark.parametrize("already_checked, printed", [(True, ""), (1, ""), (False, WAIT_ESTIMATE), (0, WAIT_ESTIMATE), (None, WAIT_ESTIMATE)])
def test_estimate_progress_line_comes_before_the_first_session(tz, monkeypatch, capsys, already_checked, printed):
    seen = []
    monkeypatch.setattr(tz, "Tarvin_Zedezor_Simulator", lambda *a: seen.append(capsys.readouterr().out) or "no")
    tz.Tarvin_Zedezor_Percentage(1, 1000, 100, 500, "u", already_checked)
    assert seen[0] == printed and set(seen[1:]) == {""}


def test_estimate_fails_on_the_truth_test_before_printing(tz, monkeypatch, capsys):
    class Bad:
        def __bool__(self):
            raise RuntimeError("no truth")

    monkeypatch.setattr(tz, "Tarvin_Zedezor_Simulator", lambda *a: pytest.fail("simulated"))
    with pytest.raises(RuntimeError, match="no truth"):
        tz.Tarvin_Zedezor_Percentage(1, 1000, 100, 500, "u", Bad())
    assert capsys.readouterr().out == ""


def test_estimate_error_in_a_session_ends_it(tz, monkeypatch):
    fake = FakeSimulator(lambda n: "yes" if n < 10 else 1 / 0)
    monkeypatch.setattr(tz, "Tarvin_Zedezor_Simulator", fake)
    with pytest.raises(ZeroDivisionError):
        tz.Tarvin_Zedezor_Percentage(1, 1000, 100, 500, "u", True)
    assert len(fake.calls) == 10


# the last two on exact binary half-cents, where round(x, 2) ties
@pytest.mark.parametrize("amounts", [(1, 1000, 100, 500), (0.5, 200.0, 20.0, 100.0), (0.0625, 100, 5, 20),
                                     (1, 100.125, 0, 50)])
def test_real_estimate_matches_the_oracle(tz, amounts):
    random.seed(11)
    expected = sim_oracle.percentage(*amounts, "u", True)
    state = random.getstate()
    random.seed(11)
    assert tz.Tarvin_Zedezor_Percentage(*amounts, "u", True) == expected
    assert random.getstate() == state


@pytest.mark.parametrize("amounts, expected", [((1, 100, 10, 0), 0.0), ((1, 100, 0, 50), 100.0)])
def test_estimate_without_spins(tz, amounts, expected):
    state = random.getstate()
    assert tz.Tarvin_Zedezor_Percentage(*amounts, "u", True) == expected
    assert random.getstate() == state


class Search:
    """A fake host offering `candidates`, and a fake estimate table."""

    def __init__(self, tz, monkeypatch, candidates, estimates):
        self.host_calls = []
        self.estimate_calls = []
        self.candidates = candidates

        def get_base_units(*args):
            self.host_calls.append(args)
            return candidates

        def percentage(*args):
            self.estimate_calls.append(args)
            return estimates[args[0]]

        monkeypatch.setattr(tz, "Rondavo", types.SimpleNamespace(get_base_units=get_base_units))
        monkeypatch.setattr(tz, "Tarvin_Zedezor_Percentage", percentage)
        self.run = lambda: tz.Tarvin_Zedezor_Optimal_Base_Unit("casino", "table", "EUR", 1000, 100, 500, "user")


@pytest.mark.parametrize(
    "candidates, estimates, expected, estimated",
    [
        # the best estimate wins; a candidate above the goal is not estimated
        ([0.5, 1, 2, 200], {0.5: 40.0, 1: 47.5, 2: 45.0}, (1, 47.5), [0.5, 1, 2]),
        # ties go to the candidate the host lists first
        ([2, 1, 5], {2: 47.5, 1: 47.5, 5: 10.0}, (2, 47.5), [2, 1, 5]),
        # nothing fits: every estimate is 0.0 and the first candidate comes back
        ([600, 1001, 700], {}, (600, 0.0), []),
        # the best estimate is 0.0: the first candidate, even though it does not fit
        ([200, 1], {1: 0.0}, (200, 0.0), [1]),
        # a candidate equal to an amount still fits
        ([100], {100: 12.5}, (100, 12.5), [100]),
        # above the goal, though within balance and loss limit
        ([500], {500: 1.0}, (500, 0.0), []),
    ],
)
def test_search(tz, monkeypatch, capsys, candidates, estimates, expected, estimated):
    search = Search(tz, monkeypatch, candidates, estimates)
    assert search.run() == expected
    assert search.host_calls == [("casino", "table", "EUR")]
    assert [c[0] for c in search.estimate_calls] == estimated
    assert all(c[1:] == (1000, 100, 500, "user", True) for c in search.estimate_calls)
    assert capsys.readouterr().out == WAIT_SEARCH


def test_search_returns_the_hosts_own_element(tz, monkeypatch):
    class Unit(float):
        pass

    chosen = Unit(2.0)
    search = Search(tz, monkeypatch, (Unit(1.0), chosen), {1.0: 10.0, 2.0: 20.0})
    base_unit, best = search.run()
    assert base_unit is chosen and best == 20.0


@pytest.mark.parametrize("candidates, error", [([], ValueError), (["x"], TypeError)])
def test_search_errors(tz, monkeypatch, candidates, error):
    search = Search(tz, monkeypatch, candidates, {})
    with pytest.raises(error):
        search.run()


# the second with binary half-cent candidates and balance, where round(x, 2) ties
@pytest.mark.parametrize("candidates, amounts", [([0.5, 1, 2, 1500], (1000, 100, 500)),
                                                 ([0.0625, 0.1875, 1.125], (100.375, 5, 20))])
def test_real_search_matches_the_oracle(tz, monkeypatch, candidates, amounts):
    monkeypatch.setattr(tz, "Rondavo", types.SimpleNamespace(get_base_units=lambda *a: candidates))
    random.seed(5)
    expected = sim_oracle.optimal_base_unit(candidates, *amounts, "u")
    state = random.getstate()
    random.seed(5)
    assert tz.Tarvin_Zedezor_Optimal_Base_Unit("c", "t", "EUR", *amounts, "u") == expected
    assert random.getstate() == state
