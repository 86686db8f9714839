"""What `zedezor analyze` prints: the table, the JSON document, and the choice of the best row."""

from __future__ import annotations

import dataclasses
import json
import math

from ..bound import best_chance, bound_is_optimum
from .._rules import WHEELS, fits, house_edge

WHEEL_NAMES = {"european": "one zero", "american": "two zeros"}


def describe(args):
    text = (
        f"balance {args.balance}, goal {args.goal}, max loss {args.max_loss}, "
        f"{args.progression.capitalize()} progression"
    )
    if args.table_limit is not None:
        text += f", table limit {args.table_limit} per street"
    if args.wheel != "european":
        text += f", wheel with {WHEEL_NAMES[args.wheel]}"
    return text


def bound(args):
    """The best chance any betting in whole cents has for the session's
    amounts; None when they are not known (a landscape cut short before it
    chose them) or the bound refuses them."""
    if args.goal is None or args.max_loss is None:
        return None
    try:
        return best_chance(args.balance, args.goal, args.max_loss, wheel=args.wheel)
    except ValueError:
        return None


def bound_reached(args):
    """Whether the bound is the optimum (bold play can be played at every
    balance of its path, and no table limit applies), not only "at most"."""
    return args.table_limit is None and bound_is_optimum(args.balance, args.goal, args.max_loss, wheel=args.wheel)


def score(args, row):
    """The ranking rule of rank_base_units: a candidate that does not fit
    counts as 0."""
    return row["odds"].chance if fits(row["base_unit"], args.balance, args.goal, args.max_loss) else 0.0


def best_row(args, rows):
    """The best candidate that can be played to the goal (solved, fitting,
    a chance above 0), the first of equal chances; None if none."""
    playable = [row for row in rows if row["odds"] is not None and score(args, row) > 0]
    return max(playable, key=lambda row: score(args, row), default=None)


def refusal(args, error):
    """Why the exact solve refused a candidate, in the command's words."""
    from .._core import ChainTooLargeError

    if isinstance(error, ChainTooLargeError):
        bound = f"--max-memory {args.max_memory} MiB"
        if error.searching:
            return (f"exact refused: needs more than {bound} (the search for one level's states passed "
                    f"{error.states} of them); a larger base unit or a smaller loss limit or goal needs less")
        return (f"exact refused: needs {error.needed / 2**20:.1f} MiB, more than {bound}; "
                "a larger base unit or a smaller loss limit or goal needs less")
    return f"exact refused: {error}"


def table_header(args):
    header = f"{'base unit':>10}  {'exact chance':>12}  {'at floor':>8}  "
    if args.table_limit is not None:
        header += f"{'limit':>8}  "
    header += f"{'exp. spins':>10}  {'spins sd':>8}  {'exp. final':>11}"
    return header if args.no_estimate else header + f"  {'estimate':>9}  {'95% interval':>15}"


def table_top(args):
    """The lines above the rows."""
    return [f"Session: {describe(args)}", table_header(args)]


def table_row(args, row, *, interrupted=False):
    """A candidate's lines, in the header's columns: its figures, then its
    errors. `interrupted`: a row with neither was not solved."""
    unit = row["base_unit"]
    mark = " " if fits(unit, args.balance, args.goal, args.max_loss) else "*"
    odds = row["odds"]
    # the estimate's columns begin where the header's do
    width = len(table_header(args)) - 28
    if odds is None:
        line = f"{unit:>10}{mark} {'not solved' if interrupted and not row['errors'] else 'refused':>12}"
    else:
        line = f"{unit:>10}{mark} {odds.percentage:>10.4f} %  {100 * odds.chance_loss_floor:>6.2f} %  "
        if args.table_limit is not None:
            line += f"{100 * odds.chance_table_limit:>6.2f} %  "
        line += f"{odds.expected_spins:>10.1f}  {odds.spins_sd:>8.1f}  {odds.expected_final_balance:>11.2f}"
    if row["estimate"] is not None:
        found = row["estimate"]
        line = line.ljust(width) + f"  {found.percentage:>7.2f} %  {found.low:>6.2f} - {found.high:>6.2f}"
    return [line.rstrip()] + [f"{'':>12}{error}" for error in row["errors"]]


# Candidates the closing ranking names, best first.
RANKING_SHOWN = 10


