"""The host's records, kept for real in an output folder: the balance lists
(JSON lines, so numbers keep their int or float type), the session summaries
(CSV), the e-mail reports (.eml files in an outbox), and the duration format.

Every date a person reads here is the machine's wall clock, never the
table's (which may run fast); amounts a person reads have two decimals.
Every file is written through sandbox.files: a failure leaves no torn file,
and sessions ending at once into one folder take turns."""

import csv
import io
import json
from datetime import datetime
from email.message import EmailMessage
from email.utils import format_datetime, make_msgid, parseaddr
from pathlib import Path

from sandbox import files
from sandbox.journal import stamp
from sandbox.money import plain

SESSION_COLUMNS = ("date", "casino", "strategy", "base_unit", "initial_balance", "goal",
                   "balance", "result", "duration")
# The strategy's nine items, then what the host adds: the session, the
# table's own balance and whether the two balances agree ("agree",
# "disagree", or empty where there was no balance of the strategy's to check).
CSV_COLUMNS = SESSION_COLUMNS + ("session", "table_balance", "accounts")
AMOUNT_COLUMNS = (3, 4, 5, 6)
# The strategy hands its spin counts first, then the balances after them.
LIST_NAMES = ("spins", "balances")


def accounts_agree(balance, table_balance):
    """Whether the strategy's balance is the table's, to the cent."""
    try:
        return abs(float(balance) - float(table_balance)) < 0.005
    except (TypeError, ValueError):
        return False


class UnusableFolder(Exception):
    """The output folder cannot be made or written to."""


def format_time(seconds):
    """Whole seconds as H:MM:SS (hours are not wrapped at a day)."""
    if isinstance(seconds, bool) or not isinstance(seconds, int):
        raise TypeError(f"format_time takes whole seconds as an int, not {type(seconds).__name__}")
    if seconds < 0:
        raise ValueError(f"a duration cannot be negative: {seconds}")
    minutes, secs = divmod(seconds, 60)
    hours, minutes = divmod(minutes, 60)
    return f"{hours}:{minutes:02d}:{secs:02d}"


def prepare_folder(folder, room=0):
    """Makes `folder` (and any missing parents) and checks that files can be
    written there, `room` bytes of them; on failure removes what it made and
    raises UnusableFolder."""
    folder = Path(folder)
    missing, existing = [], folder
    while not existing.exists() and existing != existing.parent:
        missing.append(existing)
        existing = existing.parent
    if not existing.is_dir():
        raise UnusableFolder(f"{existing} is a file, not a folder")
    try:
        folder.mkdir(parents=True, exist_ok=True)
        files.check_room(folder, room)
    except OSError as error:
        for made in missing:  # innermost first
            try:
                made.rmdir()
            except OSError:
                pass
        raise UnusableFolder(f"cannot write into {folder}: {error.strerror or error}") from None
    return folder


def _json_number(value):
    # Amounts of other numeric types (Decimal, numpy scalars) are kept as
    # floats; anything else is written as its text rather than lost.
    try:
        return float(value)
    except (TypeError, ValueError):
        return str(value)


def check_address(value, role):
    """`value` when it is one e-mail address a message's header can hold;
    ValueError naming `role` otherwise (a line break would end the header)."""
    if not isinstance(value, str) or "@" not in parseaddr(value)[1] or any(ord(c) < 32 or ord(c) == 127 for c in value):
        raise ValueError(f"{role} is not an e-mail address: {value!r}")
    return value


