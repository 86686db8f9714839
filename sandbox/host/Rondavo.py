"""The sandbox host's main module: table state, clicks on the table, chip
plans, records, the duration format, e-mail, spoken messages and the base
units of a table, acting on the active sandbox session.

Every operation is recorded in the session's call log before it runs."""

from sandbox import session as _session
from sandbox.records import format_time as _format_time


def _table(operation, casino, table, *more, **keywords):
    s = _session.active()
    s.record(operation, (casino, table, *more), keywords)
    return s.table(casino, table)


def _host(operation, *args, **keywords):
    s = _session.active()
    s.record(operation, args, keywords)
    return s


# -- the table ------------------------------------------------------------

def is_light(casino, table):
    """True while the table page is in its light mode, which cannot be played."""
    return _table("is_light", casino, table).is_light()


def mute(casino, table):
    _table("mute", casino, table).mute()


def speak_message():
    _host("speak_message").say("The table is in light mode: please switch it to the full view.")


def can_I_bet(casino, table):
    """Waits for an open betting window; True then."""
    return _table("can_I_bet", casino, table).can_bet()


def bet_time_closed(casino, table):
    """Waits until the window bet on has closed; True then."""
    return _table("bet_time_closed", casino, table).bet_time_closed()


def result_check(casino, table, k):
    """The k-th latest winning number on the board (1 = latest)."""
    return _table("result_check", casino, table, k).result(k)


def max_bets(casino, table):
    """[minimum bet, most on one number, most on one street, most on the layout]."""
    return _table("max_bets", casino, table).max_bets()


def get_base_units(casino, table, currency):
    return _table("get_base_units", casino, table, currency).get_base_units(currency)


# -- placing a bet ----------------------------------------------------------

def optimize_bet_placement(casino, table, currency, streets, total, version):
    """"Old way", or (chip values, presses of the doubling control) step by step."""
    return _table("optimize_bet_placement", casino, table, currency, streets, total, version) \
        .optimize_bet_placement(currency, streets, total, version)


def find_best_combination(casino, table, currency, per_street, version):
    """chip value -> number of chips of it per street."""
    return _table("find_best_combination", casino, table, currency, per_street, version) \
        .find_best_combination(currency, per_street, version)


def click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version):
    _table("click_at_base_unit", casino, table, currency, chip, balance, initial_balance, version) \
        .select_chip(currency, chip, balance, initial_balance, version)


def click_on_triple(casino, table, street):
    _table("click_on_triple", casino, table, street).click_street(street)


def click_at_double(casino, table, initial_balance, version):
    _table("click_at_double", casino, table, initial_balance, version).click_double(initial_balance, version)


# -- records and reports ----------------------------------------------------

def format_time(seconds):
    _host("format_time", seconds)
    return _format_time(seconds)


def save_balance(values):
    _host("save_balance", values).records.save_balance(values)


def save_data(row):
    _host("save_data", row).save_data(row)


def send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal,
               total_time, strategy, *, from_addr):
    args = (casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal,
            total_time, strategy)
    _host("send_email", *args, from_addr=from_addr).send_report(*args, from_addr=from_addr)