def table_end(args, rows, best):
    """The lines below the rows: the mark's meaning, the ranking and the best
    candidate."""
    lines = [f"at floor: the sessions stopped at the loss floor, as the next stake would pass it; each loses "
             f"up to {args.max_loss}"]
    if best is not None and best["odds"].chance_loss_floor > 0 and args.table_limit is None:
        lines[0] += f" (base unit {best['base_unit']}: {floor_loss(args, best['odds']):.2f} on average)"
    if any(not fits(row["base_unit"], args.balance, args.goal, args.max_loss) for row in rows):
        lines.append("* above the goal, the balance or the loss limit: the base-unit search counts it as 0 %")
    solved = [row for row in rows if row["odds"] is not None]
    if not solved:
        lines.append("No candidate could be solved exactly.")
        return lines
    if best is None:
        lines.append("No candidate can be played: each one solved is above the goal, the balance or the loss "
                     "limit, or never reaches the goal.")
        return lines
    ranked = sorted(solved, key=lambda row: -score(args, row))
    shown = ", ".join(str(row["base_unit"]) for row in ranked[:RANKING_SHOWN])
    more = f" and {len(ranked) - RANKING_SHOWN} more" if len(ranked) > RANKING_SHOWN else ""
    lines.append(f"Ranked by the exact chance: {shown}{more}")
    others = []
    refused = sum(row["odds"] is None and bool(row["errors"]) for row in rows)
    unfinished = sum(row["odds"] is None and not row["errors"] for row in rows)  # an interrupted run
    if refused:
        others.append(f"{refused} refused")
    if unfinished:
        others.append(f"{unfinished} not finished")
    among = f" (of the {len(solved)} solved; {'; '.join(others)})" if others else ""
    lines.append(f"Best base unit by the exact chance: {best['base_unit']} ({best['odds'].percentage:.4f} %){among}")
    return lines


def print_table(args, rows, best):
    for line in table_top(args) + [line for row in rows for line in table_row(args, row)] + table_end(args, rows, best):
        print(line)


def bound_lines(args):
    """The bound below the table: the best any betting in whole cents can
    do, said as the optimum only where it is one."""
    chance = bound(args)
    if chance is None:
        return []
    if bound_reached(args):
        return [f"Bound: {100 * chance:.4f} %, the best chance any way of betting whole cents has of reaching "
                "the goal,", "  reached by bold play: stake what reaches the goal, or all that is left above the floor"]
    why = ("it leaves out the table limit, which bold play's stakes pass" if args.table_limit is not None else
           "the loss floor's test in cents refuses some of bold play's stakes here, so no betting may reach it")
    return [f"Bound: at most {100 * chance:.4f} %: no way of betting whole cents reaches the goal more often",
            f"  ({why})"]


def cost_lines(args, rows):
    """The cost of each candidate's session, and flat betting of its opening stake."""
    edge, pockets = house_edge(args.wheel), WHEELS[args.wheel]
    lines = [f"Cost: each spin keeps {pockets - 36}/{pockets} ({100 * edge:.2f} %) of its stake on average,",
             f"  so a session's expected loss is its expected stake times that; an hour is {args.spins_per_hour} spins"]
    baseline = args.progression != "flat" and not args.no_flat
    header = f"{'base unit':>10}  {'exp. stake':>11}  {'exp. loss':>10}  {'loss/spin':>9}  {'loss/hour':>9}"
    if baseline:
        header += f"  {'flat chance':>11}  {'flat loss':>10}"
    lines.append(header)
    for row in rows:
        odds, flat = row["odds"], row.get("flat")
        line = f"{row['base_unit']:>10}  "
        if odds is None:
            line += f"{'-':>11}  {'-':>10}  {'-':>9}  {'-':>9}"
        else:
            line += (
                f"{odds.expected_stake:>11.2f}  {odds.expected_loss:>10.2f}  {odds.loss_per_spin:>9.4f}  "
                f"{odds.loss_per_hour(args.spins_per_hour):>9.2f}"
            )
        if baseline:
            line += f"  {'-':>11}  {'-':>10}" if flat is None else f"  {flat.percentage:>9.4f} %  {flat.expected_loss:>10.2f}"
        lines.append(line)
    return lines


def print_repeat(args, best, played):
    """The best candidate played again: a row per count of sessions."""
    if not played:
        return
    print(f"\nPlayed again: base unit {best['base_unit']}, each session from the balance of {args.balance} (exact):")
    print(f"{'sessions':>10}  {'ahead':>8}  {'even':>8}  {f'down {args.max_loss} or more':>18}  {'expected total':>15}")
    for repeated in played:
        print(f"{repeated.sessions:>10}  {100 * repeated.chance_ahead:>6.2f} %  {100 * repeated.chance_even:>6.2f} %  "
              f"{100 * repeated.chance_losing_max_loss:>16.2f} %  {repeated.expected_total:>15.2f}")
    print(floor_note(args, best))


