"""Python code that reaches into what the modules are working on: keys whose
comparison is Python code in the namespaces they read, containers shrunk or
grown by host code and callbacks, globals rebound from __round__, __index__ and
__del__. Each case runs in a fresh interpreter, so that a crash fails the
test rather than ending the run, and must end exactly as plain Python code
would: the same answer and generator state, or the same clean exception."""

import json
import textwrap
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parents[1]
EXTRA_PATH = (TESTS / "strategy_analysis", TESTS / "support")

# `run` is the module's function or the plain-Python one, as the test asks;
# the case leaves its answer in `outcome`.
PRELUDE = """
import gc, json, random, sys
import Tarvin_Zedezor as tz
import sim_oracle
PLAIN = {"simulator": sim_oracle.simulator, "percentage": sim_oracle.percentage}
MODULE = {"simulator": tz.Tarvin_Zedezor_Simulator, "percentage": tz.Tarvin_Zedezor_Percentage}
run = (PLAIN if WHICH == "plain" else MODULE)[CALL]

def attempt(*args):
    try:
        return {"answer": run(*args)}
    except Exception as error:
        return {"error": type(error).__name__, "message": str(error)}

def state():
    return hash(random.randint.__self__.getstate()) if hasattr(random.randint, "__self__") else None
"""

# name: (function, the case). The keys share the hash of a name that the
# check or the draw looks up, and are met before that name is found (or
# found missing).
CASES = {
    # A lookup of "randint" in the generator's own dict compares with this
    # key; its __eq__ dropped the generator while it was being looked at.
    "str-subclass key beside randint in the generator's dict": ("simulator", """
        class Evil(str):
            armed = False
            def __hash__(self): return hash("randint")
            def __eq__(self, other):
                if Evil.armed: Evil.armed = False; random.randint = None
                return False
        g = random.Random(5); random.randint = g.randint; vars(g)[Evil("x")] = 1; del g
        Evil.armed = True
        outcome = attempt(1, 100, 50, 100)
        outcome.update(state=state(), armed=Evil.armed)
    """),
    # random's own code reads _index at every draw: its comparison runs there too.
    "str-subclass key before _index in random's namespace": ("percentage", """
        class Evil(str):
            armed = False
            def __hash__(self): return hash("_index")
            def __eq__(self, other):
                if Evil.armed: Evil.armed = False; random.randint = None
                return False
        g = random.Random(5); random.randint = g.randint; del g
        index = random._index; del random._index
        vars(random)[Evil("x")] = 1; random._index = index
        Evil.armed = True
        outcome = attempt(1, 100, 50, 100, "u", True)
        outcome.update(armed=Evil.armed)
    """),
    # The opening round(initial_balance, 2) swaps the generator.
    "the generator replaced from __round__": ("simulator", """
        random.seed(3)
        class Amount(float):
            def __round__(self, digits=None):
                random.randint = random.Random(11).randint
                return round(float(self), digits)
        outcome = attempt(1, Amount(100), 50, 100)
        outcome.update(state=state())
    """),
    # The first balance dies when the first bet replaces it.
    "the generator replaced from __del__": ("simulator", """
        random.seed(4)
        class Dying(float):
            def __del__(self):
                random.randint = random.Random(12).randint
        class Amount(float):
            def __round__(self, digits=None):
                return Dying(round(float(self), digits))
        outcome = attempt(1, Amount(100), 50, 100)
        outcome.update(state=state())
    """),
}


def run_both(python, function, case):
    """The case with the module's function, then with the plain-Python one."""
    outcomes = []
    for which in ("module", "plain"):
        code = f"CALL, WHICH = {function!r}, {which!r}\n" + PRELUDE + textwrap.dedent(case)
        result = python(code + "\nprint(json.dumps(outcome))\n", extra_path=EXTRA_PATH, check=False, timeout=300)
        assert result.returncode == 0, f"{which} ended with {result.returncode}:\n{result.stderr}"
        outcomes.append(json.loads(result.stdout.strip().splitlines()[-1]))
    return outcomes


@pytest.mark.parametrize("name", CASES)
def test_the_module_ends_as_plain_python_does(python, name):
    module, plain = run_both(python, *CASES[name])
    assert module == plain


# Cases without a plain-Python counterpart at hand: the exact outcome.
INSTALLER = """
import gc, json, os, sys, tempfile
sys._MEIPASS = tempfile.mkdtemp()  # nothing there for the import to patch
import Add_strategy_Tarvin_Zedezor as installer
path = os.path.join(tempfile.mkdtemp(), "page.html")
LINES = ["first\\n", '<div id="m">\\n', "</div>\\n", "last\\n"]
with open(path, "w") as file:
    file.writelines(LINES)
"""

LIVE = """
import gc, json
import Tarvin_Zedezor as tz
from fakehost import FakeHost
host = FakeHost(spins=[1, 1, 1, 1], history=[0] * 13)
tz.Rondavo, tz.Glimmerplot, tz.time = host.rondavo, host.glimmerplot, host.time
SORTED_STREETS = [1, 2, 5, 6, 9, 10]  # groups A and B, in the order they are clicked
def placement_streets():  # the placement's own sorted copy, reached as any code can
    for found in gc.get_objects():
        if type(found) is list and found == SORTED_STREETS and found is not SORTED_STREETS:
            return found
def clear_streets():
    found = placement_streets()
    if found is not None:
        found.clear()
    return found is not None
"""
PLAY = """
tz.Tarvin_Zedezor_Strategy("casino-7", "table-3", "EUR", 1, 100, 10, 50,
                           ["Groups A and B", "Tarvin Zedezor Martingale"], "p@example.org", "v2", False)
outcome = {"clicked": [call.args[2] for call in host.calls("click_on_triple")][:7]}
"""

EXACT = {
    # The markers reach the list of lines and empty it: `for line in lines`
    # ends after the first line.
    "lines cleared while the markers are walked": (INSTALLER + """
class Markers:
    def __iter__(self):
        for found in gc.get_objects():
            if type(found) is list and found == LINES and found is not LINES:
                found.clear()
        return iter(['id="m"'])
installer.delete_blocks_from_html_file(path, Markers())
outcome = {"file": open(path).read()}
""", {"file": "first\n"}),
    # The first bet's streets are emptied at its first click, by the host or by
    # the click count's __index__: that bet clicks one street, the next all six.
    "streets cleared by the host's click": (LIVE + """
cleared = []
host.respond("click_on_triple", lambda *args: cleared or cleared.append(clear_streets()))
""" + PLAY, {"clicked": [1, 1, 2, 5, 6, 9, 10]}),
    # Grown instead, by a street: that bet clicks it too, as `for` would.
    "streets grown by the host's click": (LIVE + """
grown = []
host.respond("click_on_triple", lambda *args: grown or grown.append(placement_streets().append(12)))
""" + PLAY.replace("[:7]", "[:13]"), {"clicked": [1, 2, 5, 6, 9, 10, 12, 1, 2, 5, 6, 9, 10]}),
    "streets cleared by a click count's __index__": (LIVE + """
class Count:
    armed = True
    def __index__(self):
        if Count.armed:
            Count.armed = not clear_streets()
        return 1
host.respond("find_best_combination", lambda casino, table, currency, stake, version: {stake: Count()})
""" + PLAY, {"clicked": [1, 1, 2, 5, 6, 9, 10]}),
}


@pytest.mark.parametrize("name", EXACT)
def test_the_exact_outcome(python, name):
    code, expected = EXACT[name]
    result = python(code + "\nprint(json.dumps(outcome))\n", check=False, timeout=300)
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout.strip().splitlines()[-1]) == expected

