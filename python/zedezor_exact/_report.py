"""The analysis as one self-contained HTML page: every table, every picture inline."""

from __future__ import annotations

import base64
import html
import io
import math

from ._whole_file import write_whole

STYLE = """
body { font: 15px/1.45 system-ui, sans-serif; margin: 2em auto; max-width: 72em; padding: 0 1em; color: #222; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 2em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; margin: 0.6em 0; }
th, td { padding: 0.2em 0.7em; border-bottom: 1px solid #e4e4e4; text-align: right; }
td { white-space: nowrap; }
th { background: #f3f3f3; } td.text, th.text { text-align: left; }
tr.best td { background: #fff4d6; font-weight: 600; }
figure { margin: 1em 0; } figure img { max-width: 100%; height: auto; border: 1px solid #eee; }
figcaption { color: #555; font-size: 0.9em; }
p.note { color: #555; font-size: 0.9em; }
p.warning { background: #fde8e8; padding: 0.5em 0.8em; border-left: 4px solid #d62728; }
ul.answer { font-size: 1.1em; padding-left: 1.2em; } ul.answer li { margin: 0.35em 0; }
div.scroll { overflow-x: auto; max-width: 100%; }
@media (max-width: 40em) {
  body { font-size: 14px; margin: 1em auto; } th, td { padding: 0.2em 0.4em; }
  /* a picture kept at a size whose words can be read, scrolled sideways */
  figure { overflow-x: auto; } figure img { max-width: none; width: 720px; }
}
"""


def _cell(value, digits=None, percent=False):
    """A number as the tables show it: as given without `digits` (an amount
    the user chose), else with that many decimals; a dash for nothing."""
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "-"
    if isinstance(value, bool):
        return "yes" if value else "no"
    if percent:
        return f"{100 * value:.{2 if digits is None else digits}f} %"
    if isinstance(value, float) and digits is not None:
        return f"{value:,.{digits}f}"
    return html.escape(str(value))


def _table(header, rows, *, best=None, text_columns=()):
    """An HTML table; `best` is the index of the row to mark."""
    head = "".join(f'<th class="{"text" if i in text_columns else ""}">{html.escape(h)}</th>'
                   for i, h in enumerate(header))
    body = []
    for index, row in enumerate(rows):
        cells = "".join(f'<td class="{"text" if i in text_columns else ""}">{c}</td>' for i, c in enumerate(row))
        body.append(f'<tr class="{"best" if index == best else ""}">{cells}</tr>')
    # a wide table scrolls on its own on a narrow screen, the page does not
    return f"<div class='scroll'><table><thead><tr>{head}</tr></thead><tbody>{''.join(body)}</tbody></table></div>"


def _image(figure, caption):
    """A matplotlib figure as an inline PNG (nothing fetched when the page opens)."""
    buffer = io.BytesIO()
    figure.savefig(buffer, format="png", dpi=100)
    data = base64.b64encode(buffer.getvalue()).decode("ascii")
    return (f'<figure><img alt="{html.escape(caption)}" src="data:image/png;base64,{data}">'
            f"<figcaption>{html.escape(caption)}</figcaption></figure>")


# The session's settings in a player's words.
SETTINGS = {
    "balance": "starting balance",
    "goal": "profit goal",
    "max_loss": "loss limit",
    "progression": "progression",
    "table_limit": "table limit per street",
    "wheel": "wheel",
    "spins_per_hour": "spins an hour",
    "seed": "seed of the simulation",
}


def _percent(value, digits=2):
    return _cell(value, digits, True)


def _money(value):
    return _cell(value, 2)


def _candidates(document):
    """The candidates' table in a player's words; the estimate's columns only when there are estimates."""
    session = document["session"]
    limit = session.get("table_limit") is not None
    flat = any(candidate.get("flat") for candidate in document["candidates"])
    estimated = any(candidate.get("estimate") for candidate in document["candidates"])
    header = ["base unit", "can be played", "reaches the goal", "stops at the loss floor"] + (
        ["stops at the table limit"] if limit else []) + [
        "spins on average", "final balance on average", "loses on average", "staked on average"] + (
        ["flat betting reaches the goal", "flat betting loses"] if flat else []) + (
        ["simulated", "simulated, 95 % range"] if estimated else [])
    rows, best = [], None
    for index, candidate in enumerate(document["candidates"]):
        exact, found = candidate.get("exact"), candidate.get("estimate")
        if candidate["base_unit"] == document.get("best_base_unit") and exact is not None and best is None:
            best = index
        row = [_cell(candidate["base_unit"]), _cell(candidate["fits"])]
        if exact is None:
            missing = "not solved" if document.get("interrupted") and not candidate.get("errors") else "refused"
            row += [missing] + ["-"] * (len(header) - 3 - (2 if estimated else 0))
        else:
            row += [_percent(exact["chance"], 4), _percent(exact["chance_loss_floor"])]
            if limit:
                row.append(_percent(exact["chance_table_limit"]))
            row += [_cell(exact["expected_spins"], 1), _money(exact["expected_final_balance"]),
                    _money(exact["expected_loss"]), _money(exact["expected_stake"])]
            if flat:
                baseline = candidate.get("flat") or {}
                row += [_percent(baseline.get("chance"), 4), _money(baseline.get("expected_loss"))]
        if estimated:
            row += (["-", "-"] if found is None else
                    [f"{found['percentage']:.2f} %", f"{found['low']:.2f} - {found['high']:.2f} %"])
        rows.append(row)
    text = _table(header, rows, best=best)
    errors = [f"<li>{_cell(c['base_unit'])}: {html.escape('; '.join(c['errors']))}</li>"
              for c in document["candidates"] if c.get("errors")]
    if errors:
        text += f"<p class='note'>Refused or failed:</p><ul class='note'>{''.join(errors)}</ul>"
    return text


