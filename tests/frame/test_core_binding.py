"""The analysis core's functions as the package reads them: the names in
each docstring's signature are the names its binding takes, and a solve's
figures are exactly the fields of Odds the core fills."""

import dataclasses
import inspect

import pytest

import zedezor_exact
from zedezor_exact import _core, _solving as solving
from zedezor_exact._results import Odds

WITH_PARAMETERS = ["solve", "solve_goals", "estimate", "fits", "cents_frame"]


@pytest.mark.parametrize("name", WITH_PARAMETERS)
def test_every_name_of_the_signature_is_taken_by_keyword(name):
    function = getattr(_core, name)
    names = list(inspect.signature(function).parameters)
    assert names and all(p.kind is p.POSITIONAL_OR_KEYWORD for p in inspect.signature(function).parameters.values())
    # Bound by keyword, the call gets past the binding to its first check.
    with pytest.raises(TypeError) as caught:
        function(**{n: object() for n in names})
    assert "argument" not in str(caught.value), caught.value


def test_the_figures_of_a_solve_are_the_fields_odds_takes_from_the_core(monkeypatch):
    returned, core_solve = [], _core.solve

    def solve(*args):
        returned.append(core_solve(*args))
        return dict(returned[-1])

    monkeypatch.setattr(solving._core, "solve", solve)
    zedezor_exact.session_odds(1, 100, 10, 30)
    # what odds_of() adds to the core's figures
    added = {"base_unit", "wheel", "expected_loss", "bound"}
    assert set(returned[0]) == {field.name for field in dataclasses.fields(Odds)} - added