def floor_loss(args, odds):
    """What a session stopped at the loss floor loses on average: the final
    balances short of the goal, without a table limit to stop others there."""
    if args.table_limit is not None or not odds.final_balances:
        return math.nan
    start = round(args.balance, 2)
    short = [(amount, chance) for amount, chance in odds.final_balances if amount < start]
    weight = sum(chance for _, chance in short)
    return sum((start - amount) * chance for amount, chance in short) / weight if weight else math.nan


def floor_note(args, best):
    """What "down the loss limit or more" counts, beside the sessions that stop at the floor."""
    odds = best["odds"]
    loss = floor_loss(args, odds)
    each = f", losing {loss:.2f} on average" if math.isfinite(loss) else ""
    return (f"  down {args.max_loss} or more: the total at or below -{args.max_loss}. One session loses at most "
            f"{args.max_loss}, stopping at the loss floor ({100 * odds.chance_loss_floor:.2f} % of sessions{each}) "
            "before the next stake would pass it.")


# Trade-off cells the text names, at most; the JSON document has them all.
TRADEOFF_SHOWN = 30


def print_landscape(grid, args=None):
    """The grid by its rows, each goal's (or loss limit's) best base unit by
    the exact chance; then the trade-off cells, which no other cell beats;
    and where the table's goal came from, when the landscape chose it."""
    if grid is None:
        return
    from ..tradeoff import undominated

    label = "goal" if grid.axis == "goal" else "max loss"
    refused = sum(cell.error is not None for row in grid.cells for cell in row)
    unsolved = f", {grid.not_solved} not solved" if grid.not_solved else ""
    print(f"\nLandscape: {len(grid.base_units)} base units at each {label} "
          f"({len(grid.cells) * len(grid.base_units)} cells, {refused} refused{unsolved}); "
          f"at each {label}, the base unit of the highest exact chance:")
    print(f"{label:>10}  {'best base unit':>14}  {'exact chance':>12}  {'exp. loss':>10}  {'refused':>7}")
    for value, row, chosen in zip(grid.values, grid.cells, grid.best_in_rows()):
        down = sum(cell.error is not None for cell in row)
        if chosen is None:
            missing = "refused" if down == len(row) else "not solved"
            print(f"{value:>10}  {'-':>14}  {missing:>12}  {'-':>10}  {down:>7}")
            continue
        loss = chosen.odds.expected_loss
        print(f"{value:>10}  {chosen.base_unit:>14}  {100 * chosen.odds.chance:>10.4f} %  {loss:>10.2f}  {down:>7}")
    best = undominated(grid)
    if best:
        asks = "a goal at least as large" if grid.axis == "goal" else "a loss limit at most as large"
        print(f"\nTrade-off: the {len(best)} cells no other beats on both the chance and the expected loss "
              f"with {asks}:")
        print(f"{label:>10}  {'base unit':>10}  {'exact chance':>12}  {'exp. loss':>10}")
        for cell in best[:TRADEOFF_SHOWN]:
            print(f"{getattr(cell, grid.axis):>10}  {cell.base_unit:>10}  {100 * cell.odds.chance:>10.4f} %  "
                  f"{cell.odds.expected_loss:>10.2f}")
        if len(best) > TRADEOFF_SHOWN:
            print(f"  and {len(best) - TRADEOFF_SHOWN} more (all in --json)")
    chosen = chosen_from_landscape(args, grid)
    if chosen:
        print(chosen)


def chosen_from_landscape(args, grid):
    """Where the table's goal (or loss limit) came from when none was given; None when it was."""
    if args is None or not getattr(args, "chosen_from_landscape", False):
        return None
    name, option = ("goal", "--goal") if grid.axis == "goal" else ("loss limit", "--max-loss")
    value = getattr(args, grid.axis)
    if grid.best is None:
        return f"The table's {name}, {value}, is the landscape's first ({option} not given, no cell solved)."
    return (f"The table's {name}, {value}, is that of the landscape's cell of the highest chance ({option} not "
            f"given): the smallest {name}s are reached most often, so give {option} for the one you mean to play.")


def landscape_fields(grid):
    """The grid in the JSON document: each row's best, the best cell, every cell."""
    if grid is None:
        return None
    rows = []
    for value, row, chosen in zip(grid.values, grid.cells, grid.best_in_rows()):
        rows.append({
            "value": value,
            "base_unit": None if chosen is None else chosen.base_unit,
            "chance": None if chosen is None else chosen.odds.chance,
            "expected_loss": None if chosen is None else chosen.odds.expected_loss,
            "refused": sum(cell.error is not None for cell in row),
        })
    from ..tradeoff import undominated

    best = grid.best
    cells = grid.rows()
    return {
        "axis": grid.axis,
        "values": list(grid.values),
        "base_units": list(grid.base_units),
        "best": None if best is None else next(
            cell for cell in cells if cell["base_unit"] == best.base_unit and cell[grid.axis] == getattr(best, grid.axis)),
        # each row's best: the base unit of the highest exact chance there
        "rows": rows,
        # the cells no other beats on both the chance and the expected loss
        # at a goal at least as large (a loss limit at most as large)
        "tradeoff": [{"base_unit": cell.base_unit, grid.axis: getattr(cell, grid.axis), "chance": cell.odds.chance,
                      "expected_loss": cell.odds.expected_loss} for cell in undominated(grid)],
        "cells": cells,
        "not_solved": grid.not_solved,
    }


