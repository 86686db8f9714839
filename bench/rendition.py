"""The simulator, the estimate and the search in plain Python, with the
strategy's names, arguments and random stream: the yardstick that
bench/run.py times the module against. The session is the tests' betting
model (tests/support/betting_oracle.py), written from the strategy's rules.

`Rondavo` is the host module and `random` the generator the spins come from;
the benchmark binds its own stand-ins here, as it does in the strategy
module, and both are looked up at every call."""

import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "support"))
import betting_oracle  # noqa: E402

Rondavo = None


def Tarvin_Zedezor_Simulator(base_unit, initial_balance, goal, max_loss):
    return betting_oracle.simulator(base_unit, initial_balance, goal, max_loss, random)


def Tarvin_Zedezor_Percentage(base_unit, initial_balance, goal, max_loss, username, already_checked):
    return betting_oracle.percentage(base_unit, initial_balance, goal, max_loss, username, already_checked, random)


def Tarvin_Zedezor_Optimal_Base_Unit(casino, table, currency, initial_balance, goal, max_loss, username):
    print("Please wait while calculating the optimal base unit ...")
    base_units = Rondavo.get_base_units(casino, table, currency)
    return betting_oracle.optimal_base_unit(base_units, initial_balance, goal, max_loss, username, random)
