"""The simulator, the estimate and the search in plain Python, written the
way a user of the strategy would write them: the yardstick that bench/run.py
times the module against. Same names, same arguments, same random stream.

`Rondavo` is the host module; the benchmark binds its own stand-in here, as
it does in the strategy module."""

import random

Rondavo = None


def Tarvin_Zedezor_Simulator(base_unit, initial_balance, goal, max_loss):
    balance = round(initial_balance, 2)
    last_balance = balance
    bet_amount = round(6 * base_unit, 2)
    counter = 0
    prog = [1, 1]
    for _ in range(38):
        prog.append(prog[-1] + prog[-2])
    winning_numbers = [1, 2, 3, 13, 14, 15, 25, 26, 27, 4, 5, 6, 16, 17, 18, 28, 29, 30]

    while balance < initial_balance + goal and balance - bet_amount >= initial_balance - max_loss:
        balance = round(balance - bet_amount, 2)
        result = random.randint(0, 36)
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

    if balance >= initial_balance + goal:
        return "yes"
    return "no"


def Tarvin_Zedezor_Percentage(base_unit, initial_balance, goal, max_loss, username, already_checked):
    if not already_checked:
        print("Please wait while calculating the probability ...")
    result = 0
    repetition = 10000
    for i in range(repetition):
        result += Tarvin_Zedezor_Simulator(base_unit, initial_balance, goal, max_loss) == "yes"
    return round(result * 100 / repetition, 2)


def Tarvin_Zedezor_Optimal_Base_Unit(casino, table, currency, initial_balance, goal, max_loss, username):
    print("Please wait while calculating the optimal base unit ...")
    percentages = []
    base_units = Rondavo.get_base_units(casino, table, currency)
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            percentages.append(
                Tarvin_Zedezor_Percentage(base_unit, initial_balance, goal, max_loss, username, True))
        else:
            percentages.append(0.0)
    max_percentage = max(percentages)
    index = percentages.index(max_percentage)
    return base_units[index], max_percentage