def bound_fields(args, best):
    """The bound beside the best candidate's chance and flat betting's."""
    chance = bound(args)
    reached = chance is not None and bound_reached(args)
    fields = {
        # The best chance any betting in whole cents has (bold play's); at a
        # table limit it bounds the chances there too.
        "chance": chance,
        # True: bold play reaches it, it is the optimum; False: "at most",
        # an upper bound that no betting may reach.
        "optimum": reached,
        "by": "bold play: stake what reaches the goal, or all that is left above the floor",
    }
    if best is not None:
        fields["chance_best_candidate"] = best["odds"].chance
        if best["flat"] is not None:
            fields["chance_flat_betting"] = best["flat"].chance
    return fields


def cost_fields(args, best):
    """What the best candidate's session costs; None when none was solved."""
    if best is None:
        return None
    odds = best["odds"]
    fields = {
        "base_unit": best["base_unit"],
        "expected_stake": odds.expected_stake,
        "house_edge_percent": 100 * odds.house_edge,
        "expected_loss": odds.expected_loss,
        "loss_per_spin": odds.loss_per_spin,
        "spins_per_hour": args.spins_per_hour,
        "loss_per_hour": odds.loss_per_hour(args.spins_per_hour),
    }
    if best["flat"] is not None:
        fields["expected_loss_flat_betting"] = best["flat"].expected_loss
    return fields


def json_text(document):
    """The document as valid JSON: a figure that is not finite (a cost per
    hour at an enormous spin rate) is written as null, and named in
    "not_finite"."""
    found = []

    def finite(value, where):
        if isinstance(value, float) and not math.isfinite(value):
            found.append(where)
            return None
        if isinstance(value, dict):
            return {key: finite(item, f"{where}.{key}" if where else key) for key, item in value.items()}
        if isinstance(value, (list, tuple)):
            return [finite(item, f"{where}[{index}]") for index, item in enumerate(value)]
        return value

    clean = finite(document, "")
    if found:
        clean["not_finite"] = found
    return json.dumps(clean, indent=2, allow_nan=False)


def document(args, rows, best, played=None, grid=None):
    def odds_fields(odds):
        if odds is None:
            return None
        return {
            "chance": odds.chance,
            "chance_loss_floor": odds.chance_loss_floor,
            "chance_table_limit": odds.chance_table_limit,
            "expected_spins": odds.expected_spins,
            "spins_sd": odds.spins_sd,
            "expected_stake": odds.expected_stake,
            "expected_final_balance": odds.expected_final_balance,
            "expected_loss": odds.expected_loss,
            "house_edge": odds.house_edge,
            "loss_per_spin": odds.loss_per_spin,
            "loss_per_hour": odds.loss_per_hour(args.spins_per_hour),
            "states": odds.states,
            "final_balances": [list(pair) for pair in odds.final_balances],
        }

    return {
        "session": {
            "balance": args.balance,
            "goal": args.goal,
            "max_loss": args.max_loss,
            "progression": args.progression,
            "table_limit": args.table_limit,
            "wheel": args.wheel,
            "spins_per_hour": args.spins_per_hour,
            "seed": args.seed,
        },
        "bound": bound_fields(args, best),
        "cost": cost_fields(args, best),
        "candidates": [
            {
                "base_unit": row["base_unit"],
                "fits": None if args.goal is None or args.max_loss is None
                else fits(row["base_unit"], args.balance, args.goal, args.max_loss),
                "exact": odds_fields(row["odds"]),
                "flat": odds_fields(row["flat"]),
                "estimate": None if row["estimate"] is None else dataclasses.asdict(row["estimate"]),
                "errors": row["errors"],
            }
            for row in rows
        ],
        "best_base_unit": None if best is None else best["base_unit"],
        "repeat": None if not played else {
            "base_unit": best["base_unit"],
            "rows": [repeated.row() for repeated in played],
        },
        "landscape": landscape_fields(grid),
        # where the table's goal (or loss limit) came from, when none was given
        "goal_origin": None if grid is None else chosen_from_landscape(args, grid),
    }
