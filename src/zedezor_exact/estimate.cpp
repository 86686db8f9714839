// The estimate: sessions played on random spins by the strategy's own
// session loop (engine/cent_sessions.hpp on exact amounts, play_session on the model's
// doubles beyond them), with the Fibonacci or the Martingale progression or
// flat betting and, as in the live run, an optional table limit.
//
// The spins are drawn as generator.randint(0, 36) draws them (randint(0, 37)
// on the wheel with two zeros, 37 being the second zero): from a copy of a
// standard random.Random's state, run natively on the engine's Mersenne
// Twister (Mt19937Draws), and handed back as the new state; from any other
// generator, by calling its randint at every spin.
#include "estimate.hpp"

#include "progress.hpp"
#include "released.hpp"

#include "engine/python/cent_sessions.hpp"
#include "engine/python/mt19937_state.hpp"
#include "engine/python/signal_checks.hpp"

#include <utility>

namespace exact {
namespace {

using pyframe::check;
using pyframe::Ref;

// Spins between two looks for the cancellation, and at the clock for Ctrl-C.
constexpr long kSignalEvery = engine::kDrawsBetweenLooks;

// The draws of a plain random.Random, natively. While `released` is set the
// sessions play without the interpreter lock, taking it back for the steps
// that may run Python code (holding_lock).
class NativeDraws {
public:
    NativeDraws(PyObject* state, int pockets, Cancellation cancel)
        : mt_(engine::kWinsAAndB, static_cast<unsigned>(pockets)), looks_(cancel) {
        if (!mt_.load(state)) {
            if (!PyErr_Occurred())
                PyErr_SetString(PyExc_ValueError, "the generator's state is not 624 words and a position");
            pyframe::fail();
        }
    }
    bool next_wins() {
        if (--budget_ <= 0) look();
        if (!mt_.has_next()) mt_.refill();
        return mt_.take();
    }
    Ref state() const { return mt_.save(); }

    void play_without_lock(Released* released) { released_ = released; }
    template <class Step>
    void holding_lock(Step& step) {
        Released* released = std::exchange(released_, nullptr);
        try {
            released->holding(step);
        } catch (...) {
            released_ = released;
            throw;
        }
        released_ = released;
    }

private:
    void look() {
        budget_ = kSignalEvery;
        if (released_ != nullptr)
            released_->check();
        else
            looks_.look();
    }
    engine::Mt19937Draws mt_;
    long budget_ = kSignalEvery;
    Released* released_ = nullptr;
    LooksHoldingLock looks_;
};

// Any other generator: generator.randint(0, pockets - 1) at every spin, and whether
// the number drawn is one of the pair's (`result in winning_numbers`).
class CalledDraws {
public:
    CalledDraws(PyObject* generator, int pockets, Cancellation cancel)
        : looks_(cancel), randint_(check(PyObject_GetAttrString(generator, "randint"))),
          last_(check(PyLong_FromLong(pockets - 1))) {}
    bool next_wins() {
        if (--budget_ <= 0) {
            budget_ = kSignalEvery;
            looks_.look();
        }
        PyObject* args[] = {engine::numbers.zero, last_.get()};
        Ref result = check(PyObject_Vectorcall(randint_.get(), args, 2, nullptr));
        refuse_no_pocket(result.get());
        return engine::wins(result.get());  // the simulator's own `result in winning_numbers`
    }

private:
    // A draw the live table would refuse (a bool, a number of no pocket)
    // is no spin: counted as a loss or a win it would bend the estimate.
    void refuse_no_pocket(PyObject* result) const {
        const long last = PyLong_AsLong(last_.get());
        if (PyBool_Check(result) || !PyLong_Check(result)) {
            PyErr_Format(PyExc_TypeError, "rng.randint(0, %ld) gave %.200s, not an int", last,
                         Py_TYPE(result)->tp_name);
            pyframe::fail();
        }
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(result, &overflow);
        if (overflow != 0 || value < 0 || value > last) {
            PyErr_Format(PyExc_ValueError, "rng.randint(0, %ld) gave %R, a pocket the wheel does not have", last,
                         result);
            pyframe::fail();
        }
    }

    LooksHoldingLock looks_;
    Ref randint_, last_;
    long budget_ = kSignalEvery;
};

// The lock is held already.
constexpr auto kHeld = [](auto&& step) { step(); };

// The caller's progress(played): the sessions played so far.
template <class Holding>
void tell_played(Progress& progress, long long played, const Holding& holding) {
    progress.report([played] { return PyLong_FromLongLong(played); }, holding);
}

// Sessions on exact amounts (the lock held or not, as `holding` knows).
template <class Draw, class Holding>
long long play_cents(const Plays& plays, engine::CentSessions& cents, Draw& draw, long long sessions,
                     const Holding& holding) {
    Progress progress(plays.progress);
    long long reached = 0;
    for (long long k = 0; k < sessions; tell_played(progress, ++k, holding)) reached += cents.play(draw);
    return reached;
}

template <class Draw>
long long play(const Plays& plays, Draw& draw, long long sessions) {
    if (engine::CentSessions::applies(plays.amounts)) {
        engine::CentSessions cents(plays.base_unit, plays.amounts, plays.progression, plays.table_limit);
        return play_cents(plays, cents, draw, sessions, kHeld);
    }
    const auto& [b, i, g, m] = plays.amounts;
    Progress progress(plays.progress);
    long long reached = 0;
    for (long long k = 0; k < sessions; tell_played(progress, ++k, kHeld)) {
        engine::model::Session<engine::model::Doubles> session(b, i, g, m, plays.progression);
        const bool won = engine::play_session(session, draw, plays.base_unit, true, plays.table_limit);
        reached += won;
    }
    return reached;
}

}  // namespace

Played play_native(const Plays& plays, PyObject* state, long long sessions) {
    NativeDraws draws(state, plays.pockets, plays.cancel);
    if (!engine::CentSessions::applies(plays.amounts)) {
        const long long reached = play(plays, draws, sessions);  // the model's doubles, which may raise
        return {reached, draws.state()};
    }
    engine::CentSessions cents(plays.base_unit, plays.amounts, plays.progression, plays.table_limit);
    long long reached = 0;
    {
        Released released(plays.cancel);  // other estimates play meanwhile
        draws.play_without_lock(&released);
        reached = play_cents(plays, cents, draws, sessions, [&](auto&& step) { released.holding(step); });
        draws.play_without_lock(nullptr);
    }
    return {reached, draws.state()};
}

long long play_called(const Plays& plays, PyObject* generator, long long sessions) {
    CalledDraws draws(generator, plays.pockets, plays.cancel);
    return play(plays, draws, sessions);
}

}  // namespace exact
