"""The analysis as figures (matplotlib, Agg: no display needed): the
candidates (chance against base unit, expected final balance, the best one's
final-balance distribution), repeated play, the landscape's heat maps and
the trade-off of chance against expected loss."""

from __future__ import annotations

import matplotlib

matplotlib.use("Agg")  # before pyplot: files only, whatever DISPLAY says

import numpy as np  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402

from ._whole_file import write_whole  # noqa: E402

EXACT = "#1f77b4"
ESTIMATE = "#d65f0e"
START = "#777777"
GOAL = "#2ca02c"
FLOOR = "#d62728"
LIMIT = "#9467bd"
BOUND = "#111111"
FLAT = "#8c564b"
BEST = "#ff7f0e"


def evenly_spaced(values):
    """Whether the values step evenly (a range a:b:step), to a part in a million."""
    if len(values) < 3:
        return True
    steps = np.diff(np.asarray(values, dtype=float))
    return bool(np.all(np.abs(steps - steps[0]) <= 1e-6 * np.abs(steps).max()))


def scale_for(values):
    """A linear axis for a linear range; logarithmic for a list spanning decades."""
    positive = [v for v in values if v > 0]
    spans_decades = len(positive) == len(values) > 1 and max(values) / min(values) >= 20
    return "log" if spans_decades and not evenly_spaced(sorted(values)) else "linear"


def edges(values, scale="linear"):
    """Cell edges around ascending values, for a heat map of uneven steps
    (halfway on the axis's own scale)."""
    if scale == "log":
        return np.exp(edges(np.log(np.asarray(values, dtype=float))))
    centres = np.asarray(values, dtype=float)
    if len(centres) == 1:
        half = abs(centres[0]) / 2 or 0.5
        return np.array([centres[0] - half, centres[0] + half])
    middle = (centres[1:] + centres[:-1]) / 2
    return np.concatenate([[2 * centres[0] - middle[0]], middle, [2 * centres[-1] - middle[-1]]])


def repeat_figure(ladder, base_unit, max_loss):
    """The chance of being ahead and of being down the loss limit against the
    number of sessions played, and the total's distribution at the most."""
    figure = Figure(figsize=(10, 10), layout="constrained")
    chances, spread = figure.subplots(2, 1)
    counts = [r.sessions for r in ladder]
    # points only: the counts between them were not computed
    chances.plot(counts, [100 * r.chance_ahead for r in ladder], "o", markersize=8, color=GOAL,
                 label="ahead in total")
    chances.plot(counts, [100 * r.chance_losing_max_loss for r in ladder], "s", markersize=8, color=FLOOR,
                 label=f"down {max_loss} or more in total")
    if max(counts) / min(counts) >= 20:
        chances.set_xscale("log")
    chances.set_xticks(counts, [str(c) for c in counts])
    chances.set_xlabel("sessions played, each from the starting balance")
    chances.set_ylabel("chance, %")
    chances.set_ylim(-2, 102)
    chances.grid(True, alpha=0.3)
    chances.legend(loc="best")
    chances.set_title(f"playing base unit {base_unit} again and again (exact)", fontsize="medium")

    last = ladder[-1]
    totals, probabilities = last.totals, last.probabilities
    shown = probabilities > probabilities.max() * 1e-6  # the visible part of the distribution
    totals, probabilities = totals[shown], probabilities[shown]
    if len(totals) <= 200:
        spread.vlines(totals, 0, 100 * probabilities, color=EXACT, linewidth=1)
    else:
        spread.fill_between(totals, 100 * probabilities, step="mid", color=EXACT, alpha=0.7, linewidth=0)
    spread.axvline(0, color=START, linestyle="--", linewidth=1, label="even")
    spread.axvline(-max_loss, color=FLOOR, linestyle=":", linewidth=1.2, label=f"down {max_loss}")
    spread.axvline(last.expected_total, color=BOUND, linewidth=1, label=f"expected {last.expected_total:.2f}")
    spread.set_xlabel(f"total result of {last.sessions} sessions")
    spread.set_ylabel("probability, %")
    spread.grid(True, alpha=0.3)
    spread.legend(loc="best")
    return figure


