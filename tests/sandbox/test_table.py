"""The sandbox table: windows on its clock answered in the order a betting
round asks, one spin per round, the results board, and a layout that takes
the clicks, checks the stake and pays the streets."""

import types

import pytest

from sandbox_cases import CASINO, CURRENCY, TABLE, VERSION
from live_rules import place_bet
from sandbox import BetMismatch, TableError
from sandbox.table import STREETS


def bet(host, table, per_street, streets=(1, 5, 9, 2, 6, 10)):
    """One bet placed the way the strategy places it, through the host module."""
    host.Rondavo.can_I_bet(CASINO, TABLE)
    env = types.SimpleNamespace(Rondavo=host.Rondavo, time=table.clock)
    place_bet(env, CASINO, TABLE, CURRENCY, VERSION, table.balance, 100, 6 * per_street, streets)


def settle(host):
    """The settling step of a round: closed, then open again, then the latest result."""
    assert host.Rondavo.bet_time_closed(CASINO, TABLE) is True
    assert host.Rondavo.can_I_bet(CASINO, TABLE) is True
    return host.Rondavo.result_check(CASINO, TABLE, 1)


class TestWindows:
    def test_can_I_bet_waits_for_an_open_window_and_bet_time_closed_for_its_end(self, host, table):
        clock = table.clock
        assert host.Rondavo.can_I_bet(CASINO, TABLE) is True
        assert table.open
        opened_spin = table.spin_number
        assert host.Rondavo.bet_time_closed(CASINO, TABLE) is True
        assert not table.open and table.spin_number == opened_spin
        closed_at = clock.time()
        # Closed already: answers at once, without moving the clock.
        assert host.Rondavo.bet_time_closed(CASINO, TABLE) is True
        assert clock.time() == closed_at
        assert host.Rondavo.can_I_bet(CASINO, TABLE) is True
        assert clock.time() == closed_at + table.spinning
        assert table.spins[-1].index == opened_spin and table.spin_number == opened_spin + 1

    def test_each_betting_round_sees_exactly_the_spin_it_bet_on(self, host, table):
        numbers = []
        for _ in range(12):
            bet(host, table, 1)
            numbers.append(settle(host))
            table.clock.sleep(1)
        assert [s.number for s in table.bets] == numbers
        indices = [s.index for s in table.bets]
        assert indices == list(range(indices[0], indices[0] + 12))

    def test_first_observation_reads_the_board_then_one_new_spin_and_bets_on_the_next(self, host, table):
        R = host.Rondavo
        assert R.can_I_bet(CASINO, TABLE)
        board = [R.result_check(CASINO, TABLE, k) for k in range(1, 14)]
        assert board == table.board[:13]
        R.bet_time_closed(CASINO, TABLE)
        assert R.can_I_bet(CASINO, TABLE)
        watched = R.result_check(CASINO, TABLE, 1)
        assert [watched] + board == table.board[:14]
        assert table.spins[-1].bet is None
        # The loop's first round bets into the window that just opened.
        spin_before = table.spin_number
        bet(host, table, 1)
        assert settle(host) == table.bets[0].number and table.bets[0].index == spin_before

    def test_same_seed_gives_the_same_wheel_and_another_seed_another(self, session, make_table, host):
        first = make_table(seed=11)
        session.tables.clear()
        second = make_table(seed=11)
        assert first.board == second.board
        session.tables.clear()
        assert make_table(seed=12).board != first.board

    def test_scripted_numbers_come_first_then_the_seeded_wheel(self, session, make_table, host):
        table = make_table(numbers=[5] * 30 + [17, 0], seed=9)
        assert table.board == [5] * 30
        for _ in range(3):
            host.Rondavo.bet_time_closed(CASINO, TABLE)
            host.Rondavo.can_I_bet(CASINO, TABLE)
        assert [spin.number for spin in table.spins][:2] == [17, 0] and len(table.spins) == 3
        assert table.board[1:3] == [0, 17]
        session.tables.clear()
        with pytest.raises(ValueError, match="no pocket 37"):
            make_table(numbers=[37])

    @pytest.mark.parametrize("k", [0, 31, -1])
    def test_result_check_outside_the_board_is_refused(self, host, table, k):
        with pytest.raises(ValueError, match="shows the last 30 results"):
            host.Rondavo.result_check(CASINO, TABLE, k)

    def test_light_table_stays_light_for_its_time_then_clears(self, host, session, make_table):
        table = make_table(light_for=7)
        looks = 0
        while host.Rondavo.is_light(CASINO, TABLE):
            looks += 1
            assert looks < 100
        assert looks == 13  # each look costs half a second: 0.5 to 6.5 are light, 7.0 is not
        host.Rondavo.mute(CASINO, TABLE)
        host.Rondavo.speak_message()
        assert table.muted and len(session.spoken) == 1
        assert not host.Rondavo.is_light(CASINO, TABLE)


