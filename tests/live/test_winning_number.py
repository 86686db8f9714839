"""A winning number from the host that is no int from 0 to 36 is refused,
with the value and the spin named, before anything is settled on it: not
booked as a loss while the table paid a win, and not watched for ever with
"Tarvin change streets" because it lies in no group."""

import enum

import pytest

from livecase import CHANGE, FIBONACCI, MARTINGALE, NUMBERS

BAD = [
    ("16", TypeError), (12.5, TypeError), (None, TypeError), (True, TypeError), (16.0, TypeError),
    (37, ValueError), (-1, ValueError), (2 ** 70, ValueError), (-(2 ** 70), ValueError),
]


class Pocket(enum.IntEnum):
    SIXTEEN = 16


def refusal(value, error):
    return pytest.raises(error, match=r"^result_check answered " + repr(value).replace(".", r"\.") + " for ")


@pytest.mark.parametrize("value, error", BAD)
def test_the_number_of_a_spin_bet_on_is_refused_before_it_is_settled(host, play, value, error):
    # Bets 1 and 2 are won and lost; the third number is bad.
    with refusal(value, error) as caught:
        play([1, 7, value], goal=100, number=["Groups A and B", MARTINGALE], liveStats=True)
    assert str(caught.value).endswith(" for spin 3: a winning number is an int from 0 to 36")
    # Nothing follows the read: no settlement, no graph point, no record.
    assert host.log[-1].name == "result_check"
    assert len(host.calls("optimize_bet_placement")) == 3
    assert not host.calls("save_balance", "save_data", "send_email", "run")


@pytest.mark.parametrize("value, error", BAD)
def test_with_change_streets_a_bad_number_ends_the_watch_at_once(host, play, value, error):
    # The board shows one group only, so the run watches; the next number is bad.
    with refusal(value, error) as caught:
        play([value], number=[CHANGE, FIBONACCI], history=[1] * 13)
    assert "for a spin watched before spin 1 (no bet on it)" in str(caught.value)
    assert host.log[-1].name == "result_check" and not host.calls("optimize_bet_placement")


@pytest.mark.parametrize("value, error", BAD)
def test_a_bad_number_on_the_board_is_refused_at_the_first_look(host, play, value, error):
    history = [4, 1, value] + [0] * 10
    with refusal(value, error) as caught:
        play([], number=[CHANGE, FIBONACCI], history=history)
    assert "for the result 3 back on the board before spin 1: " in str(caught.value)
    assert [call.args[2] for call in host.calls("result_check")] == [1, 2, 3]


@pytest.mark.parametrize("number, won", [(0, False), (36, False), (Pocket.SIXTEEN, True), (NUMBERS["B"][0], True)])
def test_every_pocket_is_taken_an_int_subclass_too(host, play, number, won):
    play([number], goal=6, max_loss=6, number=["Groups A and B", MARTINGALE])
    final = host.args("save_data")[0][0][6]
    assert final == (106 if won else 94)
