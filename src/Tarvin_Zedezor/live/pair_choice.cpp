// "Tarvin change streets": bet on the two groups that have gone longest
// without a hit, read from the table's recent results.
#include "live/run.hpp"

namespace strategy::live {

using pyframe::check_status;
using pyframe::truth;

Ref read_latest(Run& run) {
    Ref result = read_result(run, 1);
    check_status(PyList_Insert(run.results.get(), 0, result.get()));
    return result;
}

void choose_pair(Run& run) {
    // Walk the results from the newest until two different groups showed up.
    std::array<bool, engine::model::kGroups> seen{};
    int seen_count = 0;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(run.results.get()) && seen_count != 2; ++i) {
        Ref number = Ref::borrow(PyList_GET_ITEM(run.results.get(), i));
        for (int g = 0; g < engine::model::kGroups; ++g) {
            if (check_status(PySequence_Contains(run.group_map[g].get(), number.get())) == 0) continue;
            if (!seen[g]) {
                seen[g] = true;
                ++seen_count;
            }
            break;
        }
    }
    if (seen_count != 2) return;  // fewer than two groups seen: the pair in force stays
    std::array<int, 2> remaining{};
    for (int g = 0, at = 0; g < engine::model::kGroups; ++g)
        if (!seen[g]) remaining[at++] = g;
    run.winning_numbers =
        check(PySequence_Concat(run.group_map[remaining[0]].get(), run.group_map[remaining[1]].get()));
    run.winning_streets =
        check(PySequence_Concat(run.street_map[remaining[0]].get(), run.street_map[remaining[1]].get()));
}

void first_observation(Run& run) {
    PyObject* const casino = run.call.casino;
    PyObject* const table = run.call.table;
    if (truth(host::rondavo(strings.can_I_bet, {casino, table}).get())) {
        for (long k = 1; k <= 13; ++k) append(run.results, read_result(run, k).get());
    }
    host::rondavo(strings.bet_time_closed, {casino, table});
    if (truth(host::rondavo(strings.can_I_bet, {casino, table}).get())) read_latest(run);
    choose_pair(run);
    // Without two groups in sight there is no pair to bet on: keep watching
    // the table, one newly shown result per spin, until there is.
    while (!run.winning_numbers) {
        pause(constants.one);
        if (truth(host::rondavo(strings.bet_time_closed, {casino, table}).get()) &&
            truth(host::rondavo(strings.can_I_bet, {casino, table}).get())) {
            read_latest(run);
            choose_pair(run);
        }
    }
}

}  // namespace strategy::live
