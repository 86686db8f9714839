"""What the host writes for a session that the strategy did not finish (a
host operation failed, the table refused a request, Ctrl-C): from the
table's own account, each of the records the strategy did not hand over
(the balance lists, the summary row, the e-mail, the chart, the report
page), every one written whether or not the others could be."""

from dataclasses import dataclass, field
from datetime import datetime

from sandbox import chart as _chart
from sandbox.ending import Ending
from sandbox.money import money
from sandbox.records import format_time

OUTCOME = "Interrupted"
STRATEGY = "Tarvin Zedezor"
# The host writes these records itself, so they come from the host's address.
HOST_SENDER = "Sandbox host <host@sandbox.invalid>"
SOURCE = "table"  # the balance lists' "from", where they are the table's


@dataclass
class Salvage:
    cause: str                  # what stopped the session, in one line
    left_on_layout: str = ""    # the bet placed and not settled, in words; empty when there is none
    written: dict = field(default_factory=dict)  # record -> path, of what was written now
    failed: dict = field(default_factory=dict)   # record -> what could not be written, and why


class _Undrawn(Exception):
    """The chart, whose image could not be drawn: its reason, as it is."""


def left_on_layout(table):
    """The bet lying on the layout unsettled, in one sentence, or ""."""
    layout = table.layout
    if not layout:
        return ""
    stakes = sorted(set(layout.values()))
    streets = ", ".join(map(str, layout))
    spread = f"{money(stakes[0])} on each of streets {streets}" if len(stakes) == 1 else \
        ", ".join(f"{money(amount)} on street {street}" for street, amount in layout.items())
    return (f"bet {len(table.bets) + 1} was left on the layout, not settled: {spread} "
            f"({money(sum(layout.values()))} in all), which the table's balance of {money(table.balance)} "
            f"does not count")


def complete(session, table, cause, *, to_addr):
    """Writes what the strategy left unwritten of `session` at `table`, which
    `cause` (one line) cut short; the e-mail goes to `to_addr`."""
    salvage = Salvage(cause, left_on_layout(table))
    records, terms = session.records, session.terms
    bets = table.bets
    initial_balance = terms.initial_balance if terms else table.bankroll
    notes = ["The balances here are the table's own account."]
    if salvage.left_on_layout:
        notes.append(salvage.left_on_layout[0].upper() + salvage.left_on_layout[1:] + ".")
    session.ending = Ending("interrupted", f"the session was cut short after {len(bets)} settled bets: {cause}",
                            None)
    total_time = format_time(max(0, int(session.clock.time() - session.opened_at)))
    # The chart is one record like the others: one that cannot be drawn
    # leaves the e-mail and the page to go without it.
    image, undrawn = None, None
    try:
        image = session.chart(table)
    except Exception as error:
        undrawn = f"not drawn ({type(error).__name__}: {error})"

    def attempt(record, write, failure="not written"):
        try:
            salvage.written[record] = write()
        except _Undrawn as why:
            salvage.failed[record] = str(why)
        except Exception as error:  # each record on its own: one failing leaves the others to be tried
            salvage.failed[record] = f"{failure} ({type(error).__name__}: {error})"

    def journal():
        session.journal.flush()
        return records.journal_path

    def lists():
        records.save_lists(list(range(len(bets) + 1)), [initial_balance] + [spin.balance for spin in bets],
                           source=SOURCE)
        return records.balances_path

    def summary():
        records.save_data([datetime.now().date().strftime("%d/%m/%Y"), table.casino, STRATEGY,
                           terms.base_unit if terms else "", initial_balance, terms.goal if terms else "",
                           table.balance, OUTCOME, total_time])
        return records.sessions_path

    def mail():
        # Its final balance is the table's: there is no balance of the strategy's to set beside it.
        details = dict(session.report_details(table, notes), table_balance=None)
        return records.send_email(table.casino, table.name, to_addr, OUTCOME, table.currency,
                                  terms.base_unit if terms else "", initial_balance, table.balance,
                                  terms.goal if terms else "", total_time, STRATEGY, from_addr=HOST_SENDER,
                                  **details, chart_png=None if image is None else _chart.png(image))

    def chart():
        if image is None:
            raise _Undrawn(undrawn)
        return session.write_chart(image)

    def page():
        return session.write_report_page(table, OUTCOME, table.balance, total_time, image, notes)

    if session.journal.unwritten:
        missing = len(session.journal.unwritten)
        attempt("Journal", journal, f"{records.journal_path} lacks its last {missing} spin{'s' * (missing != 1)}"
                                    if records.journal_path.exists() else "not written")
    if records.lists_written == 0:
        attempt("Lists", lists)
    if records.rows_written == 0:
        attempt("Summary", summary)
    if not records.sent:
        attempt("E-mail", mail)
    if not any(plot.png_path for plot in session.charts):
        attempt("Chart", chart)
    if session.report_path is None:
        attempt("Report", page)
    return salvage