def _best(document):
    """The best candidate's entry, or None."""
    unit = document.get("best_base_unit")
    return next((c for c in document["candidates"] if c["base_unit"] == unit and c.get("exact")), None)


def _bound_words(bound):
    """The bound in words that hold in both cases: the optimum, or only "at most"."""
    if bound.get("optimum"):
        return (f"No way of betting whole cents reaches this goal more often than <strong>"
                f"{_percent(bound['chance'])}</strong>, and bold play (staking what reaches the goal, or all that "
                "is left above the floor) reaches exactly that.")
    return (f"No way of betting whole cents reaches this goal more often than <strong>at most "
            f"{_percent(bound['chance'])}</strong>: a bound that no betting may reach here.")


def _compare(value, other, words):
    """words[0], [1] or [2] as `value` is above, level with (to 1e-12) or below `other`."""
    if abs(value - other) <= 1e-12 * max(1.0, abs(other)):
        return words[1]
    return words[0] if value > other else words[2]


def _summary(document):
    """The answer, in a few plain lines: the chance, the cost, ten sessions,
    flat betting beside it, the bound."""
    session, best, cost, bound = document["session"], _best(document), document.get("cost"), document.get("bound")
    if best is None:
        return ["<p>No base unit could be played to this goal: see below why each was refused.</p>"]
    exact, unit = best["exact"], _cell(best["base_unit"])
    lines = [f"With base unit <strong>{unit}</strong>, the best of those analysed, a session reaches the goal of "
             f"{_cell(session['goal'])} <strong>{_percent(exact['chance'])}</strong> of the time; "
             f"{_percent(exact['chance_loss_floor'])} of sessions stop at the loss floor, each losing up to "
             f"{_cell(session['max_loss'])}."]
    if cost:
        lines.append(f"On average a session loses <strong>{_money(cost['expected_loss'])}</strong>, which is "
                     f"<strong>{_money(cost['loss_per_hour'])} an hour</strong> at {_cell(session['spins_per_hour'])} "
                     "spins an hour: the wheel keeps its share of every stake.")
    ten = document.get("ten_sessions")
    if ten:
        lines.append(f"Ten such sessions, each from the starting balance, leave you ahead in total "
                     f"<strong>{_percent(ten['chance_ahead'])}</strong> of the time, and down "
                     f"{_cell(session['max_loss'])} or more {_percent(ten['chance_losing_max_loss'])} of the time.")
    flat = best.get("flat")
    if flat:
        often = _compare(flat["chance"], exact["chance"], ("more often", "as often", "less often"))
        loses = _compare(flat["expected_loss"], exact["expected_loss"], ("more", "as much", "less"))
        lines.append(f"Flat betting of the same opening stake reaches the goal {often} "
                     f"({_percent(flat['chance'])}) and loses {loses} ({_money(flat['expected_loss'])} a session).")
    if bound and bound.get("chance") is not None:
        lines.append(_bound_words(bound))
    return [f"<ul class='answer'>{''.join(f'<li>{line}</li>' for line in lines)}</ul>"]


def _tradeoff_table(grid, label):
    cells = grid.get("tradeoff") or []
    if not cells:
        return ""
    axis = grid["axis"]
    return (f"<p>The choices worth making: no other cell reaches the goal more often <em>and</em> loses less "
            f"with a {label} {'at least as large' if axis == 'goal' else 'at most as large'}. Which of them to "
            "take is a matter of how much you want to win against how much you are ready to lose.</p>"
            + _table((label, "base unit", "reaches the goal", "loses on average"),
                     [(_cell(c[axis]), _cell(c["base_unit"]), _percent(c["chance"], 4), _money(c["expected_loss"]))
                      for c in cells]))


