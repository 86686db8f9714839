"""A plain-Python rendition of the simulator, the estimate and the search,
written the way the strategy defines them; the tests' oracle."""

import random as random_module

GROUP_A_AND_B = [1, 2, 3, 13, 14, 15, 25, 26, 27, 4, 5, 6, 16, 17, 18, 28, 29, 30]


def fibonacci():
    prog = [1, 1]
    while len(prog) < 40:
        prog.append(prog[-1] + prog[-2])
    return prog


def final_balance(base_unit, initial_balance, goal, max_loss, random=random_module):
    """The balance one session ends with."""
    balance = last_balance = round(initial_balance, 2)
    bet_amount = round(6 * base_unit, 2)
    counter = 0
    prog = fibonacci()
    first = True
    while balance < initial_balance + goal and balance - bet_amount >= initial_balance - max_loss:
        if first and bet_amount == 0:
            raise ValueError("zero opening stake")
        first = False
        balance = round(balance - bet_amount, 2)
        result = random.randint(0, 36)
        if result in GROUP_A_AND_B:
            balance = round(balance + 12 * (bet_amount / 6), 2)
            if balance >= round(last_balance, 2):
                last_balance = round(balance, 2)
                counter = 0
                bet_amount = round(6 * base_unit, 2)
            else:
                counter = counter - 1
                bet_amount = round(6 * prog[counter] * base_unit, 2)
        else:
            counter = counter + 1
            bet_amount = round(6 * prog[counter] * base_unit, 2)
    return balance


def simulator(base_unit, initial_balance, goal, max_loss, random=random_module):
    balance = final_balance(base_unit, initial_balance, goal, max_loss, random)
    return "yes" if balance >= initial_balance + goal else "no"


def percentage(base_unit, initial_balance, goal, max_loss, username, already_checked, random=random_module):
    if not already_checked:
        print("Please wait while calculating the probability ...")
    result = 0
    repetition = 10000
    for i in range(repetition):
        result += simulator(base_unit, initial_balance, goal, max_loss, random) == "yes"
    return round(result * 100 / repetition, 2)


def optimal_base_unit(base_units, initial_balance, goal, max_loss, username, random=random_module):
    estimates = []
    for base_unit in base_units:
        if base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss:
            estimates.append(percentage(base_unit, initial_balance, goal, max_loss, username, True, random))
        else:
            estimates.append(0.0)
    best = max(estimates)
    return base_units[estimates.index(best)], best