class Records:
    def __init__(self, folder, session_id=""):
        self.folder = prepare_folder(folder)
        self.session_id = session_id
        self.balances_path = self.folder / "balances.jsonl"
        self.sessions_path = self.folder / "sessions.csv"
        self.journal_path = self.folder / "journal.jsonl"
        self.outbox = self.folder / "outbox"
        self.saved_lists = []   # what save_balance got in this process, in order
        self.saved_rows = []
        self.sent = []          # paths of the messages written
        self.lists_written = 0  # lists of this session in the file
        self.rows_written = 0
        self._held = []         # the first list of a pair, until the second comes

    @staticmethod
    def now():
        """The wall clock's now, with the local offset."""
        return datetime.now().astimezone()

    def save_balance(self, values):
        """The strategy hands its two lists one after the other; they go into
        the file together, in one write, once the second has come, so that a
        failure between the two leaves neither."""
        values = list(values)
        count = len(self.saved_lists)
        self.saved_lists.append(values)
        self._held.append(self._list_line(LIST_NAMES[count] if count < len(LIST_NAMES) else f"list {count + 1}",
                                          values))
        if len(self._held) == 2:
            self._write_held()

    def save_lists(self, spins, balances, *, source):
        """Both lists at once from `source` (the table's account, say), in
        place of a first one of the strategy's still held."""
        self._held = [self._list_line(name, list(values), source)
                      for name, values in zip(LIST_NAMES, (spins, balances))]
        self._write_held()

    def _list_line(self, name, values, source=None):
        record = {"session": self.session_id, "saved_at": stamp(), "list": name, "values": values}
        if source:
            record["from"] = source
        return json.dumps(record, default=_json_number)

    def _write_held(self):
        files.append_lines(self.balances_path, self._held)
        self.lists_written += len(self._held)
        self._held = []

    def save_data(self, row, *, table_balance=None):
        """Appends the summary row; with `table_balance`, the table's own
        balance goes beside the strategy's with whether the two agree."""
        row = list(row)
        if len(row) != len(SESSION_COLUMNS):
            raise ValueError(f"a session summary has {len(SESSION_COLUMNS)} items "
                             f"({', '.join(SESSION_COLUMNS)}), not {len(row)}")
        written = [plain(v) if i in AMOUNT_COLUMNS else v for i, v in enumerate(row)] + [self.session_id]
        if table_balance is None:
            written += ["", ""]
        else:
            written += [plain(table_balance), "agree" if accounts_agree(row[6], table_balance) else "disagree"]
        with files.locked(self.folder):
            self._add_new_columns()
            text = io.StringIO()
            writer = csv.writer(text)
            if not self.sessions_path.exists() or self.sessions_path.stat().st_size == 0:
                writer.writerow(CSV_COLUMNS)
            writer.writerow(written)
            files.append_text(self.sessions_path, text.getvalue())
        self.saved_rows.append(row)
        self.rows_written += 1

    def _add_new_columns(self):
        """A summary file from before the host's later columns gets them,
        empty for its old rows, through a copy that replaces it whole."""
        if not self.sessions_path.exists():
            return
        with open(self.sessions_path, encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
        header = rows[0] if rows else []
        if not len(SESSION_COLUMNS) <= len(header) < len(CSV_COLUMNS) or header != list(CSV_COLUMNS[:len(header)]):
            return  # today's header, or one of another making: left as it is
        missing = [""] * (len(CSV_COLUMNS) - len(header))
        text = io.StringIO()
        writer = csv.writer(text)
        writer.writerow(CSV_COLUMNS)
        writer.writerows(row + missing for row in rows[1:])
        files.write_whole(self.sessions_path, text.getvalue().encode("utf-8"))

    def send_email(self, casino, table, to_addr, result, currency, base_unit, initial_balance, balance,
                   goal, total_time, strategy, *, from_addr, loss_limit=None, spins=None, reason=None,
                   table_balance=None, notes=(), chart_png=None):
        """Writes the report to the outbox. Beyond the strategy's eleven values
        the host adds what it knows of the session: the loss limit, the spins
        played, why the session ended, the table's own balance, `notes` (lines
        of their own) and the balance chart (a PNG part)."""
        def amount(value):
            return f"{plain(value)} {currency}"

        message = EmailMessage()
        message["From"] = check_address(from_addr, "from_addr")
        message["To"] = check_address(to_addr, "to_addr")
        message["Subject"] = f"{strategy} session report: {result}"
        message["Date"] = format_datetime(self.now())
        message["Message-ID"] = make_msgid(domain="sandbox.invalid")
        lines = [f"Your {strategy} session has ended.", "", f"Result: {result}"]
        if reason:
            lines.append(f"Reason: {reason}")
        lines += list(notes)
        lines += [f"Casino: {casino}", f"Table: {table}"]
        if self.session_id:
            lines.append(f"Session: {self.session_id}")
        lines += [f"Base unit: {amount(base_unit)}", f"Initial balance: {amount(initial_balance)}",
                  f"Final balance: {amount(balance)}"]
        if table_balance is not None:
            lines.append(f"Table's own balance: {amount(table_balance)} " + (
                "(agrees)" if accounts_agree(balance, table_balance) else
                "(DISAGREES with the final balance above: the table's account is the one paid out)"))
        lines.append(f"Goal: {amount(goal)}")
        if loss_limit is not None:
            lines.append(f"Loss limit: {amount(loss_limit)}")
        if spins is not None:
            lines.append(f"Spins played: {spins}")
        # The strategy times the session with the clock it is given: the table's.
        lines.append(f"Duration: {total_time} (table clock)")
        message.set_content("\n".join(lines) + "\n")
        if chart_png is not None:
            message.add_attachment(chart_png, maintype="image", subtype="png",
                                   filename=f"chart-{self.session_id or 'session'}.png")
        self.outbox.mkdir(parents=True, exist_ok=True)
        # Put in the outbox only once whole, under a name no other message has.
        self.sent.append(files.write_new(self.outbox, f"{self.stem()}-report", ".eml", bytes(message)))
        return self.sent[-1]

    def stem(self):
        """The start of this session's file names: its id, which begins with
        the wall-clock time it opened; the time now when it has none."""
        return self.session_id or self.now().strftime("%Y%m%d-%H%M%S")
