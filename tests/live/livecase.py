"""What the live-run tests share: the groups' streets and numbers, the
arguments of a plain session, and readers of the fake host's log."""


MARTINGALE = "Tarvin Zedezor Martingale"
FIBONACCI = "Tarvin Zedezor Fibonacci"
CHANGE = "Tarvin change streets"

# Streets and numbers of the four groups.
STREETS = {"A": [1, 5, 9], "B": [2, 6, 10], "C": [3, 7, 11], "D": [4, 8, 12]}
NUMBERS = {g: [n for s in streets for n in (3 * s - 2, 3 * s - 1, 3 * s)] for g, streets in STREETS.items()}

ARGUMENTS = dict(
    casino="casino-7", table="table-3", currency="EUR", base_unit=1, initial_balance=100, goal=10,
    max_loss=50, number=["Groups A and B", MARTINGALE], to_addr="player@example.org", version="v2",
    liveStats=False,
)


def streets_of(*groups):
    return sorted(s for g in groups for s in STREETS[g])


def bets(host):
    """The calls of each bet placed, from its plan request to the end of its clicks."""
    placed, current = [], None
    for call in host.log:
        if call.name == "optimize_bet_placement" and current is None:
            current = []
            placed.append(current)
        elif call.name in ("bet_time_closed", "can_I_bet", "max_bets"):
            current = None
        if current is not None:
            current.append(call)
    return placed


def streets_clicked(calls):
    return [call.args[2] for call in calls if call.name == "click_on_triple"]


def email(host):
    (call,) = host.calls("send_email")
    return call


def outcome(host):
    return email(host).args[3]


def saved_balances(host):
    """The balances list the run handed to save_balance (its second call)."""
    return host.args("save_balance")[1][0]


def setting(name):
    """A value of the strategy's settings, read from its one source."""
    import re
    from pathlib import Path

    text = (Path(__file__).resolve().parents[2] / "src" / "Tarvin_Zedezor" / "settings.hpp").read_text()
    return re.search(r'\b%s\s*=\s*"([^"]*)"' % name, text).group(1)
