"""The table's journal: one JSON line per spin, written as the spin is
settled, so that a session cut short still leaves every spin it played.
A line that cannot be written (a full disk) stays in memory and goes out
with the next one.

Amounts are JSON numbers written with two decimals (`106.00`), which read
back as floats; times are ISO 8601 with their UTC offset: `table_time` on
the table's clock (which may run fast), `wall_time` on the machine's."""

import json
import math
from datetime import datetime, timezone

from sandbox import files
from sandbox.money import plain

AMOUNTS = ("stake", "balance")


def stamp(seconds=None):
    """A moment (now by default) as local ISO 8601 with its offset."""
    # From an aware moment: a naive one's astimezone() asks the C library
    # for the local time of a moment shifted by the offset, which Windows
    # refuses (EINVAL) for moments before 1970 (the virtual clock's start at 0).
    moment = datetime.now(timezone.utc) if seconds is None else datetime.fromtimestamp(seconds, timezone.utc)
    return moment.astimezone().isoformat(timespec="seconds")


def encode(record):
    """One record as a JSON object on one line, its amounts with two decimals."""
    def value_text(key, value):
        if key in AMOUNTS and isinstance(value, (int, float)) and math.isfinite(value):
            return plain(value)
        return json.dumps(value)

    return "{" + ", ".join(f"{json.dumps(key)}: {value_text(key, value)}" for key, value in record.items()) + "}"


class Journal:
    def __init__(self, path, session_id, clock):
        self.path, self.session_id, self.clock = path, session_id, clock
        self.records = []  # every spin of this session, in order
        self.unwritten = []  # the last of them, when the file could not take them

    def write(self, spin):
        """Appends the record of one settled spin (a sandbox.table.Spin)."""
        record = {
            "session": self.session_id,
            "spin": spin.bet,                 # the player's count of spins bet on; null when none was
            "table_spin": spin.index,
            "number": spin.number,
            "stake": spin.stake,
            "result": "no bet" if spin.bet is None else "won" if spin.payout else "lost",
            "balance": spin.balance,
            "table_time": stamp(self.clock.time()),
            "wall_time": stamp(),
        }
        self.records.append(record)
        self.unwritten.append(record)
        self.flush()

    def flush(self):
        """Writes the records that are not in the file yet; raises the OSError
        of a file that cannot take them, and keeps them for the next try."""
        if self.unwritten:
            files.append_lines(self.path, [encode(record) for record in self.unwritten])
            self.unwritten = []


def read(path, session_id=None):
    """The records of a journal file, of one session when `session_id` is
    given; an unfinished last line (a write cut short) is left out."""
    records = [json.loads(line) for line in files.read_lines(path) if line.strip()]
    return [r for r in records if session_id is None or r["session"] == session_id]