def render(document, figures=(), *, title="Exact analysis") -> str:
    """The page for a `zedezor analyze` JSON document and the pictures
    drawn beside it: (section, caption, matplotlib Figure) triples, each
    shown in the section it names ("candidates", "repeat", "landscape"...).
    The answer first, in words; then each section titled for what it
    answers, and where the goal came from when the player gave none."""
    session = document["session"]
    pictures = {}
    for section, caption, figure in figures:
        pictures.setdefault(section, []).append(_image(figure, caption))

    parts = [f"<h1>{html.escape(title)}</h1>"]
    if document.get("interrupted"):
        parts.append("<p class='warning'>This run was cut short (Ctrl-C): the page shows what was solved "
                     "by then, and marks what was not.</p>")
    parts.append("<h2 id='answer'>The answer</h2>")
    if document.get("goal_origin"):
        parts.append(f"<p class='note'>{html.escape(document['goal_origin'])}</p>")
    parts += _summary(document)

    parts.append("<h2 id='candidates'>How often does each base unit reach the goal?</h2>")
    estimated = any(candidate.get("estimate") for candidate in document["candidates"])
    parts.append("<p>Exact chances, solved over every way a session can go" +
                 (", beside a simulation of the same sessions" if estimated else "") +
                 ". The highlighted row is the best by the exact chance.</p>")
    parts.append(_candidates(document))
    parts += pictures.get("candidates", [])

    cost = document.get("cost")
    if cost:
        parts.append("<h2 id='cost'>What does a session cost?</h2>")
        parts.append(_table(("", "base unit " + _cell(cost["base_unit"])), [
            ("staked in a session, on average", _money(cost["expected_stake"])),
            ("the wheel's share of every stake", f"{cost['house_edge_percent']:.2f} %"),
            ("lost in a session, on average", _money(cost["expected_loss"])),
            ("lost a spin, on average", _cell(cost["loss_per_spin"], 4)),
            (f"lost an hour, at {_cell(cost['spins_per_hour'])} spins an hour", _money(cost["loss_per_hour"])),
        ] + ([("flat betting: lost in a session", _money(cost["expected_loss_flat_betting"]))]
             if "expected_loss_flat_betting" in cost else []), text_columns=(0,)))

    bound = document.get("bound")
    if bound and bound.get("chance") is not None:
        parts.append("<h2 id='bound'>Could any betting do better?</h2>")
        rows = [("the best chance any betting has" if bound.get("optimum") else "at most, for any betting",
                 _percent(bound["chance"], 4))]
        if "chance_best_candidate" in bound:
            rows.append(("the best base unit's", _percent(bound["chance_best_candidate"], 4)))
        if "chance_flat_betting" in bound:
            rows.append(("flat betting of its opening stake", _percent(bound["chance_flat_betting"], 4)))
        parts.append(f"<p>{_bound_words(bound)}</p>")
        parts.append(_table(("", "reaches the goal"), rows, text_columns=(0,)))

    repeat = document.get("repeat")
    if repeat:
        parts.append("<h2 id='repeat'>What if you play again and again?</h2>")
        parts.append(f"<p>Base unit {_cell(repeat['base_unit'])}, each session from the starting balance of "
                     f"{_cell(session['balance'])}: the exact chances of the total. One session never loses more "
                     f"than {_cell(session['max_loss'])}; several can.</p>")
        parts.append(_table(
            ("sessions", "ahead in total", "even", f"down {session['max_loss']} or more", "total on average"),
            [(str(r["sessions"]), _percent(r["chance_ahead"]), _percent(r["chance_even"]),
              _percent(r["chance_losing_max_loss"]), _money(r["expected_total"])) for r in repeat["rows"]]))
        parts += pictures.get("repeat", [])

    grid = document.get("landscape")
    if grid:
        label = "goal" if grid["axis"] == "goal" else "loss limit"
        parts.append(f"<h2 id='landscape'>Which {label}, which base unit?</h2>")
        missing = f", {grid['not_solved']} not solved" if grid.get("not_solved") else ""
        parts.append(f"<p>Every base unit at every {label} ({len(grid['cells'])} cells{missing}). At each {label}, "
                     "the base unit that reaches the goal most often:</p>")
        parts.append(_table(
            (label, "best base unit", "reaches the goal", "loses on average", "refused"),
            [(_cell(r["value"]), _cell(r["base_unit"]), _percent(r["chance"], 4), _money(r["expected_loss"]),
              str(r["refused"])) for r in grid["rows"]]))
        parts += pictures.get("landscape", [])
        parts.append(_tradeoff_table(grid, label))
        parts += pictures.get("tradeoff", [])

    parts.append("<h2 id='session'>The session analysed</h2>")
    settings = {name: value for name, value in session.items() if name != "seed" or estimated}
    parts.append(_table(("", ""), [(SETTINGS.get(name, name.replace("_", " ")), _cell(value))
                                   for name, value in settings.items()], text_columns=(0,)))

    body = "\n".join(part for part in parts if part)
    return (f"<!DOCTYPE html>\n<html lang='en'><head><meta charset='utf-8'>"
            f"<meta name='viewport' content='width=device-width, initial-scale=1'>"
            f"<title>{html.escape(title)}</title><style>{STYLE}</style></head>\n<body>\n{body}\n</body></html>\n")


def write_report(path, document, figures=(), *, title="Exact analysis"):
    """Writes the page to `path` (UTF-8), whole or not at all (whole_file)."""
    text = render(document, figures, title=title)
    write_whole(path, lambda file: file.write(text))
