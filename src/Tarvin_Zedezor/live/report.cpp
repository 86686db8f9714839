// The run end: the last graph point, the outcome word, the duration and the
// records and e-mail handed to the host, then the graph window's own loop.
#include "live/run.hpp"

namespace strategy::live {

using engine::Objects;
using pyframe::compare;

namespace {

// The tests run in order and the first that holds decides, so a reached goal outranks a loss, and
// a tie is what remains. The word returned is borrowed from the shared strings; the caller must
// not release it.
PyObject* outcome(const Run& run) {
    const Money& money = run.money;
    if (money.goal_reached()) return strings.won;
    // balance < initial_balance - max_loss + round(bet_amount, 2) and balance != initial_balance
    Ref floor = Objects::sub(money.initial_balance, money.max_loss);
    // With initial_balance 100, max_loss 50 and bet_amount 12 the margin is 62: a balance of 60
    // counts as lost, because another 12 would take it below 50.
    Ref margin = Objects::add(floor, money.arithmetic.round(money.bet_amount));
    // A bet larger than max_loss lifts the margin above the starting balance; the second test
    // keeps an unchanged balance from counting as lost then.
    if (Objects::lt(money.balance, margin) && compare(money.balance.get(), money.initial_balance.get(), Py_NE))
        return strings.lost;
    // Reached only when neither won nor lost, so the host is asked for the limit only here. A
    // stake equal to the limit still passes.
    Ref stake = street_stake(money);
    Ref limit = table_limit(run.call);
    if (compare(stake.get(), limit.get(), Py_GT)) return strings.table_limit;
    return strings.tied;
}

}  // namespace

void run_end(Run& run) {
    const Arguments& call = run.call;
    // run.spin is one ahead of the settled spins: with none settled it is 1, and the point lands
    // at 0.
    Ref settled = check(PyLong_FromSsize_t(run.spin - 1));
    append(run.spins, settled.get());
    append(run.balances, run.money.balance.get());
    if (run.live_stats) {
        host::method(run.glimmerplot.get(), strings.update_graph,
                     {strings.strategy_name, run.spins.get(), run.balances.get(), engine::numbers.zero});
        host::method(run.glimmerplot.get(), strings.keep_alive, {});
    }

    PyObject* const result = outcome(run);
    // The duration in whole seconds, counted from the moment the choices were known.
    Ref end = call_global(strings.time, strings.time, {});
    Ref elapsed = check(PyNumber_Subtract(end.get(), run.start.get()));
    // Conversion to int drops the fraction: 59.9 seconds become 59.
    Ref seconds = check(PyNumber_Long(elapsed.get()));
    Ref total_time = host::rondavo(strings.format_time, {seconds.get()});
    Ref now = call_global(strings.datetime, strings.now, {});
    Ref current_date = host::method(now.get(), strings.date, {});
    Ref formatted_date = host::method(current_date.get(), strings.strftime, {strings.date_format});

    host::rondavo(strings.save_balance, {run.spins.get()});
    host::rondavo(strings.save_balance, {run.balances.get()});
    PyObject* const balance = run.money.balance.get();
    Ref row = list_of({formatted_date.get(), call.casino, strings.strategy_name, call.base_unit,
                                call.initial_balance, call.goal, balance, result, total_time.get()});
    host::rondavo(strings.save_data, {row.get()});
    host::rondavo(strings.send_email,
                  {call.casino, call.table, call.to_addr, result, call.currency, call.base_unit, call.initial_balance,
                   balance, call.goal, total_time.get(), strings.strategy_name, strings.report_sender},
                  constants.from_addr_kwnames);
    // Kept last so that the records and the e-mail have gone out before the window takes over;
    // run_end returns only once this call does.
    if (run.live_stats) host::method(run.glimmerplot.get(), strings.run, {});
}

}  // namespace strategy::live
