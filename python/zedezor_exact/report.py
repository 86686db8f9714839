"""The analysis as one self-contained HTML page: every table, every picture inline."""

from __future__ import annotations

import base64
import html
import io
import math

from .whole_file import write_whole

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
    return f"<table><thead><tr>{head}</tr></thead><tbody>{''.join(body)}</tbody></table>"


def _facts(mapping, digits=2):
    """A two-column table of named figures: fractions named chance_* in
    percent, other numbers with `digits` decimals (None: as given)."""
    rows = []
    for name, value in mapping.items():
        if isinstance(value, (dict, list, tuple)):
            continue
        percent = name.startswith("chance") and isinstance(value, float)
        rows.append((html.escape(name.replace("_", " ")), _cell(value, 4 if percent else digits, percent)))
    return _table(("figure", "value"), rows, text_columns=(0,))


def _image(figure, caption):
    """A matplotlib figure as an inline PNG (nothing fetched when the page opens)."""
    buffer = io.BytesIO()
    figure.savefig(buffer, format="png", dpi=100)
    data = base64.b64encode(buffer.getvalue()).decode("ascii")
    return (f'<figure><img alt="{html.escape(caption)}" src="data:image/png;base64,{data}">'
            f"<figcaption>{html.escape(caption)}</figcaption></figure>")


def _candidates(document):
    session = document["session"]
    limit = session.get("table_limit") is not None
    flat = any(candidate.get("flat") for candidate in document["candidates"])
    header = ["base unit", "fits", "exact chance", "floor"] + (["table limit"] if limit else []) + [
        "expected spins", "expected final balance", "expected loss", "expected stake"] + (
        ["flat betting's chance", "flat betting's loss"] if flat else []) + ["estimate", "95 % interval"]
    rows, best = [], None
    for index, candidate in enumerate(document["candidates"]):
        exact, found = candidate.get("exact"), candidate.get("estimate")
        if candidate["base_unit"] == document.get("best_base_unit") and exact is not None and best is None:
            best = index
        row = [_cell(candidate["base_unit"]), _cell(candidate["fits"])]
        if exact is None:
            row += ["refused"] + ["-"] * (len(header) - 5)
        else:
            row += [_cell(exact["chance"], 4, True), _cell(exact["chance_loss_floor"], 2, True)]
            if limit:
                row.append(_cell(exact["chance_table_limit"], 2, True))
            loss = exact.get("expected_loss", session["balance"] - exact["expected_final_balance"])
            row += [_cell(exact["expected_spins"], 1), _cell(exact["expected_final_balance"], 2), _cell(loss, 2),
                    _cell(exact["expected_stake"], 2)]
            if flat:
                baseline = candidate.get("flat") or {}
                row += [_cell(baseline.get("chance"), 4, True), _cell(baseline.get("expected_loss"), 2)]
        if found is None:
            row += ["-", "-"]
        else:
            row += [f"{found['percentage']:.2f} %", f"{found['low']:.2f} - {found['high']:.2f} %"]
        rows.append(row)
    text = _table(header, rows, best=best)
    errors = [f"<li>{_cell(c['base_unit'])}: {html.escape('; '.join(c['errors']))}</li>"
              for c in document["candidates"] if c.get("errors")]
    if errors:
        text += f"<p class='note'>Refused or failed:</p><ul class='note'>{''.join(errors)}</ul>"
    return text


def render(document, figures=(), *, title="Exact analysis") -> str:
    """The page for a `zedezor analyze` JSON document and the pictures
    drawn beside it: (section, caption, matplotlib Figure) triples, each
    shown in the section it names ("candidates", "repeat", "landscape"...)."""
    session = document["session"]
    parts = [f"<h1>{html.escape(title)}</h1>"]
    if document.get("interrupted"):
        parts.append("<p class='warning'>This run was cut short (Ctrl-C): the page shows what was solved "
                     "by then, and marks what was not.</p>")
    parts += ["<h2 id='session'>Session</h2>", _facts(session, None)]
    pictures = {}
    for section, caption, figure in figures:
        pictures.setdefault(section, []).append(_image(figure, caption))

    best = document.get("best_base_unit")
    parts.append("<h2 id='candidates'>Candidates</h2>")
    parts.append(f"<p>Best base unit by the exact chance: <strong>{_cell(best)}</strong>.</p>" if best is not None
                 else "<p>No candidate could be solved exactly.</p>")
    parts.append(_candidates(document))
    parts += pictures.get("candidates", [])

    for key, heading in (("bound", "The bound and flat betting"), ("cost", "The cost")):
        if document.get(key):
            parts.append(f"<h2 id='{key}'>{heading}</h2>")
            parts.append(_facts(document[key]))
            parts += pictures.get(key, [])

    repeat = document.get("repeat")
    if repeat:
        parts.append("<h2 id='repeat'>Playing it again</h2>")
        parts.append(f"<p>Base unit {_cell(repeat['base_unit'])}, each session from the starting balance of "
                     f"{_cell(session['balance'])}; exact distribution of the total result.</p>")
        parts.append(_table(
            ("sessions", "ahead in total", "even", f"down {session['max_loss']} or more", "expected total"),
            [(str(r["sessions"]), _cell(r["chance_ahead"], 2, True), _cell(r["chance_even"], 2, True),
              _cell(r["chance_losing_max_loss"], 2, True), _cell(r["expected_total"], 2)) for r in repeat["rows"]]))
        parts += pictures.get("repeat", [])

    grid = document.get("landscape")
    if grid:
        label = "goal" if grid["axis"] == "goal" else "loss limit"
        parts.append("<h2 id='landscape'>The landscape</h2>")
        cell = grid.get("best")
        if cell:
            parts.append(f"<p>Best cell: base unit <strong>{_cell(cell['base_unit'])}</strong> at {label} "
                         f"<strong>{_cell(cell[grid['axis']])}</strong>, {_cell(cell['chance'], 4, True)}.</p>")
        parts.append(_table(
            (label, "best base unit", "exact chance", "expected loss", "refused"),
            [(_cell(r["value"]), _cell(r["base_unit"]), _cell(r["chance"], 4, True), _cell(r["expected_loss"], 2),
              str(r["refused"])) for r in grid["rows"]]))
        parts += pictures.get("landscape", []) + pictures.get("tradeoff", [])

    body = "\n".join(parts)
    return (f"<!DOCTYPE html>\n<html lang='en'><head><meta charset='utf-8'>"
            f"<meta name='viewport' content='width=device-width, initial-scale=1'>"
            f"<title>{html.escape(title)}</title><style>{STYLE}</style></head>\n<body>\n{body}\n</body></html>\n")


def write_report(path, document, figures=(), *, title="Exact analysis"):
    """Writes the page to `path` (UTF-8), whole or not at all (whole_file)."""
    text = render(document, figures, title=title)
    write_whole(path, lambda file: file.write(text))
