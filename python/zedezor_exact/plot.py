"""The analysis as a figure (matplotlib, Agg: no display needed): the chance
of reaching the goal against the base unit, exact beside the estimates
with their intervals; the expected final balance; and the exact
distribution of the final balance for the best candidate."""

from __future__ import annotations

import matplotlib

matplotlib.use("Agg")  # before pyplot: files only, whatever DISPLAY says

from matplotlib.figure import Figure  # noqa: E402

EXACT = "#1f77b4"
ESTIMATE = "#d65f0e"
START = "#777777"


def draw(path, file_format, rows, title, initial_balance, best):
    """Writes the figure to `path` in `file_format` (png, svg or pdf); False,
    writing nothing, when no candidate was solved."""
    solved = [row for row in rows if row["odds"] is not None]
    if not solved:
        return False
    figure = Figure(figsize=(10, 10), layout="constrained")
    chance, final, spread = figure.subplots(3, 1)
    figure.suptitle(title)

    units = [row["base_unit"] for row in solved]
    spans_decades = len(units) > 1 and max(units) / min(units) >= 20
    for axes in (chance, final):
        if spans_decades:
            axes.set_xscale("log")
        axes.set_xlabel("base unit")
        axes.grid(True, alpha=0.3)

    marker = "o" if len(units) <= 40 else None
    chance.plot(units, [row["odds"].percentage for row in solved], color=EXACT, marker=marker, label="exact")
    estimated = [row for row in rows if row["estimate"] is not None]
    if estimated:
        found = [row["estimate"] for row in estimated]
        chance.errorbar(
            [row["base_unit"] for row in estimated],
            [e.percentage for e in found],
            yerr=[[e.percentage - e.low for e in found], [e.high - e.percentage for e in found]],
            fmt="s",
            markersize=3,
            color=ESTIMATE,
            capsize=2,
            label=f"estimate of {found[0].sessions} sessions, Wilson 95 %",
        )
    chance.set_ylabel("chance of reaching the goal, %")
    chance.legend(loc="best")

    final.plot(units, [row["odds"].expected_final_balance for row in solved], color=EXACT, marker=marker)
    final.axhline(initial_balance, color=START, linestyle="--", linewidth=1, label="initial balance")
    final.set_ylabel("expected final balance")
    final.legend(loc="best")

    odds = best["odds"]
    amounts = [amount for amount, _ in odds.final_balances]
    chances = [100 * probability for _, probability in odds.final_balances]
    spread.vlines(amounts, 0, chances, color=EXACT, linewidth=1)
    spread.axvline(initial_balance, color=START, linestyle="--", linewidth=1, label="initial balance")
    spread.set_xlabel("final balance")
    spread.set_ylabel("probability, %")
    spread.set_title(f"final balance at base unit {best['base_unit']} (exact)", fontsize="medium")
    spread.grid(True, alpha=0.3)
    spread.legend(loc="best")

    figure.savefig(path, format=file_format)
    return True
