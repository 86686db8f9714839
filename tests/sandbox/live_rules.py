"""A plain-Python rendition of one live session of the strategy, written
from its rules, for driving the sandbox host the way the strategy does: the
betting model is the tests' one (betting_oracle.py), the set-up, the pair
choice, the bet placement and the run's end are written here.

`env` stands for the strategy module's namespace: its attributes Rondavo,
Glimmerplot and time are looked up at every use, as the module does."""

from betting_oracle import (CHANGE, GROUP_MAP, PAIRS, PROGRESSIONS, balance_after_bet, opening, over_table_limit,
                            pair, sequence, settle, stop)

NAME = "Tarvin Zedezor"
SENDER = "reports@tarvin-zedezor.invalid"


def choose_pair(results):
    """The two groups missing longest from `results` (newest first), or None."""
    seen = set()
    for number in results:
        for key, numbers in GROUP_MAP.items():
            if number in numbers:
                seen.add(key)
                break
        if len(seen) == 2:
            remaining = [key for key in GROUP_MAP if key not in seen]
            return pair(*remaining)
    return None


def place_bet(env, casino, table, currency, version, balance, initial_balance, bet_amount, streets):
    R = lambda: env.Rondavo  # noqa: E731 - looked up at each call
    plan = R().optimize_bet_placement(casino, table, currency, 6, round(bet_amount, 2), version)
    if plan == "Old way":
        counts = R().find_best_combination(casino, table, currency, round(bet_amount / 6, 2), version)
        for chip, count in counts.items():
            R().click_at_base_unit(casino, table, currency, chip, balance, initial_balance, version)
            for street in sorted(streets):
                for _ in range(count):
                    R().click_on_triple(casino, table, street)
                    env.time.sleep(0.1)
    else:
        bets, doubles = R().optimize_bet_placement(casino, table, currency, 6, round(bet_amount, 2), version)
        for i in range(len(bets)):
            if bets[i] != 0:
                R().click_at_base_unit(casino, table, currency, bets[i], balance, initial_balance, version)
                for street in sorted(streets):
                    R().click_on_triple(casino, table, street)
                    env.time.sleep(0.1)
            if doubles[i] != 0:
                for _ in range(doubles[i]):
                    R().click_at_double(casino, table, initial_balance, version)
                    env.time.sleep(0.2)


def play(env, casino, table, currency, base_unit, initial_balance, goal, max_loss, number, to_addr,
         version, liveStats):
    R = lambda: env.Rondavo  # noqa: E731
    group, progression = number[0], number[1]
    if group not in PAIRS and group != CHANGE:
        raise ValueError(f"unknown group option {group!r}")
    if progression not in PROGRESSIONS:
        raise ValueError(f"unknown progression option {progression!r}")

    start = env.time.time()
    balance, last_balance, bet_amount, counter = opening(base_unit, initial_balance)
    spins, balances, results = [], [], []
    spin, just_start = 1, 1
    change = group == CHANGE
    chosen = None if change else pair(*PAIRS[group])
    prog = sequence(progression)

    mute_called = message_told = False
    while R().is_light(casino, table):
        if not mute_called:
            R().mute(casino, table)
            mute_called = True
        if not message_told:
            R().speak_message()
            env.time.sleep(7)
            R().speak_message()
            message_told = True

    plot = None
    if liveStats:
        plot = env.Glimmerplot.GlimmerPlot("Live Stats", NAME, "assets/Rondavo_logo.ico", initial_balance)
        plot.update_graph(NAME, [0], [initial_balance], 0)
        plot.keep_alive()

    if change:
        if R().can_I_bet(casino, table):
            for k in range(1, 14):
                results.append(R().result_check(casino, table, k))
        R().bet_time_closed(casino, table)
        if R().can_I_bet(casino, table):
            results = [R().result_check(casino, table, 1)] + results
        chosen = choose_pair(results)
        while chosen is None:  # keep watching until two groups have shown
            env.time.sleep(1)
            if R().bet_time_closed(casino, table) and R().can_I_bet(casino, table):
                results = [R().result_check(casino, table, 1)] + results
            chosen = choose_pair(results)

    while (stop(balance, bet_amount, initial_balance, goal, max_loss) is None
           and not over_table_limit(bet_amount, R().max_bets(casino, table)[2])):
        winning_numbers, winning_streets = chosen
        if R().can_I_bet(casino, table):
            spins.append(spin - 1)
            balances.append(balance)
            if just_start != 1 and liveStats:
                plot.update_graph(NAME, spins, balances, round(bet_amount, 2))
                plot.keep_alive()
            place_bet(env, casino, table, currency, version, balance, initial_balance, bet_amount,
                      winning_streets)
            balance = balance_after_bet(balance, bet_amount)
        just_start = 0
        if R().bet_time_closed(casino, table) and R().can_I_bet(casino, table):
            spin += 1
            result = R().result_check(casino, table, 1)
            results = [result] + results
            balance, last_balance, bet_amount, counter = settle(prog, base_unit, balance, last_balance, bet_amount,
                                                                counter, result in winning_numbers)
            if change:
                chosen = choose_pair(results) or chosen
        env.time.sleep(1)

    spins.append(spin - 1)
    balances.append(balance)
    if liveStats:
        plot.update_graph(NAME, spins, balances, 0)
        plot.keep_alive()
    if balance >= initial_balance + goal:
        outcome = "Won"
    elif balance < initial_balance - max_loss + round(bet_amount, 2) and balance != initial_balance:
        outcome = "Lost"
    elif over_table_limit(bet_amount, R().max_bets(casino, table)[2]):
        outcome = "Table Limit"
    else:
        outcome = "Tied"
    end = env.time.time()
    total_time = R().format_time(int(end - start))
    from datetime import datetime
    formatted_date = datetime.now().date().strftime("%d/%m/%Y")
    R().save_balance(spins)
    R().save_balance(balances)
    R().save_data([formatted_date, casino, NAME, base_unit, initial_balance, goal, balance, outcome, total_time])
    R().send_email(casino, table, to_addr, outcome, currency, base_unit, initial_balance, balance, goal,
                   total_time, NAME, from_addr=SENDER)
    if liveStats:
        plot.run()
