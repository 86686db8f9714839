"""A recording stand-in for the host application.

A FakeHost answers every host operation the strategy uses, from a script
where a test gives one and from a small table model otherwise, and keeps one
ordered log of every host, graph and sleep call with its arguments.

The table model: `history` holds the results the table already shows (newest
first) and `spins` the results still to come. A true answer of
`bet_time_closed` means the wheel has turned: the next spin moves to the
front of the history, where `result_check(casino, table, 1)` reads it. When
no spin is left `bet_time_closed` raises Exhausted, so that a run that would
go on for ever fails instead.

Use it by rebinding the strategy module's names (`host.install(tz,
monkeypatch)`): `Rondavo`, `Glimmerplot` and `time`. The modules Rondavo,
Glimmerplot and Oddslate beside this file are the host the strategy module
imports at load; they answer from a default FakeHost and touch nothing.
"""

import collections
import datetime
import types

RONDAVO_OPERATIONS = (
    "is_light", "mute", "speak_message", "can_I_bet", "bet_time_closed", "result_check",
    "max_bets", "optimize_bet_placement", "find_best_combination", "click_at_base_unit",
    "click_on_triple", "click_at_double", "format_time", "save_balance", "save_data",
    "send_email", "get_base_units",
)
GRAPH_METHODS = ("update_graph", "keep_alive", "run")


class Exhausted(AssertionError):
    """The script ran out: the table has no spin left to show."""


class Call(collections.namedtuple("Call", "name args kwargs")):
    def __repr__(self):
        shown = [repr(a) for a in self.args] + [f"{k}={v!r}" for k, v in self.kwargs.items()]
        return f"{self.name}({', '.join(shown)})"


def _snapshot(value):
    # Lists the caller keeps growing are logged as they were at the call.
    return list(value) if type(value) is list else value


