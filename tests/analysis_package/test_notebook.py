"""The results in a notebook: short reprs, and the data-frame recipe of
docs/reference.md run as written when pandas is installed."""

import re
from pathlib import Path

import pytest

import zedezor_exact

REFERENCE = Path(__file__).resolve().parents[2] / "docs" / "reference.md"


def recipe():
    text = REFERENCE.read_text()
    section = text[text.index("#### In a notebook"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_the_documented_recipe_gives_data_frames():
    pytest.importorskip("pandas")
    names = {}
    exec(recipe(), names)
    candidates, again, landscape, chances = (names[n] for n in ("candidates", "again", "landscape", "chances"))
    ranked = zedezor_exact.rank_base_units([0.5, 1, 2, 5], 1000, 100, 500)
    assert list(candidates.index) == [entry.base_unit for entry in ranked]
    assert candidates.loc[1, "chance"] == zedezor_exact.session_odds(1, 1000, 100, 500).chance
    assert "final_balances" not in candidates.columns and candidates["states"].dtype.kind == "i"
    assert list(again["sessions"]) == [1, 5, 10, 20, 50] and again["chance_ahead"].dtype.kind == "f"
    assert landscape.shape[0] == 12 and chances.shape == (3, 4)
    assert chances.loc[100, 1] == candidates.loc[1, "chance"]


def test_every_result_has_a_short_repr():
    odds = zedezor_exact.session_odds(1, 1000, 100, 500)
    results = [
        odds,
        zedezor_exact.rank_base_units([1], 1000, 100, 500)[0],
        zedezor_exact.estimate(1, 1000, 100, 500, seed=1, sessions=100),
        zedezor_exact.repeated_play(odds.final_balances, 1000, 10, max_loss=500),
        zedezor_exact.solve_grid([0.5, 1], 1000, [50, 100], max_loss=500),
        zedezor_exact.solve_grid([0.5, 1], 1000, [50, 100], max_loss=500).cells[0][0],
    ]
    for result in results:
        text = repr(result)
        assert len(text) < 400 and "\n" not in text, text
    assert repr(odds).endswith("final_balances=<64 pairs>)") and "chance=0.746323" in repr(odds)
