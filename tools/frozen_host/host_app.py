"""A small host application of our own, to be frozen with PyInstaller: it
loads both strategy modules, plays one seeded live session of the strategy
on the sandbox table with an instant clock, then imports the installer,
which patches the page and script among the program's resources.

    host_app OUT_DIR

Writes OUT_DIR/result.json (where each module was loaded from, the
session's outcome, what the installer printed) and copies the patched
index.html and scripts.js to OUT_DIR/patched/, since a one-file program's
resource folder is removed when it exits. Unfrozen, it plays the same
session, with a copy of sandbox/host_ui standing in for the resource
folder."""

import contextlib
import io
import json
import shutil
import sys
from pathlib import Path

CASINO = "Sandbox Casino"
TABLE = "European Roulette 1"
CURRENCY = "EUR"
VERSION = "sandbox-1"
SEED = 5
CLOCK_START = 1_800_000_000.0  # a fixed start: the same durations in every run
CHOICES = ["Tarvin change streets", "Tarvin Zedezor Fibonacci"]
AMOUNTS = (1, 100, 30, 60)  # base unit, balance, goal, loss limit
UI_FILES = ("index.html", "scripts.js")
FROZEN = getattr(sys, "frozen", False)


def resource_dir(out):
    """The bundle's resource folder; unfrozen, a copy of the sample page
    presented to the installer the way a bundle would present it."""
    if FROZEN:
        return Path(sys._MEIPASS)
    repo = Path(__file__).resolve().parents[2]
    sys.path[:0] = [str(repo / "sandbox" / "host"), str(repo)]
    ui = out / "ui"
    shutil.rmtree(ui, ignore_errors=True)
    shutil.copytree(repo / "sandbox" / "host_ui", ui)
    sys._MEIPASS = str(ui)
    return ui


def play_session(out):
    import sandbox
    import Tarvin_Zedezor

    clock = sandbox.VirtualClock(start=CLOCK_START, speed=0)
    with sandbox.open_session(out / "records", clock=clock, chart_window=False) as session:
        base_unit, balance, goal, max_loss = AMOUNTS
        table = session.add_table(CASINO, TABLE, currency=CURRENCY, version=VERSION, bankroll=balance,
                                  seed=SEED, limits=(0.1, 100, 500, 5000))
        # The table's clock stands in for the module's `time`, as in the demo.
        saved = Tarvin_Zedezor.time
        Tarvin_Zedezor.time = clock
        try:
            Tarvin_Zedezor.Tarvin_Zedezor_Strategy(CASINO, TABLE, CURRENCY, base_unit, balance, goal, max_loss,
                                                   list(CHOICES), "player@example.org", VERSION, True)
        finally:
            Tarvin_Zedezor.time = saved
        row = session.records.saved_rows[-1]
        return {
            "summary": [str(value) for value in row[1:]],  # all but the date, which is the real one
            "balances": session.records.saved_lists,
            "numbers": [spin.number for spin in table.spins],
            "bets": len(table.bets),
            "table_balance": table.balance,
            "host_calls": [call[0] for call in session.calls],
        }


def install(resources, out):
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        import Add_strategy_Tarvin_Zedezor  # noqa: F401 - importing it is the install
    patched = out / "patched"
    patched.mkdir(exist_ok=True)
    for name in UI_FILES:
        shutil.copy(resources / name, patched / name)
    return printed.getvalue()


def main(argv):
    if len(argv) != 2:
        sys.exit("usage: host_app OUT_DIR")
    out = Path(argv[1]).resolve()
    out.mkdir(parents=True, exist_ok=True)
    resources = resource_dir(out)
    session = play_session(out)
    printed = install(resources, out)
    modules = ("Tarvin_Zedezor", "Add_strategy_Tarvin_Zedezor", "Rondavo", "numpy", "PIL", "pynput", "tkinter")
    result = {
        "frozen": bool(FROZEN),
        "resources": str(resources),
        "modules": {name: getattr(sys.modules[name], "__file__", None) for name in modules},
        "session": session,
        "installer_printed": printed,
    }
    (out / "result.json").write_text(json.dumps(result, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
