/*
 * Answers two questions about a session by running the betting model on plain doubles: which
 * stakes a run of wins and losses leads to, and which stop holds at a given balance. Both convert
 * their Python arguments first and then build a Session. The replay steps it bet by bet; the stop
 * check writes the given state into it and asks once.
 */
#include "replay.hpp"

#include "amounts.hpp"
#include "progression_names.hpp"

#include "engine/model/settlement.hpp"
#include "engine/model/table_limit.hpp"

#include "pyframe/error.hpp"

#include <optional>
#include <vector>

namespace exact {
namespace {

namespace model = engine::model;
using pyframe::Args;
using pyframe::check;
using pyframe::Ref;

// Whether each bet won, read whole before the replay: the truth of an item
// and the iteration may run Python code.
std::vector<bool> outcomes(PyObject* won) {
    Ref iterator = check(PyObject_GetIter(won));
    std::vector<bool> result;
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) result.push_back(pyframe::truth(item.get()));
    // PyIter_Next returns null both at the end and on an error, so only this check keeps a failed
    // iteration from passing as a shorter run of bets.
    if (PyErr_Occurred()) pyframe::fail();
    return result;
}

}  // namespace

Ref replay_stakes(const Args<4>& args) {
    const double base_unit = amount(args[0], "base_unit", kLargestPlayed);
    const double initial_balance = amount(args[1], "initial_balance", kLargestPlayed);
    const model::Progression chosen = progression(args[2]);
    const std::vector<bool> won = outcomes(args[3]);
    model::Session<model::Doubles> session(base_unit, initial_balance, 0, 0, chosen);
    // The opening stake goes in before any bet, so the list is one longer than the outcomes: three
    // bets give four stakes, none gives one.
    std::vector<double> stakes{session.bet_amount};
    for (const bool bet_won : won) {
        session.place_bet();
        session.settle(bet_won);
        stakes.push_back(session.bet_amount);
    }
    // SET_ITEM takes over each float; if making one fails, the Ref drops the partly filled list.
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(stakes.size())));
    for (std::size_t i = 0; i < stakes.size(); ++i)
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), check(PyFloat_FromDouble(stakes[i])).release());
    return list;
}

Ref first_stop(const Args<6>& args) {
    const double balance = amount(args[0], "balance", kLargestPlayed);
    const double next_stake = amount(args[1], "next_stake", kLargestPlayed);
    const double initial_balance = amount(args[2], "initial_balance", kLargestPlayed);
    const double goal = amount(args[3], "goal", kLargestPlayed);
    const double max_loss = amount(args[4], "max_loss", kLargestPlayed);
    const model::TableLimit limit(
        args[5] == Py_None ? std::nullopt : std::optional<double>(amount(args[5], "table_limit", kLargestPlayed)));
    // No bet is placed on this session: the caller's balance and next stake replace the
    // constructor's before the stops are read.
    model::Session<model::Doubles> session(0, initial_balance, goal, max_loss, model::Progression::flat);
    session.balance = balance;
    session.bet_amount = next_stake;
    switch (session.first_stop(limit)) {
        case model::Stop::goal: return check(PyUnicode_FromString("goal"));
        case model::Stop::loss_floor: return check(PyUnicode_FromString("loss floor"));
        case model::Stop::table_limit: return check(PyUnicode_FromString("table limit"));
        case model::Stop::none: break;
    }
    return Ref::borrow(Py_None);
}

}  // namespace exact