def grid_figure(grid, title):
    """Heat maps of the exact chance and of the expected loss over the grid,
    the best cell starred and each row's best base unit dotted."""
    figure = Figure(figsize=(10, 10), layout="constrained")
    figure.suptitle(title)
    maps = figure.subplots(2, 1, sharex=True)
    # Drawn in ascending order, without the columns no cell of which was
    # solved (the table names their refusals).
    solved = [c for c in range(len(grid.base_units)) if any(row[c].odds is not None for row in grid.cells)]
    columns = sorted(solved, key=lambda c: grid.base_units[c])
    rows = sorted(range(len(grid.values)), key=lambda r: grid.values[r])
    units = [grid.base_units[c] for c in columns]
    values = [grid.values[r] for r in rows]
    across, down = scale_for(units), scale_for(values)
    x, y = edges(units, across), edges(values, down)
    label = "goal" if grid.axis == "goal" else "loss limit"
    best = grid.best
    row_best = grid.best_in_rows()
    for axes, figures, name, colours in (
        (maps[0], 100 * grid.chances()[np.ix_(rows, columns)], "chance of reaching the goal, %", "viridis"),
        (maps[1], grid.expected_losses()[np.ix_(rows, columns)], "expected loss per session", "magma_r"),
    ):
        cmap = matplotlib.colormaps[colours].with_extremes(bad="#dddddd")  # refused cells in grey
        mesh = axes.pcolormesh(x, y, np.ma.masked_invalid(figures), cmap=cmap, shading="flat")
        figure.colorbar(mesh, ax=axes, label=name)
        chosen = [cell for cell in row_best if cell is not None]
        axes.plot([c.base_unit for c in chosen], [getattr(c, grid.axis) for c in chosen], "o", color="white",
                  markeredgecolor="black", markersize=4, linestyle="none", label=f"best base unit of each {label}")
        if best is not None:
            axes.plot(best.base_unit, getattr(best, grid.axis), "*", color=BEST, markeredgecolor="black",
                      markersize=16,
                      label=f"highest chance: base unit {best.base_unit}, {label} {getattr(best, grid.axis)}")
        axes.set_xscale(across)
        axes.set_yscale(down)
        axes.set_ylabel(label)
    maps[0].legend(loc="lower left", bbox_to_anchor=(0, 1), ncols=2, fontsize="small", frameon=False)
    maps[1].set_xlabel("base unit")
    return figure


