"""A plain-Python rendition of one live session of the strategy, written
from its rules, for driving the sandbox host the way the strategy does.

`env` stands for the strategy module's namespace: its attributes Rondavo,
Glimmerplot and time are looked up at every use, as the module does."""

GROUP_MAP = {
    "A": [1, 2, 3, 13, 14, 15, 25, 26, 27],
    "B": [4, 5, 6, 16, 17, 18, 28, 29, 30],
    "C": [7, 8, 9, 19, 20, 21, 31, 32, 33],
    "D": [10, 11, 12, 22, 23, 24, 34, 35, 36],
}
STREET_MAP = {"A": [1, 5, 9], "B": [2, 6, 10], "C": [3, 7, 11], "D": [4, 8, 12]}
PAIRS = {
    "Groups A and B": ("A", "B"), "Groups A and C": ("A", "C"), "Groups A and D": ("A", "D"),
    "Groups B and C": ("B", "C"), "Groups B and D": ("B", "D"), "Groups C and D": ("C", "D"),
}
CHANGE = "Tarvin change streets"
PROGRESSIONS = ("Tarvin Zedezor Martingale", "Tarvin Zedezor Fibonacci")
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
            return (GROUP_MAP[remaining[0]] + GROUP_MAP[remaining[1]],
                    STREET_MAP[remaining[0]] + STREET_MAP[remaining[1]])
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
    balance = last_balance = round(initial_balance, 2)
    bet_amount = round(6 * base_unit, 2)
    spins, balances, results = [], [], []
    spin, counter, just_start = 1, 0, 1
    change = group == CHANGE
    pair = None if change else (GROUP_MAP[PAIRS[group][0]] + GROUP_MAP[PAIRS[group][1]],
                                STREET_MAP[PAIRS[group][0]] + STREET_MAP[PAIRS[group][1]])
    prog_1 = [2 ** i for i in range(20)]
    prog_2 = [1, 1]
    while len(prog_2) < 40:
        prog_2.append(prog_2[-1] + prog_2[-2])
    prog = prog_1 if progression == PROGRESSIONS[0] else prog_2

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
        pair = choose_pair(results)
        while pair is None:  # keep watching until two groups have shown
            env.time.sleep(1)
            if R().bet_time_closed(casino, table) and R().can_I_bet(casino, table):
                results = [R().result_check(casino, table, 1)] + results
            pair = choose_pair(results)

    while (balance < initial_balance + goal and balance - bet_amount >= initial_balance - max_loss
           and round(bet_amount / 6, 2) <= R().max_bets(casino, table)[2]):
        winning_numbers, winning_streets = pair
        if R().can_I_bet(casino, table):
            spins.append(spin - 1)
            balances.append(balance)
            if just_start != 1 and liveStats:
                plot.update_graph(NAME, spins, balances, round(bet_amount, 2))
                plot.keep_alive()
            place_bet(env, casino, table, currency, version, balance, initial_balance, bet_amount,
                      winning_streets)
            balance = round(balance - bet_amount, 2)
        just_start = 0
        if R().bet_time_closed(casino, table) and R().can_I_bet(casino, table):
            spin += 1
            result = R().result_check(casino, table, 1)
            results = [result] + results
            if result in winning_numbers:
                balance = round(balance + 12 * (bet_amount / 6), 2)
                if balance >= round(last_balance, 2):
                    last_balance = round(balance, 2)
                    counter = 0
                    bet_amount = round(6 * base_unit, 2)
                else:
                    counter -= 1
                    bet_amount = round(6 * prog[counter] * base_unit, 2)
            else:
                counter += 1
                bet_amount = round(6 * prog[counter] * base_unit, 2)
            if change:
                pair = choose_pair(results) or pair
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
    elif round(bet_amount / 6, 2) > R().max_bets(casino, table)[2]:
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
