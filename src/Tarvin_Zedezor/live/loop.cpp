// The betting loop: one round per pass while the goal is ahead, the loss
// floor allows the next bet and the table allows the stake.
#include "live/run.hpp"

namespace strategy::live {

using pyframe::check_status;
using pyframe::compare;
using pyframe::truth;

namespace {

// Checked left to right; the table is asked for its limit only when the
// first two hold.
bool may_go_on(const Run& run) {
    if (!run.money.goal_ahead() || !run.money.floor_allows_bet()) return false;
    Ref stake = street_stake(run.money);
    Ref limit = table_limit(run.call);
    return compare(stake.get(), limit.get(), Py_LE);
}

}  // namespace

void betting_loop(Run& run) {
    PyObject* const casino = run.call.casino;
    PyObject* const table = run.call.table;
    while (may_go_on(run)) {
        // One bet per spin: while a bet waits for its spin, no other is placed
        // (a host that answers before the window closes would otherwise get
        // a second bet on the same spin, deducted but never settled).
        if (!run.bet_outstanding && truth(host::rondavo(strings.can_I_bet, {casino, table}).get())) {
            // A graph point per betting round: the spins settled so far and
            // the balance after them. The window already shows the first.
            Ref settled = check(PyLong_FromSsize_t(run.spin - 1));
            append(run.spins, settled.get());
            append(run.balances, run.money.balance.get());
            if (!run.just_start && run.live_stats) {
                Ref stake = run.money.arithmetic.round(run.money.bet_amount);
                host::method(run.glimmerplot.get(), strings.update_graph,
                             {strings.strategy_name, run.spins.get(), run.balances.get(), stake.get()});
                host::method(run.glimmerplot.get(), strings.keep_alive, {});
            }
            place_bet(run);
            run.money.place_bet();
            run.bet_outstanding = true;
        }
        run.just_start = false;

        // A new result, settled against the pair in force when it is read.
        // Only a bet on the table is settled: a spin that carried none neither
        // pays nor moves the progression, though its number still joins the
        // results the pair is chosen from.
        if (truth(host::rondavo(strings.bet_time_closed, {casino, table}).get()) &&
            truth(host::rondavo(strings.can_I_bet, {casino, table}).get())) {
            Ref result = read_latest(run);
            if (run.bet_outstanding) {
                ++run.spin;
                const bool won =
                    check_status(PySequence_Contains(run.winning_numbers.get(), result.get())) == 1;
                run.money.settle(won);
                run.bet_outstanding = false;
            }
            if (run.changes_streets) choose_pair(run);
        }
        pause(constants.one);
    }
}

}  // namespace strategy::live
