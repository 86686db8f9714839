// The state one live session shares between its stages (set-up, pair
// choice, placement, loop, report), and the few calls they all make.
#pragma once

#include "functions.hpp"
#include "host.hpp"
#include "engine/model/table.hpp"
#include "engine/python/objects.hpp"

#include <array>

namespace strategy::live {

using pyframe::check;
using pyframe::Ref;
using Money = engine::model::Session<engine::Objects>;

// The caller's eleven arguments by name, borrowed for the call.
struct Arguments {
    PyObject *casino, *table, *currency, *base_unit, *initial_balance, *goal, *max_loss, *number,
        *to_addr, *version, *live_stats;
    explicit Arguments(const Args<11>& a)
        : casino(a[0]), table(a[1]), currency(a[2]), base_unit(a[3]), initial_balance(a[4]), goal(a[5]),
          max_loss(a[6]), number(a[7]), to_addr(a[8]), version(a[9]), live_stats(a[10]) {}
};

struct Run {
    const Arguments& call;
    Ref number;  // [group option, progression option]
    Ref start;   // time.time() once the choices were known
    // balance, last_balance, bet_amount, counter and the progression in force
    Money money;
    Py_ssize_t spin = 1;  // one more than the spins settled so far
    Ref spins, balances;  // the graph points, handed to the host as they grow
    bool just_start = true;
    bool bet_outstanding = false;  // placed and not settled yet
    Ref results;  // winning numbers read from the table, newest first
    bool changes_streets = false;  // "Tarvin change streets": the pair follows the table's results (pair_choice.cpp)
    // group_map and street_map: group A..D to its nine numbers / three streets
    std::array<Ref, engine::model::kGroups> group_map, street_map;
    Ref winning_numbers, winning_streets;  // the pair's eighteen numbers and six streets; unset until chosen
    bool live_stats = false;
    Ref glimmerplot;  // the live statistics window, when live_stats

    Run(const Arguments& call, Ref number, Ref start);
};

// Stages, in the order the strategy runs them.
bool refuse_casino(const Arguments& call);  // true when refused and the process did not end
Ref read_choices(const Arguments& call);
void wait_while_light(const Run& run);
void open_live_stats(Run& run);
void first_observation(Run& run);
void choose_pair(Run& run);
// Rondavo.result_check(casino, table, spins_back), refused unless an int from 0 to 36.
Ref read_result(const Run& run, long spins_back, std::source_location where = std::source_location::current());
Ref read_latest(Run& run);  // read_result(run, 1), put in front of the results
void place_bet(const Run& run);
void betting_loop(Run& run);
void run_end(Run& run);

using host::call_global;

// time.sleep(seconds)
inline void pause(PyObject* seconds, std::source_location where = std::source_location::current()) {
    call_global(strings.time, strings.sleep, {seconds}, nullptr, where);
}

// The stake on each of the six streets: round(bet_amount / 6, 2).
inline Ref street_stake(const Money& money, std::source_location where = std::source_location::current()) {
    return money.arithmetic.round(check(PyNumber_TrueDivide(money.bet_amount.get(), engine::numbers.six), where));
}

// Rondavo.max_bets(casino, table)[2]: the table's limit for one street, asked afresh.
inline Ref table_limit(const Arguments& call, std::source_location where = std::source_location::current()) {
    Ref limits = host::rondavo(strings.max_bets, {call.casino, call.table}, nullptr, where);
    return check(PyObject_GetItem(limits.get(), engine::numbers.two), where);
}

// list.append(item) on a list the run owns.
inline void append(const Ref& list, PyObject* item, std::source_location where = std::source_location::current()) {
    pyframe::check_status(PyList_Append(list.get(), item), where);
}

// [items...], a new list.
inline Ref list_of(std::initializer_list<PyObject*> items,
                   std::source_location where = std::source_location::current()) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(items.size())), where);
    Py_ssize_t at = 0;
    for (PyObject* item : items) PyList_SET_ITEM(list.get(), at++, Py_NewRef(item));
    return list;
}

// `first, second = value`, with the refusals of compiled Python code.
std::array<Ref, 2> unpack_pair(PyObject* value, std::source_location where = std::source_location::current());

}  // namespace strategy::live