class FakeHost:
    def __init__(self, spins=(), history=(), *, table_limit=1000, plan="Old way", journal=None,
                 start_time=1_700_000_000.0):
        self.log = []
        self.upcoming = collections.deque(spins)
        self.shown = list(history)
        self.table_limit = table_limit
        self.plan = plan
        self.journal = journal  # a path: every call is also appended there at once
        self.now = start_time
        self.time_answers = collections.deque()
        self._scripts = {}
        self._responders = {}
        self.rondavo = types.SimpleNamespace(**{name: self._operation(name) for name in RONDAVO_OPERATIONS})
        self.glimmerplot = types.SimpleNamespace(GlimmerPlot=self._open_window)
        self.time = types.SimpleNamespace(time=self._time, sleep=self._sleep)
        self.windows = []

    # ---- scripting ---------------------------------------------------------

    def script(self, name, *answers):
        """The next calls of `name` answer these values in turn (an exception
        instance is raised instead); after them the default answers again."""
        self._scripts.setdefault(name, collections.deque()).extend(answers)
        return self

    def respond(self, name, function):
        """Every call of `name` answers function(*args, **kwargs)."""
        self._responders[name] = function
        return self

    def times(self, *values):
        """The next time.time() calls answer these values in turn."""
        self.time_answers.extend(values)
        return self

    def install(self, module, monkeypatch):
        monkeypatch.setattr(module, "Rondavo", self.rondavo)
        monkeypatch.setattr(module, "Glimmerplot", self.glimmerplot)
        monkeypatch.setattr(module, "time", self.time)
        return self

    # ---- reading the log -----------------------------------------------------

    def names(self):
        return [call.name for call in self.log]

    def calls(self, *names):
        return [call for call in self.log if call.name in names]

    def args(self, name):
        return [call.args for call in self.log if call.name == name]

    def sleeps(self):
        return [call.args[0] for call in self.log if call.name == "sleep"]

    # ---- recording -------------------------------------------------------------

    def record(self, name, args, kwargs=None):
        call = Call(name, tuple(_snapshot(a) for a in args), dict(kwargs or {}))
        self.log.append(call)
        if self.journal:
            with open(self.journal, "a") as journal:
                journal.write(repr(call) + "\n")
        return call

    def _answer(self, name, default, *args, **kwargs):
        if name in self._responders:
            return self._responders[name](*args, **kwargs)
        queue = self._scripts.get(name)
        if queue:
            answer = queue.popleft()
            if isinstance(answer, BaseException):
                raise answer
            return answer
        return default(*args, **kwargs) if callable(default) else default

    def _operation(self, name):
        behaviour = getattr(self, "_" + name)

        def operation(*args, **kwargs):
            self.record(name, args, kwargs)
            return behaviour(*args, **kwargs)

        operation.__name__ = operation.__qualname__ = name
        return operation

    # ---- the clock ---------------------------------------------------------------

    def _time(self):
        if self.time_answers:
            return self.time_answers.popleft()
        return self.now

    def _sleep(self, seconds):
        self.record("sleep", (seconds,))
        self._answer("sleep", None, seconds)
        self.now += seconds

    # ---- the table and the host's operations ---------------------------------------

    def _turn_wheel(self):
        if not self.upcoming:
            raise Exhausted("the table has no scripted spin left")
        self.shown.insert(0, self.upcoming.popleft())

    def _is_light(self, casino, table):
        return self._answer("is_light", False, casino, table)

    def _mute(self, casino, table):
        return self._answer("mute", None, casino, table)

    def _speak_message(self):
        return self._answer("speak_message", None)

    def _can_I_bet(self, casino, table):
        return self._answer("can_I_bet", True, casino, table)

    def _bet_time_closed(self, casino, table):
        closed = self._answer("bet_time_closed", True, casino, table)
        if closed:
            self._turn_wheel()
        return closed

    def _result_check(self, casino, table, k):
        return self._answer("result_check", lambda *a: self.shown[k - 1], casino, table, k)

    def _max_bets(self, casino, table):
        return self._answer("max_bets", lambda *a: (1, 100, self.table_limit), casino, table)

    def _optimize_bet_placement(self, casino, table, currency, streets, stake, version):
        return self._answer("optimize_bet_placement", lambda *a: self.plan,
                            casino, table, currency, streets, stake, version)

    def _find_best_combination(self, casino, table, currency, stake, version):
        # One chip of the street's whole stake.
        return self._answer("find_best_combination", lambda *a: {stake: 1}, casino, table, currency, stake, version)

    def _click_at_base_unit(self, *args):
        return self._answer("click_at_base_unit", None, *args)

    def _click_on_triple(self, casino, table, street):
        return self._answer("click_on_triple", None, casino, table, street)

    def _click_at_double(self, casino, table, initial_balance, version):
        return self._answer("click_at_double", None, casino, table, initial_balance, version)

    def _format_time(self, seconds):
        return self._answer("format_time", lambda s: str(datetime.timedelta(seconds=s)), seconds)

    def _save_balance(self, values):
        return self._answer("save_balance", None, values)

    def _save_data(self, row):
        return self._answer("save_data", None, row)

    def _send_email(self, *args, **kwargs):
        return self._answer("send_email", None, *args, **kwargs)

    def _get_base_units(self, casino, table, currency):
        return self._answer("get_base_units", (0.1, 0.2, 0.5, 1, 2), casino, table, currency)

    # ---- the live graph window --------------------------------------------------------

    def _open_window(self, *args):
        self.record("GlimmerPlot", args)
        self._answer("GlimmerPlot", None, *args)
        window = types.SimpleNamespace()
        for method in GRAPH_METHODS:
            setattr(window, method, self._window_method(method))
        self.windows.append(window)
        return window

    def _window_method(self, name):
        def method(*args, **kwargs):
            self.record(name, args, kwargs)
            return self._answer(name, None, *args, **kwargs)

        method.__name__ = name
        return method


# The host the stand-in modules answer for.
DEFAULT = FakeHost()
