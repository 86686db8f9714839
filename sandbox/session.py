"""One sandbox host session: the clock, the tables, the records and the
chart settings that the host modules (Rondavo, Glimmerplot) work on.

The host modules keep no state of their own; they act on the active
session, so a copy of them loaded from another path acts on the same one."""

from pathlib import Path

from sandbox.clock import VirtualClock
from sandbox.records import Records
from sandbox.table import Table, TableError

_active = None


class Session:
    def __init__(self, output_dir, *, speed=0.0, clock=None, chart_window=None, chart_linger=0.0):
        """`chart_window`: True to require a Tk window for charts, False for none,
        None to show one when a display is available. `chart_linger`: real
        seconds a chart window stays up once the strategy hands it control."""
        self.clock = clock if clock is not None else VirtualClock(speed=speed)
        self.output_dir = Path(output_dir)
        self.records = Records(self.output_dir, clock=self.clock)
        self.tables = {}
        self.calls = []       # (operation, args, kwargs) of every host call, in order
        self.spoken = []      # what speak_message said
        self.message_listeners = []
        self.chart_window = chart_window
        self.chart_linger = chart_linger
        self.charts = []      # every GlimmerPlot made in this session

    def add_table(self, casino, name, **options):
        """Opens a table on this session's clock; options as for sandbox.table.Table."""
        table = Table(self.clock, casino=casino, name=name, **options)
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
