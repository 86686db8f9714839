"""The landscape's trade-off: the cells no other cell beats.

Across goals no single cell is "best": a smaller goal is reached more often
and costs less, a larger one pays more. A cell is beaten when another asks
at least as much of the session (a goal at least as large, or a loss limit
at most as large) and has at least its chance and at most its expected
loss, better in one of them. The cells left are the choices worth making;
which of them to take is the player's call.
"""

from __future__ import annotations

import numpy as np


def undominated(grid) -> list:
    """The cells of `grid` (a solve_grid Grid) that no other cell beats, in
    the order of the grid's values (ascending goal or loss limit), then by
    chance, best first. Cells not solved take no part; of cells equal in all
    three, the first in the grid is kept."""
    # A larger goal asks more; so does a smaller loss limit.
    ask = (lambda cell: cell.goal) if grid.axis == "goal" else (lambda cell: -cell.max_loss)
    cells = [cell for row in grid.cells for cell in row if cell.odds is not None]
    # The most demanding first, so that whatever could beat a cell comes before it.
    cells.sort(key=lambda cell: (-ask(cell), -cell.odds.chance, cell.odds.expected_loss))
    kept, chances, losses = [], np.empty(len(cells)), np.empty(len(cells))
    for cell in cells:
        count = len(kept)
        chance, loss = cell.odds.chance, cell.odds.expected_loss
        if count and np.any((chances[:count] >= chance) & (losses[:count] <= loss)):
            continue
        chances[count], losses[count] = chance, loss
        kept.append(cell)
    kept.sort(key=lambda cell: (getattr(cell, grid.axis), -cell.odds.chance))
    return kept
