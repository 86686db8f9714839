"""The module keeps the round and range it found in the builtins when it
loaded. Replaced before the load, the replacements are what the simulator
and the estimate call, on every path (exact doubles, the runtime's own number
types); replaced after it, they are never called. Each case runs in a fresh
interpreter, against the plain-Python oracle calling the same replacements."""

import json
from pathlib import Path

import pytest

ORACLE = Path(__file__).resolve().parents[1] / "strategy_analysis"

# The replacements record what they are asked only while armed, so that the
# imports the module makes as it loads are not counted (nor changed).
CHILD = """
import builtins, json, random, sys
from decimal import Decimal
sys.path.insert(0, {oracle!r})
import sim_oracle

ROUND, RANGE = builtins.round, builtins.range
log = {{"round": 0, "range": [], "next": 0, "drawn": 0}}
armed = False

def replaced_round(x, *digits):
    if not armed:
        return ROUND(x, *digits)
    log["round"] += 1
    if {round_kind!r} == "drawing" and log["round"] % 97 == 0:
        log["drawn"] += 1
        random.random()
    return ROUND(x, 1) if {round_kind!r} == "one digit" else ROUND(x, *digits)

def replaced_range(*args):
    if not armed:
        return RANGE(*args)
    log["range"].append(args)
    fewer = RANGE(args[0] // 25)
    if {range_kind!r} == "range object":
        return fewer
    def sessions():
        for i in fewer:
            log["next"] += 1
            random.random()  # the generator moves between sessions
            yield i
    return sessions()

def install():
    if {round_kind!r} != "builtin":
        builtins.round = replaced_round
    if {range_kind!r} != "builtin":
        builtins.range = replaced_range

def restore():
    builtins.round, builtins.range = ROUND, RANGE

AMOUNTS = {amounts}

def run(simulator, percentage):
    global armed
    for key in log:
        log[key] = [] if key == "range" else 0
    random.seed(11)
    armed = True
    outcomes = [simulator(*AMOUNTS) for _ in RANGE(30)]
    estimate = percentage(*AMOUNTS, "u", True)
    armed = False
    return {{"outcomes": outcomes, "estimate": estimate, "type": type(estimate).__name__,
             "state": random.getstate(), "log": dict(log)}}

{body}
"""

BEFORE_IMPORT = """
install()
import Tarvin_Zedezor as tz
restore()  # what the builtins hold now no longer matters
module = run(tz.Tarvin_Zedezor_Simulator, tz.Tarvin_Zedezor_Percentage)
install()
oracle = run(sim_oracle.simulator, sim_oracle.percentage)
restore()
print(json.dumps({"module": module, "oracle": oracle}))
"""

AFTER_IMPORT = """
import Tarvin_Zedezor as tz
install()
module = run(tz.Tarvin_Zedezor_Simulator, tz.Tarvin_Zedezor_Percentage)
restore()
oracle = run(sim_oracle.simulator, sim_oracle.percentage)
print(json.dumps({"module": module, "oracle": oracle}))
"""

INTS = "(1, 200, 10, 50)"
DECIMALS = "(Decimal('0.5'), Decimal('100'), Decimal('7.25'), Decimal('60'))"


def outcome(python, body, round_kind, range_kind, amounts):
    child = CHILD.format(oracle=str(ORACLE), round_kind=round_kind, range_kind=range_kind, amounts=amounts,
                         body=body)
    found = json.loads(python(child).stdout.strip().splitlines()[-1])
    return found["module"], found["oracle"]


# (round, range, amounts); "builtin" leaves that one alone
REPLACED_BEFORE = [
    ("recording", "builtin", INTS),
    ("one digit", "builtin", INTS),
    ("one digit", "builtin", DECIMALS),
    ("drawing", "builtin", INTS),
    ("builtin", "range object", INTS),
    ("builtin", "generator", INTS),
    ("builtin", "generator", DECIMALS),
    ("one digit", "generator", DECIMALS),
    ("drawing", "range object", INTS),
]


@pytest.mark.parametrize("round_kind, range_kind, amounts", REPLACED_BEFORE)
def test_replaced_before_the_load_they_are_what_runs(python, round_kind, range_kind, amounts):
    module, oracle = outcome(python, BEFORE_IMPORT, round_kind, range_kind, amounts)
    # same results, same generator state, and the replacements were called
    # exactly as often as the plain-Python rendition calls them
    assert module == oracle
    log = module["log"]
    assert module["type"] == "float"
    if round_kind != "builtin":
        assert log["round"] > 30
    if round_kind == "drawing":
        assert log["drawn"] > 0
    if range_kind != "builtin":
        assert log["range"] == [[10000]]
    if range_kind == "generator":
        assert log["next"] == 400


@pytest.mark.parametrize("amounts", [INTS, DECIMALS])
def test_replaced_after_the_load_they_are_never_called(python, amounts):
    module, oracle = outcome(python, AFTER_IMPORT, "one digit", "generator", amounts)
    assert module["log"] == {"round": 0, "range": [], "next": 0, "drawn": 0}
    assert module == oracle