class TestLayout:
    def test_winning_street_pays_twelve_times_its_stake_and_the_rest_is_lost(self, host, make_table):
        table = make_table(bankroll=1000)
        streets = [1, 5, 9, 2, 6, 10]
        numbers = {n for s in streets for n in STREETS[s]}
        for _ in range(25):
            before = table.balance
            bet(host, table, 2, streets)
            number = settle(host)
            spin = table.bets[-1]
            assert spin.stake == 12 and spin.streets == {s: 2.0 for s in sorted(streets)}
            expected = before - 12 + (24 if number in numbers else 0)
            assert table.balance == pytest.approx(expected) and spin.balance == table.balance

    @pytest.mark.parametrize("streets, wrong", [
        ((1, 5, 9, 2, 6), "layout holds street 1"),          # five streets only
        ((1, 5, 9, 2, 6, 10, 3), "layout holds street 1"),   # seven
    ])
    def test_a_layout_that_is_not_the_planned_stake_on_six_streets_is_refused(self, host, table, streets, wrong):
        bet(host, table, 1, streets)
        with pytest.raises(BetMismatch, match=wrong):
            host.Rondavo.bet_time_closed(CASINO, TABLE)

    def test_chips_beyond_the_plan_are_refused_at_the_close(self, host, table):
        bet(host, table, 1)
        host.Rondavo.click_on_triple(CASINO, TABLE, 1)   # one chip too many on street 1
        with pytest.raises(BetMismatch, match="1.00 on each of six streets.*street 1: 2.00"):
            host.Rondavo.bet_time_closed(CASINO, TABLE)

    def test_chips_without_a_plan_are_refused(self, host, table):
        R = host.Rondavo
        R.can_I_bet(CASINO, TABLE)
        R.click_at_base_unit(CASINO, TABLE, CURRENCY, 1, 100, 100, VERSION)
        R.click_on_triple(CASINO, TABLE, 4)
        with pytest.raises(BetMismatch, match="no placement plan"):
            R.bet_time_closed(CASINO, TABLE)

    def test_a_round_that_bets_twice_into_one_window_is_caught(self, host, table):
        bet(host, table, 1)
        table.clock.sleep(1)
        bet(host, table, 1)  # a second round before the spin: the stake doubles
        with pytest.raises(BetMismatch):
            settle(host)

    @pytest.mark.parametrize("click, message", [
        (lambda R: R.click_on_triple(CASINO, TABLE, 13), "no street 13"),
        (lambda R: R.click_on_triple(CASINO, TABLE, True), "no street True"),
        (lambda R: R.click_at_base_unit(CASINO, TABLE, CURRENCY, 0.3, 100, 100, VERSION), "no chip of 0.3"),
        (lambda R: R.click_at_base_unit(CASINO, TABLE, "USD", 1, 100, 100, VERSION), "plays in 'EUR'"),
        (lambda R: R.click_at_double(CASINO, TABLE, 100, "v2"), "version 'sandbox-1'"),
        (lambda R: R.optimize_bet_placement(CASINO, TABLE, CURRENCY, 5, 10, VERSION), "six streets"),
        (lambda R: R.find_best_combination(CASINO, TABLE, CURRENCY, 0.15, VERSION), "cannot be made"),
        (lambda R: R.find_best_combination(CASINO, TABLE, CURRENCY, 0.125, VERSION), "whole number of cents"),
        (lambda R: R.find_best_combination(CASINO, TABLE, CURRENCY, 500.5, VERSION), "over the table limit"),
        (lambda R: R.max_bets(CASINO, "Roulette 2"), "no sandbox table 'Roulette 2'"),
    ])
    def test_requests_a_real_table_would_refuse(self, host, table, click, message):
        host.Rondavo.can_I_bet(CASINO, TABLE)
        with pytest.raises(TableError, match=message):
            click(host.Rondavo)

    def test_clicks_after_the_close_and_without_a_chip_are_refused(self, host, table):
        R = host.Rondavo
        R.can_I_bet(CASINO, TABLE)
        with pytest.raises(TableError, match="no chip is selected"):
            R.click_on_triple(CASINO, TABLE, 1)
        R.click_at_base_unit(CASINO, TABLE, CURRENCY, 1, 100, 100, VERSION)
        table.clock.sleep(table.window)   # the whole window spent
        # The refusal names the player's bet as well as the table's spin (the board showed spins before).
        with pytest.raises(TableError, match=rf"^bet 1 \(table spin {table.spin_number}\): bets are closed: "
                                             r"the chip for street 1 came too late$"):
            R.click_on_triple(CASINO, TABLE, 1)

    @pytest.mark.parametrize("options, chips, message", [
        ({"limits": (0.1, 100, 3, 5000)}, [2, 2], "street 1 would carry 4.00, over the table limit of 3.00"),
        ({"bankroll": 3}, [2, 2], "balance of 1.00 does not cover 2.00"),
    ])
    def test_limit_and_balance_are_enforced_per_click(self, session, make_table, host, options, chips, message):
        make_table(**options)
        R = host.Rondavo
        R.can_I_bet(CASINO, TABLE)
        R.click_at_base_unit(CASINO, TABLE, CURRENCY, 2, 100, 100, VERSION)
        R.click_on_triple(CASINO, TABLE, 1)
        with pytest.raises(TableError, match=message):
            R.click_on_triple(CASINO, TABLE, 1)

    def test_doubling_doubles_everything_on_the_layout_and_is_paid_for(self, host, table):
        R = host.Rondavo
        R.can_I_bet(CASINO, TABLE)
        R.optimize_bet_placement(CASINO, TABLE, CURRENCY, 6, 48, VERSION)   # 8 per street
        R.click_at_base_unit(CASINO, TABLE, CURRENCY, 2, 100, 100, VERSION)
        for street in (1, 2, 5, 6, 9, 10):
            R.click_on_triple(CASINO, TABLE, street)
        R.click_at_double(CASINO, TABLE, 100, VERSION)
        R.click_at_double(CASINO, TABLE, 100, VERSION)
        assert table.balance == 100 - 48
        settle(host)
        assert table.bets[-1].streets == {s: 8.0 for s in (1, 2, 5, 6, 9, 10)}

    def test_limits_and_base_units_come_from_the_table(self, host, make_table):
        make_table(limits=(0.5, 50, 150, 1000), base_units=(1, 2.5))
        assert host.Rondavo.max_bets(CASINO, TABLE) == [0.5, 50, 150, 1000]
        assert host.Rondavo.get_base_units(CASINO, TABLE, CURRENCY) == [1, 2.5]