def tradeoff_figure(points, title, *, colour_label="goal", bound=(), flat=(), best=(), frontier=()):
    """Chance of reaching the goal against the expected loss. Above, the
    strategy's cells alone, at their own scale: every cell a grey dot, the
    best base unit of each goal (or loss limit) joined in order, and the
    trade-off cells (those no other beats) ringed. Below, beside them, flat
    betting of each cell's opening stake and bold play, the bound.
    `points`, `best`, `frontier`, `flat`, `bound`: (expected loss, chance,
    goal or loss limit) each."""
    figure = Figure(figsize=(10, 10), layout="constrained")
    near, wide = figure.subplots(2, 1)
    figure.suptitle(title)
    losses, chances, colours = zip(*points)
    low, high = min(colours), max(colours)
    near.scatter(losses, [100 * c for c in chances], color="#bbbbbb", s=10, label="every cell")
    if best:
        ordered = sorted(best, key=lambda point: point[2])
        near.plot([p[0] for p in ordered], [100 * p[1] for p in ordered], "-", color=EXACT, linewidth=1, zorder=2)
        line = near.scatter([p[0] for p in ordered], [100 * p[1] for p in ordered], c=[p[2] for p in ordered],
                            cmap="viridis", vmin=low, vmax=high, s=36, zorder=3,
                            label=f"best base unit of each {colour_label}, joined in order")
        if high > low:
            figure.colorbar(line, ax=near, label=colour_label)
    if frontier:
        near.scatter([p[0] for p in frontier], [100 * p[1] for p in frontier], facecolors="none",
                     edgecolors=BEST, s=110, linewidths=1.6, zorder=4, label="trade-off: no other cell beats it")
    near.set_xlabel("expected loss per session")
    near.set_ylabel("chance of reaching the goal, %")
    near.set_title("the strategy's cells", fontsize="medium")
    near.grid(True, alpha=0.3)
    near.legend(loc="best", fontsize="small")

    wide.scatter(losses, [100 * c for c in chances], c=colours, cmap="viridis", vmin=low, vmax=high, s=12,
                 label="strategy, each cell")
    if flat:
        flat_losses, flat_chances, flat_colours = zip(*flat)
        wide.scatter(flat_losses, [100 * c for c in flat_chances], c=flat_colours, cmap="viridis", vmin=low,
                     vmax=high, marker="x", s=18, linewidths=1, label="flat betting of the opening stake")
    if bound:
        bound_losses, bound_chances, bound_colours = zip(*bound)
        wide.scatter(bound_losses, [100 * c for c in bound_chances], c=bound_colours, cmap="viridis", vmin=low,
                     vmax=high, marker="*", s=140, edgecolors="black", linewidths=0.8,
                     label="bound: bold play, the best chance any betting has")
    wide.set_xlabel("expected loss per session")
    wide.set_ylabel("chance of reaching the goal, %")
    wide.set_title("beside flat betting and the bound", fontsize="medium")
    wide.grid(True, alpha=0.3)
    wide.legend(loc="best", fontsize="small")
    return figure


def draw(path, file_format, rows, title, amounts, best):
    """Writes the figure to `path` in `file_format` (png, svg or pdf); False,
    writing nothing, when no candidate was solved. `amounts`: the session's
    (initial balance, goal, loss limit)."""
    solved = [row for row in rows if row["odds"] is not None]
    if not solved:
        return False
    figure = analysis_figure(rows, title, amounts, best)
    write_figure(path, figure, file_format)
    return True


def write_figure(path, figure, file_format):
    """The figure in `file_format` at `path`, whole or not at all (whole_file)."""
    write_whole(path, lambda file: figure.savefig(file, format=file_format), binary=True)


# Bars of the final-balance histogram, at most.
FINAL_BINS = 40


def final_balances_panel(axes, odds, initial_balance, goal):
    """The final balance's distribution as a histogram wide enough to see,
    the sessions reaching the goal in green and those short of it in red,
    with their shares written on it."""
    amounts = np.array([amount for amount, _ in odds.final_balances], dtype=float)
    chances = 100 * np.array([probability for _, probability in odds.final_balances])
    target = initial_balance + goal
    reached = amounts >= target - 0.005
    low, high = amounts.min(), amounts.max()
    bins = np.linspace(low, high, FINAL_BINS + 1) if high > low else np.array([low - 0.5, high + 0.5])
    for chosen, colour in ((reached, GOAL), (~reached, FLOOR)):
        if chosen.any():
            axes.hist(amounts[chosen], bins=bins, weights=chances[chosen], color=colour, alpha=0.75)
    top = axes.get_ylim()[1]
    axes.set_ylim(0, top * 1.25)  # room for the words above the bars
    axes.text(0.98, 0.95, f"goal reached {100 * odds.chance:.2f} %", transform=axes.transAxes, ha="right",
              va="top", color=GOAL, fontsize="large", fontweight="bold")
    words = f"loss floor {100 * odds.chance_loss_floor:.2f} %"
    if odds.chance_table_limit > 0:
        words += f", table limit {100 * odds.chance_table_limit:.2f} %"
    axes.text(0.02, 0.95, words, transform=axes.transAxes, ha="left", va="top", color=FLOOR, fontsize="large",
              fontweight="bold")


