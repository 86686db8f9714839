"""What `zedezor analyze` prints: the table, the JSON document, and the choice of the best row."""

from __future__ import annotations

import dataclasses

from ..rules import fits


def describe(args):
    text = (
        f"balance {args.balance}, goal {args.goal}, max loss {args.max_loss}, "
        f"{args.progression.capitalize()} progression"
    )
    if args.table_limit is not None:
        text += f", table limit {args.table_limit} per street"
    return text


def score(args, row):
    """The ranking rule of rank_base_units: a candidate that does not fit
    counts as 0."""
    return row["odds"].chance if fits(row["base_unit"], args.balance, args.goal, args.max_loss) else 0.0


def best_row(args, rows):
    """The best solved candidate, the first of equal chances; None if none."""
    solved = [row for row in rows if row["odds"] is not None]
    return max(solved, key=lambda row: score(args, row), default=None)


def print_table(args, rows, best):
    print(f"Session: {describe(args)}")
    limit = args.table_limit is not None
    header = f"{'base unit':>10}  {'rank':>4}  {'exact chance':>12}  {'floor':>8}  "
    if limit:
        header += f"{'limit':>8}  "
    header += f"{'exp. spins':>10}  {'spins sd':>8}  {'exp. final':>11}  {'estimate':>9}  {'95% interval':>15}"
    print(header)
    solved = sorted((row for row in rows if row["odds"] is not None), key=lambda row: -score(args, row))
    ranks = {id(row): place for place, row in enumerate(solved, 1)}
    any_unfit = False
    for row in rows:
        unit = row["base_unit"]
        unfit = not fits(unit, args.balance, args.goal, args.max_loss)
        any_unfit |= unfit
        mark = "*" if unfit else " "
        odds = row["odds"]
        if odds is None:
            line = f"{unit:>10}{mark} {'-':>4}  {'refused':>12}"
            width = len(header) - 28
        else:
            line = f"{unit:>10}{mark} {ranks[id(row)]:>4}  {odds.percentage:>10.4f} %  {100 * odds.chance_loss_floor:>6.2f} %  "
            if limit:
                line += f"{100 * odds.chance_table_limit:>6.2f} %  "
            line += f"{odds.expected_spins:>10.1f}  {odds.spins_sd:>8.1f}  {odds.expected_final_balance:>11.2f}"
            width = len(line)
        if row["estimate"] is not None:
            found = row["estimate"]
            line = line.ljust(width) + f"  {found.percentage:>7.2f} %  {found.low:>6.2f} - {found.high:>6.2f}"
        print(line.rstrip())
        for error in row["errors"]:
            print(f"{'':>12}{error}")
    if any_unfit:
        print("* above the goal, the balance or the loss limit: the base-unit search counts it as 0 %")
    if best is None:
        print("No candidate could be solved exactly.")
        return
    refused = sum(row["odds"] is None for row in rows)
    among = f" (of the {len(rows) - refused} solved; {refused} refused)" if refused else ""
    print(f"Best base unit by the exact chance: {best['base_unit']} ({best['odds'].percentage:.4f} %){among}")


def print_repeat(args, best, played):
    """The best candidate played again: a row per count of sessions."""
    if not played:
        return
    print(f"\nPlayed again: base unit {best['base_unit']}, each session from the balance of {args.balance} (exact):")
    print(f"{'sessions':>10}  {'ahead':>8}  {'even':>8}  {f'down {args.max_loss} or more':>18}  {'expected total':>15}")
    for repeated in played:
        print(f"{repeated.sessions:>10}  {100 * repeated.chance_ahead:>6.2f} %  {100 * repeated.chance_even:>6.2f} %  "
              f"{100 * repeated.chance_losing_max_loss:>16.2f} %  {repeated.expected_total:>15.2f}")


def print_landscape(grid):
    """The grid by its rows: each goal's (or loss limit's) best base unit."""
    if grid is None:
        return
    label = "goal" if grid.axis == "goal" else "max loss"
    refused = sum(cell.odds is None for row in grid.cells for cell in row)
    print(f"\nLandscape: {len(grid.base_units)} base units at each {label} "
          f"({len(grid.cells) * len(grid.base_units)} cells, {refused} refused):")
    print(f"{label:>10}  {'best base unit':>14}  {'exact chance':>12}  {'exp. loss':>10}  {'refused':>7}")
    for value, row, chosen in zip(grid.values, grid.cells, grid.best_in_rows()):
        down = sum(cell.odds is None for cell in row)
        if chosen is None:
            print(f"{value:>10}  {'-':>14}  {'refused':>12}  {'-':>10}  {down:>7}")
            continue
        loss = grid.initial_balance - chosen.odds.expected_final_balance
        print(f"{value:>10}  {chosen.base_unit:>14}  {100 * chosen.odds.chance:>10.4f} %  {loss:>10.2f}  {down:>7}")
    best = grid.best
    if best is not None:
        print(f"Best cell by the exact chance: base unit {best.base_unit} at {label} {getattr(best, grid.axis)} "
              f"({100 * best.odds.chance:.4f} %)")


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
            "expected_loss": None if chosen is None else grid.initial_balance - chosen.odds.expected_final_balance,
            "refused": sum(cell.odds is None for cell in row),
        })
    best = grid.best
    cells = grid.rows()
    return {
        "axis": grid.axis,
        "values": list(grid.values),
        "base_units": list(grid.base_units),
        "best": None if best is None else next(
            cell for cell in cells if cell["base_unit"] == best.base_unit and cell[grid.axis] == getattr(best, grid.axis)),
        "rows": rows,
        "cells": cells,
    }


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
            "seed": args.seed,
        },
        "candidates": [
            {
                "base_unit": row["base_unit"],
                "fits": fits(row["base_unit"], args.balance, args.goal, args.max_loss),
                "exact": odds_fields(row["odds"]),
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
    }
