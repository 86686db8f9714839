"""One sandbox host session: the clock, the tables, the records and the
chart settings that the host modules (Rondavo, Glimmerplot) work on.

The host modules keep no state of their own; they act on the active
session, so a copy of them loaded from another path acts on the same one."""

import secrets
from datetime import datetime
from pathlib import Path

from sandbox import analysis as _analysis
from sandbox import chart as _chart
from sandbox import ending as _ending
from sandbox import files
from sandbox import report_page
from sandbox.clock import VirtualClock
from sandbox.journal import Journal
from sandbox.records import Records
from sandbox.table import Table, TableError

_active = None


def new_session_id():
    """The wall-clock time the session opened, and a few random letters that
    keep two sessions of the same second apart."""
    return f"{datetime.now():%Y%m%d-%H%M%S}-{secrets.token_hex(2)}"


class Session:
    def __init__(self, output_dir, *, speed=0.0, clock=None, chart_window=None, chart_linger=0.0, terms=None,
                 currency=None, seed=None):
        """`chart_window`: True to require a Tk window for charts, False for none,
        None to show one when a display is available. `chart_linger`: real
        seconds a chart window stays up once the strategy hands it control.
        `terms`: the player's sandbox.terms.Terms, which the strategy's calls
        do not all carry (the loss limit, the progression); with them the
        host says why the session ended and analyses it. `seed`: of the
        analysis's simulated estimate."""
        self.clock = clock if clock is not None else VirtualClock(speed=speed)
        self.opened_at = self.clock.time()
        self.id = new_session_id()
        self.output_dir = Path(output_dir)
        self.records = Records(self.output_dir, self.id)
        self.journal = Journal(self.records.journal_path, self.id, self.clock)
        self.terms, self.currency, self.seed = terms, currency, seed
        self.tables = {}
        self.calls = []       # (operation, args, kwargs) of every host call, in order
        self.spoken = []      # what speak_message said
        self.message_listeners = []
        self.chart_window = chart_window
        self.chart_linger = chart_linger
        self.charts = []      # every GlimmerPlot made in this session
        self.ending = None    # sandbox.ending.Ending, once the report is sent
        self.report_path = None
        self._analysis = {}

    def add_table(self, casino, name, **options):
        """Opens a table on this session's clock, journalling every spin;
        options as for sandbox.table.Table."""
        table = Table(self.clock, casino=casino, name=name, journal=self.journal, **options)
        self.tables[casino, name] = table
        return table

    def table(self, casino, name):
        try:
            return self.tables[casino, name]
        except (KeyError, TypeError):
            raise TableError(f"there is no sandbox table {name!r} at casino {casino!r}") from None

    def record(self, operation, args, kwargs=None):
        # Lists are copied: callers keep appending to the ones they pass.
        args = tuple(list(a) if isinstance(a, list) else a for a in args)
        self.calls.append((operation, args, dict(kwargs or {})))

    def say(self, message):
        self.spoken.append(message)
        for listener in self.message_listeners:
            listener(message)

    # -- what the host knows of the session -------------------------------

    def analysis(self, table):
        """The analysis of the terms at `table`'s limit (worked out once), or None without terms."""
        if self.terms is None:
            return None
        limit = table.table_limit
        if limit not in self._analysis:
            self._analysis[limit] = _analysis.analyse(self.terms, limit, seed=self.seed)
        return self._analysis[limit]

    def explain_end(self, table, balance):
        """Why the session at `table` stopped at `balance`, or None without terms."""
        if self.terms is None:
            return None
        next_stake = _ending.stakes(self.terms, [bool(spin.payout) for spin in table.bets])[-1]
        return _ending.explain(self.terms, balance, next_stake, table.table_limit, played=bool(table.bets))

    def chart(self, table, title="Session"):
        """The chart of the table's own account of the session: the start, then
        the balance after every spin bet on."""
        balances = [self.terms.initial_balance if self.terms else table.bankroll]
        balances += [spin.balance for spin in table.bets]
        return _chart.render(title, "Tarvin Zedezor", list(range(len(balances))), balances, balances[0], 0,
                             goal=self.terms.target if self.terms else None,
                             floor=self.terms.floor if self.terms else None, currency=self.currency or table.currency)

    def table_at(self, casino):
        """The one table this session plays at `casino`, or None."""
        found = [table for (at, _), table in self.tables.items() if at == casino]
        return found[0] if len(found) == 1 else None

    def save_data(self, row):
        """The strategy's summary row, with the table's own balance beside its own."""
        row = list(row)
        table = self.table_at(row[1]) if len(row) > 1 else None
        self.records.save_data(row, table_balance=table.balance if table else None)

    def send_report(self, casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal,
                    total_time, strategy, *, from_addr):
        """The host's end of a session: the e-mail with what the host adds to
        the strategy's values, then the session's report page, each written
        whether or not the other could be (the first failure is raised)."""
        args = (casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal,
                total_time, strategy)
        try:
            played = self.table(casino, table)
        except TableError:
            played = None
        if played is None:  # a table this session does not know: the strategy's values alone
            self.records.send_email(*args, from_addr=from_addr)
            return
        self.ending = self.explain_end(played, balance)
        image = self.chart(played)
        failures = []
        try:
            self.records.send_email(*args, from_addr=from_addr, **self.report_details(played),
                                    chart_png=_chart.png(image))
        except Exception as error:
            failures.append(error)
        try:
            self.write_report_page(played, result, balance, total_time, image)
        except Exception as error:
            failures.append(error)
        if failures:
            raise failures[0]

    def write_chart(self, image):
        """The chart's PNG in the output folder, under a name of this session's own."""
        self.output_dir.mkdir(parents=True, exist_ok=True)
        return files.write_new(self.output_dir, f"live_stats-{self.records.stem()}", ".png", _chart.png(image))

    def report_details(self, table, notes=()):
        """What the host adds to the strategy's values in the e-mail."""
        return dict(loss_limit=self.terms.max_loss if self.terms else None, spins=len(table.bets),
                    reason=self.ending.reason if self.ending else None, table_balance=table.balance, notes=notes)

    def write_report_page(self, table, result, balance, total_time, image, notes=()):
        self.report_path = report_page.write(self.output_dir, f"{self.records.stem()}-report", session=self,
                                             table=table, result=result, balance=balance, total_time=total_time,
                                             chart=image, notes=notes)
        return self.report_path

    def activate(self):
        global _active
        _active = self
        return self

    def close(self):
        """Closes any chart window still open and stops being the active session."""
        global _active
        for chart in self.charts:
            chart.close()
        if _active is self:
            _active = None

    def __enter__(self):
        return self.activate()

    def __exit__(self, *exc):
        self.close()


def open_session(output_dir, **options):
    """A new session, made the active one."""
    return Session(output_dir, **options).activate()


def active():
    if _active is None:
        raise RuntimeError("no sandbox session is open: call sandbox.open_session(output_dir) first")
    return _active