def analysis_figure(rows, title, amounts, best):
    """The chance of reaching the goal against the base unit, exact beside
    the estimates with their intervals (and the floor's and the table
    limit's chances when a limit stops sessions); the expected final balance;
    and the exact distribution of the final balance for the best candidate,
    with the goal and the floor marked."""
    initial_balance, goal, max_loss = amounts
    solved = [row for row in rows if row["odds"] is not None]
    figure = Figure(figsize=(10, 10), layout="constrained")
    chance, final, spread = figure.subplots(3, 1)
    figure.suptitle(title)

    units = [row["base_unit"] for row in solved]
    for axes in (chance, final):
        axes.set_xscale(scale_for(units))
        axes.set_xlabel("base unit")
        axes.grid(True, alpha=0.3)

    marker = "o" if len(units) <= 40 else None
    chance.plot(units, [row["odds"].percentage for row in solved], color=EXACT, marker=marker,
                label="exact: reaching the goal")
    if any(row["odds"].chance_table_limit > 0 for row in solved):
        chance.plot(units, [100 * row["odds"].chance_loss_floor for row in solved], color=FLOOR, marker=marker,
                    linewidth=1, label="exact: stopped at the loss floor")
        chance.plot(units, [100 * row["odds"].chance_table_limit for row in solved], color=LIMIT, marker=marker,
                    linewidth=1, label="exact: stopped at the table limit")
    flat = [row for row in solved if row.get("flat") is not None]
    if flat:
        chance.plot([row["base_unit"] for row in flat], [row["flat"].percentage for row in flat], color=FLAT,
                    marker=marker, linewidth=1, label="flat betting of the opening stake")
    bound = best["odds"].bound
    if bound is not None:
        chance.axhline(100 * bound, color=BOUND, linestyle="--", linewidth=1,
                       label=f"bound: bold play, {100 * bound:.2f} %")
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
    chance.plot(best["base_unit"], best["odds"].percentage, "*", color=BEST, markeredgecolor="black",
                markersize=14, linestyle="none", label=f"best: base unit {best['base_unit']}")
    chance.set_ylabel("chance, %")
    chance.legend(loc="best", fontsize="small")

    final.plot(units, [row["odds"].expected_final_balance for row in solved], color=EXACT, marker=marker,
               label="exact")
    if flat:
        final.plot([row["base_unit"] for row in flat], [row["flat"].expected_final_balance for row in flat],
                   color=FLAT, marker=marker, linewidth=1, label="flat betting of the opening stake")
    final.plot(best["base_unit"], best["odds"].expected_final_balance, "*", color=BEST, markeredgecolor="black",
               markersize=14, linestyle="none", label=f"best: base unit {best['base_unit']}")
    final.axhline(initial_balance, color=START, linestyle="--", linewidth=1, label="initial balance")
    final.set_ylabel("expected final balance")
    final.legend(loc="best", fontsize="small")

    final_balances_panel(spread, best["odds"], initial_balance, goal)
    spread.axvline(initial_balance, color=START, linestyle="--", linewidth=1, label="initial balance")
    spread.axvline(initial_balance + goal, color=GOAL, linestyle="-.", linewidth=1.2,
                   label=f"goal {initial_balance + goal}")
    spread.axvline(initial_balance - max_loss, color=FLOOR, linestyle=":", linewidth=1.2,
                   label=f"loss floor {initial_balance - max_loss}")
    spread.set_xlabel("final balance")
    spread.set_ylabel("share of sessions, %")
    spread.set_title(f"final balance at base unit {best['base_unit']} (exact)", fontsize="medium")
    spread.grid(True, alpha=0.3)
    spread.legend(loc="center", fontsize="small")
    return figure
