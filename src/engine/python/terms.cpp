/*
 * Builds the Python constants shared by the draws and sessions into two process-wide globals,
 * whose pointers stay null until create_terms() fills them.
 */
#include "engine/python/terms.hpp"

#include "engine/model/progressions.hpp"
#include "engine/model/table.hpp"
#include "pyframe/call.hpp"

namespace engine {

Names names;
Numbers numbers;

namespace {

using pyframe::check;

PyObject* integer(long value) { return check(PyLong_FromLong(value)).release(); }

template <std::size_t N>
PyObject* stake_tuple(const std::array<long long, N>& sequence) {
    // The Ref owns the tuple until it is full, so an exception midway frees it with the items
    // already stored.
    pyframe::Ref tuple = check(PyTuple_New(N));
    for (std::size_t i = 0; i < N; ++i)
        PyTuple_SET_ITEM(tuple.get(), i, check(PyLong_FromLongLong(6 * sequence[i])).release());
    return tuple.release();
}

}  // namespace

void create_terms() {
#define TZ_ENGINE_CREATE(member, text) names.member = pyframe::intern(text);
    TZ_ENGINE_NAMES(TZ_ENGINE_CREATE)
#undef TZ_ENGINE_CREATE
    numbers.zero = integer(0);
    numbers.two = integer(2);
    numbers.six = integer(6);
    numbers.twelve = integer(12);
    numbers.thirty_six = integer(36);
    // PyTuple_Pack takes its own reference to two, which must therefore exist by now.
    numbers.round_args = check(PyTuple_Pack(1, numbers.two)).release();
    numbers.getrandbits_width = integer(6);
    numbers.martingale_stakes = stake_tuple(model::kMartingale);
    numbers.fibonacci_stakes = stake_tuple(model::kFibonacci);
    // wins() tests exact ints against kWinsAAndB but other objects against this tuple, so both
    // must hold the same numbers.
    const auto winning = model::pair_numbers(model::kGroupOptions[0]);
    pyframe::Ref tuple = check(PyTuple_New(static_cast<Py_ssize_t>(winning.size())));
    for (std::size_t i = 0; i < winning.size(); ++i) PyTuple_SET_ITEM(tuple.get(), i, integer(winning[i]));
    numbers.numbers_a_and_b = tuple.release();
}

}  // namespace engine
