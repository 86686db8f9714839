"""The session report page: one self-contained HTML file per session, beside
the records, with the outcome and why, the chart (goal and loss floor
drawn), the analysis of the session's terms and the journal of every spin."""

import base64
import html

from sandbox import analysis as _analysis
from sandbox import chart as _chart
from sandbox import files
from sandbox.journal import stamp
from sandbox.money import money
from sandbox.records import accounts_agree

STYLE = """
body { font: 15px/1.45 system-ui, sans-serif; color: #1c1f26; margin: 2em auto; max-width: 920px; padding: 0 1em; }
h1 { font-size: 1.5em; margin-bottom: .2em; }
h2 { font-size: 1.15em; margin-top: 1.8em; border-bottom: 1px solid #d8dce3; }
.outcome { font-size: 1.2em; }
.reason { color: #4a5060; }
.reason::first-letter { text-transform: uppercase; }
table { border-collapse: collapse; }
th, td { padding: .2em .8em .2em 0; text-align: left; }
td.amount, td.number { text-align: right; font-variant-numeric: tabular-nums; }
#journal th { border-bottom: 1px solid #c8ccd4; }
#journal tr.won td.result { color: #1e8c46; }
#journal tr.lost td.result { color: #be3232; }
img { max-width: 100%; border: 1px solid #e2e6ec; }
.note { color: #4a5060; }
.alarm { color: #be3232; font-weight: bold; }
"""
JOURNAL_COLUMNS = (("spin", "Spin"), ("table_spin", "Table spin"), ("number", "Number"), ("stake", "Stake"),
                   ("result", "Result"), ("balance", "Balance"), ("table_time", "Table time"),
                   ("wall_time", "Wall-clock time"))


def _e(value):
    return html.escape(str(value))


def _rows(pairs):
    return "\n".join(f"<tr><th>{_e(label)}</th><td>{_e(value)}</td></tr>" for label, value in pairs)


def _journal(records):
    head = "".join(f"<th>{_e(title)}</th>" for _, title in JOURNAL_COLUMNS)
    body = []
    for record in records:
        cells = []
        for key, _ in JOURNAL_COLUMNS:
            value = record[key]
            if key in ("stake", "balance"):
                cells.append(f'<td class="amount">{money(value)}</td>')
            elif key in ("spin", "table_spin", "number"):
                cells.append(f'<td class="number">{"" if value is None else _e(value)}</td>')
            else:
                cells.append(f'<td class="{key}">{_e(value)}</td>')
        body.append(f'<tr class="{_e(record["result"]).replace(" ", "-")}">{"".join(cells)}</tr>')
    return f'<table id="journal"><thead><tr>{head}</tr></thead><tbody>\n' + "\n".join(body) + "\n</tbody></table>"


def write(folder, stem, *, session, table, result, balance, total_time, chart, notes=()):
    """Writes the page of `session`, played at `table`, as folder/stem.html (or
    stem-2.html, ... when taken); returns its path. `notes`: lines a player
    must read beside the outcome; `chart`: the chart's image, or None."""
    terms, currency = session.terms, table.currency
    agree = accounts_agree(balance, table.balance)
    summary = [("Session", session.id), ("Casino", table.casino), ("Table", table.name),
               ("Written", stamp()), ("Duration (table clock)", total_time),
               ("Spins played", len(table.bets)), ("Final balance", f"{money(balance)} {currency}"),
               ("Table's own balance", f"{money(table.balance)} {currency} ({'agrees' if agree else 'DISAGREES'})")]
    if not agree:
        notes = [f"The accounts disagree: the table's own balance is {money(table.balance)} {currency}, "
                 f"the strategy's {money(balance)} {currency}.", *notes]
    if terms is not None:
        summary += [("Base unit", f"{money(terms.base_unit)} {currency}"),
                    ("Initial balance", f"{money(terms.initial_balance)} {currency}"),
                    ("Goal", f"+{money(terms.goal)} {currency} (balance {money(terms.target)})"),
                    ("Loss limit", f"{money(terms.max_loss)} {currency} (floor {money(terms.floor)})"),
                    ("Pair of groups", terms.group), ("Progression", terms.progression.split()[-1])]
    summary.append(("Table limit", f"{money(table.table_limit)} {currency} per street"))

    analysis = session.analysis(table)
    if analysis is None:
        analysed = '<p class="note">The host was not told the session\'s terms, so it has no analysis.</p>'
    else:
        analysed = (f'<p class="note">{_e(analysis.describe())}</p>\n<table id="analysis">{_rows(analysis.rows())}'
                    f'</table>\n<p class="note">{_e(_analysis.SAME_FOR_EVERY_PAIR)}</p>')
    reason = f'<p class="reason">{_e(session.ending.reason)}</p>' if session.ending else ""
    reason += "".join(f'\n<p class="alarm">{_e(note)}</p>' for note in notes)
    if chart is None:  # it could not be drawn: the rest of the page stands without it
        picture = '<p class="note">The chart could not be drawn.</p>'
    else:
        picture = ('<img id="chart" alt="balance over the spins, with the goal and the loss floor"\n     '
                   f'src="data:image/png;base64,{base64.b64encode(_chart.png(chart)).decode("ascii")}">')
    page = f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Tarvin Zedezor session {_e(session.id)}</title>
<style>{STYLE}</style>
</head>
<body>
<h1>Tarvin Zedezor session {_e(session.id)}</h1>
<p class="outcome" id="outcome">{_e(result)}</p>
{reason}
<table id="summary">{_rows(summary)}</table>
<h2>Balance</h2>
{picture}
<h2>Analysis of these terms</h2>
{analysed}
<h2>Journal</h2>
{_journal(session.journal.records)}
</body>
</html>
"""
    return files.write_new(folder, stem, ".html", page.encode("utf-8"))
