"""The demo with faults injected into the sandbox host, run in its own
interpreter by the fault-injection tests:

    python fault_demo.py PLAN.json [demo options...]

PLAN.json holds {"account": path, "faults": [fault, ...]}. Each fault names
a host operation (a function of Rondavo, or a GlimmerPlot method) and fires
once, at the first call of it made after `after_bets` bets have been settled
on the table (0 by default; `skip` such calls go by first), or at its
`call`-th call; with "always" at every call from then on:

    {"operation": "click_on_triple", "after_bets": 9, "do": "raise"}

What it does, then goes on to the operation itself unless it raised:
  raise       raises ConnectionError, as a host whose casino page stopped answering
  ctrl-c      sends this process SIGINT, as Ctrl-C in its terminal does
  signal      sends this process `signal` (by name: SIGTERM, SIGHUP), as a
              `kill` or a terminal that closes does
  fill        fills the file system of the output folder, `leave` bytes left
  read-only   remounts the output folder's file system read-only
  answer      answers `value` instead of running the operation
  late        lets a minute pass on the table's clock first, as a host that
              hangs does, so that the click comes after the window closed
  barrier     waits until `parties` processes (`folder` names a shared folder
              for them) have come this far, so that what follows runs at once

At exit the table's own account (balance, the stake left on the layout, the
spins and bets it settled) is written as JSON to `account`, whatever ended
the demo."""

import atexit
import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO))

import sandbox  # noqa: E402
from sandbox import demo  # noqa: E402

GRAPH_METHODS = ("GlimmerPlot", "update_graph", "keep_alive", "run")


class Fault:
    def __init__(self, plan, output_dir):
        self.plan, self.output_dir = plan, output_dir
        self.calls = 0
        self.skipped = 0
        self.done = False

    def due(self, table):
        self.calls += 1
        if self.done:
            return bool(self.plan.get("always"))
        if "call" in self.plan:
            due = self.calls == self.plan["call"]
        else:
            due = table is None or len(table.bets) >= self.plan.get("after_bets", 0)
            if due and self.skipped < self.plan.get("skip", 0):
                self.skipped += 1
                due = False
        self.done = due
        return due

    def fire(self):
        """What the fault does; True when it answers in place of the operation."""
        action = self.plan["do"]
        if action == "raise":
            raise ConnectionError(f"the casino page stopped answering ({self.plan['operation']})")
        if action == "ctrl-c":
            os.kill(os.getpid(), signal.SIGINT)
        elif action == "signal":
            os.kill(os.getpid(), getattr(signal, self.plan["signal"]))
        elif action == "fill":
            fill(self.output_dir, self.plan.get("leave", 0))
        elif action == "read-only":
            subprocess.run(["mount", "-o", "remount,ro", mount_point(self.output_dir)], check=True)
        elif action == "late":
            sandbox.session.active().clock.sleep(60)
        elif action == "barrier":
            meet(Path(self.plan["folder"]), self.plan["parties"])
        return action == "answer"


def mount_point(path):
    path = Path(path).resolve()
    while not os.path.ismount(path):
        path = path.parent
    return str(path)


def fill(folder, leave):
    """Takes up the file system's free space but `leave` bytes."""
    stats = os.statvfs(folder)
    free = stats.f_bavail * stats.f_frsize
    with open(Path(mount_point(folder)) / "filler", "ab") as f:
        if free > leave:
            f.write(b"\0" * (free - leave))


def meet(folder, parties):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / str(os.getpid())).touch()
    deadline = time.monotonic() + 60
    while len(list(folder.iterdir())) < parties and time.monotonic() < deadline:
        time.sleep(0.001)


def the_table():
    session = sandbox.session._active
    if session is None or not session.tables:
        return None
    return next(iter(session.tables.values()))


def wrap(owner, name, fault):
    original = getattr(owner, name)

    def operation(*args, **kwargs):
        if fault.due(the_table()) and fault.fire():
            return fault.plan["value"]
        return original(*args, **kwargs)

    setattr(owner, name, operation)


def main():
    # A shell that started this in the background may have left SIGINT ignored.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    plan = json.loads(Path(sys.argv[1]).read_text())
    argv = sys.argv[2:]
    output_dir = Path(argv[argv.index("--out") + 1])
    sandbox.put_host_on_path()
    import Glimmerplot
    import Rondavo

    for spec in plan.get("faults", []):
        fault = Fault(spec, output_dir)
        owner = Glimmerplot.GlimmerPlot if spec["operation"] in GRAPH_METHODS[1:] else \
            Glimmerplot if spec["operation"] == "GlimmerPlot" else Rondavo
        wrap(owner, spec["operation"], fault)

    opened = []
    open_session = sandbox.open_session

    def remember(*args, **kwargs):
        opened.append(open_session(*args, **kwargs))
        return opened[-1]

    sandbox.open_session = remember

    def write_account():
        if not opened or not opened[0].tables:
            return
        table = next(iter(opened[0].tables.values()))
        layout = getattr(table, "_layout", {})
        Path(plan["account"]).write_text(json.dumps({
            "balance": table.balance, "layout": {str(s): c / 100 for s, c in layout.items() if c},
            "spins": len(table.spins), "bets": len(table.bets),
            "bet_balances": [spin.balance for spin in table.bets],
        }))

    atexit.register(write_account)
    sys.exit(demo.main(argv))


if __name__ == "__main__":
    main()
