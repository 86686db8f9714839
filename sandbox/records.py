"""The host's records, kept for real in an output folder: the balance lists
(JSON lines, so numbers keep their int or float type), the session summaries
(CSV), the e-mail reports (.eml files in an outbox), and the duration format."""

import csv
import json
from datetime import datetime
from email.message import EmailMessage
from email.utils import format_datetime, make_msgid, parseaddr
from pathlib import Path

SESSION_COLUMNS = ("date", "casino", "strategy", "base_unit", "initial_balance", "goal",
                   "balance", "result", "duration")


def format_time(seconds):
    """Whole seconds as H:MM:SS (hours are not wrapped at a day)."""
    if isinstance(seconds, bool) or not isinstance(seconds, int):
        raise TypeError(f"format_time takes whole seconds as an int, not {type(seconds).__name__}")
    if seconds < 0:
        raise ValueError(f"a duration cannot be negative: {seconds}")
    minutes, secs = divmod(seconds, 60)
    hours, minutes = divmod(minutes, 60)
    return f"{hours}:{minutes:02d}:{secs:02d}"


def _json_number(value):
    # Amounts of other numeric types (Decimal, numpy scalars) are kept as
    # floats; anything else is written as its text rather than lost.
    try:
        return float(value)
    except (TypeError, ValueError):
        return str(value)


def _address(value, role):
    if not isinstance(value, str) or "@" not in parseaddr(value)[1]:
        raise ValueError(f"{role} is not an e-mail address: {value!r}")
    return value


class Records:
    def __init__(self, folder, clock=None):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.clock = clock
        self.balances_path = self.folder / "balances.jsonl"
        self.sessions_path = self.folder / "sessions.csv"
        self.outbox = self.folder / "outbox"
        self.saved_lists = []   # what save_balance got in this process, in order
        self.saved_rows = []
        self.sent = []          # paths of the messages written

    def now(self):
        """The host's idea of now: the table clock's, when there is one."""
        return datetime.fromtimestamp(self.clock.time()) if self.clock else datetime.now()

    def save_balance(self, values):
        values = list(values)
        line = json.dumps({"saved_at": self.now().isoformat(timespec="seconds"), "values": values},
                          default=_json_number)
        with open(self.balances_path, "a", encoding="utf-8") as f:
            f.write(line + "\n")
        self.saved_lists.append(values)

    def save_data(self, row):
        row = list(row)
        if len(row) != len(SESSION_COLUMNS):
            raise ValueError(f"a session summary has {len(SESSION_COLUMNS)} items "
                             f"({', '.join(SESSION_COLUMNS)}), not {len(row)}")
        new = not self.sessions_path.exists() or self.sessions_path.stat().st_size == 0
        with open(self.sessions_path, "a", encoding="utf-8", newline="") as f:
            writer = csv.writer(f)
            if new:
                writer.writerow(SESSION_COLUMNS)
            writer.writerow(row)
        self.saved_rows.append(row)

    def send_email(self, casino, table, to_addr, result, currency, base_unit, initial_balance, balance,
                   goal, total_time, strategy, *, from_addr):
        message = EmailMessage()
        message["From"] = _address(from_addr, "from_addr")
        message["To"] = _address(to_addr, "to_addr")
        message["Subject"] = f"{strategy} session report: {result}"
        message["Date"] = format_datetime(self.now().astimezone())
        message["Message-ID"] = make_msgid(domain="sandbox.invalid")
        message.set_content(
            f"Your {strategy} session has ended.\n"
            "\n"
            f"Result: {result}\n"
            f"Casino: {casino}\n"
            f"Table: {table}\n"
            f"Base unit: {base_unit} {currency}\n"
            f"Initial balance: {initial_balance} {currency}\n"
            f"Final balance: {balance} {currency}\n"
            f"Goal: {goal} {currency}\n"
            f"Duration: {total_time}\n"
        )
        self.outbox.mkdir(parents=True, exist_ok=True)
        path = self.unique_path(self.outbox, self.now().strftime("%Y%m%d-%H%M%S") + "-report", ".eml")
        with open(path, "xb") as f:
            f.write(bytes(message))
        self.sent.append(path)

    @staticmethod
    def unique_path(folder, stem, suffix):
        """folder/stem+suffix, or stem-2, stem-3, ... when taken: nothing is overwritten."""
        path = Path(folder) / f"{stem}{suffix}"
        n = 1
        while path.exists():
            n += 1
            path = Path(folder) / f"{stem}-{n}{suffix}"
        return path
