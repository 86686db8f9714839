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

#include "released.hpp"

#include "engine/cent_sessions.hpp"
#include "engine/mt19937.hpp"

#include <utility>

namespace ze {
namespace {

using pyframe::check;
using pyframe::Ref;
namespace engine = tz::engine;

// Spins between two looks for Ctrl-C and the cancellation.
constexpr long kSignalEvery = 1L << 16;

// The looks of a loop holding the interpreter lock: the estimate's
// cancellation, and the signal handlers (on the main thread).
class Looks {
public:
    explicit Looks(Cancellation cancel) : cancel_(cancel) {}

    void look() {
        if (cancel_.requested()) {
            PyErr_SetNone(PyExc_KeyboardInterrupt);
            throw Interrupted{};
        }
        if (PyErr_CheckSignals() < 0) pyframe::fail();
    }

private:
    Cancellation cancel_;
};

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
    Looks looks_;
};

// Any other generator: generator.randint(0, pockets - 1) at every spin, and whether
// the number drawn is one of the pair's (`result in winning_numbers`).
class CalledDraws {
public:
    CalledDraws(PyObject* generator, int pockets, Cancellation cancel)
        : looks_(cancel), randint_(check(PyObject_GetAttrString(generator, "randint"))),
          zero_(check(PyLong_FromLong(0))), last_(check(PyLong_FromLong(pockets - 1))) {
        const auto numbers = tz::model::pair_numbers(tz::model::kGroupOptions[0]);
        winning_ = check(PyList_New(static_cast<Py_ssize_t>(numbers.size())));
        for (std::size_t i = 0; i < numbers.size(); ++i)
            PyList_SET_ITEM(winning_.get(), static_cast<Py_ssize_t>(i), check(PyLong_FromLong(numbers[i])).release());
    }
    bool next_wins() {
        if (--budget_ <= 0) {
            budget_ = kSignalEvery;
            looks_.look();
        }
        PyObject* args[] = {zero_.get(), last_.get()};
        Ref result = check(PyObject_Vectorcall(randint_.get(), args, 2, nullptr));
        if (PyLong_CheckExact(result.get())) {
            int overflow = 0;
            const long long value = PyLong_AsLongLongAndOverflow(result.get(), &overflow);
            return overflow == 0 && value >= 0 && value <= 36 && ((engine::kWinsAAndB >> value) & 1) != 0;
        }
        return pyframe::check_status(PySequence_Contains(winning_.get(), result.get())) != 0;
    }

private:
    Looks looks_;
    Ref randint_, zero_, last_, winning_;
    long budget_ = kSignalEvery;
};

template <class Draw>
long long play(const Plays& plays, Draw& draw, long long sessions) {
    const auto& [b, i, g, m] = plays.amounts;
    long long reached = 0;
    if (engine::CentSessions::applies(plays.amounts)) {
        engine::CentSessions cents(plays.base_unit, plays.amounts, plays.progression, plays.table_limit);
        for (long long k = 0; k < sessions; ++k) reached += cents.play(draw);
        return reached;
    }
    for (long long k = 0; k < sessions; ++k) {
        tz::model::Session<tz::model::Doubles> session(b, i, g, m, plays.progression);
        const bool won = plays.table_limit
                             ? engine::play_session(session, draw, plays.base_unit, true,
                                                      engine::TableLimit{*plays.table_limit})
                             : engine::play_session(session, draw, plays.base_unit);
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
        for (long long k = 0; k < sessions; ++k) reached += cents.play(draws);
        draws.play_without_lock(nullptr);
    }
    return {reached, draws.state()};
}

long long play_called(const Plays& plays, PyObject* generator, long long sessions) {
    CalledDraws draws(generator, plays.pockets, plays.cancel);
    return play(plays, draws, sessions);
}

}  // namespace ze
