/*
 * Converts a generator's state between its Python tuple and the native words and position, so that
 * draws can run between load() and save(). load() checks the whole tuple before start_at() is
 * called, so a refused one leaves the earlier state in place.
 */
#include "engine/python/mt19937_state.hpp"

namespace engine {

bool Mt19937Draws::load(PyObject* state) {
    if (!PyTuple_CheckExact(state) || PyTuple_GET_SIZE(state) != kWords + 1) return false;
    std::array<std::uint32_t, kWords> words{};
    int position = 0;
    for (int i = 0; i <= kWords; ++i) {
        PyObject* item = PyTuple_GET_ITEM(state, i);
        if (!PyLong_CheckExact(item)) return false;
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(item, &overflow);
        if (overflow != 0 || value < 0) {
            PyErr_Clear();
            return false;
        }
        if (i < kWords) {
            if (value > 0xffffffffLL) return false;
            words[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(value);
        } else {
            // kWords itself is accepted: it is the position once every word has been used.
            if (value > kWords) return false;
            position = static_cast<int>(value);
        }
    }
    start_at(words, position);
    return true;
}

pyframe::Ref Mt19937Draws::save() const {
    const auto& words_now = words();
    pyframe::Ref state = pyframe::check(PyTuple_New(kWords + 1));
    for (int i = 0; i < kWords; ++i) {
        PyObject* word = pyframe::check(PyLong_FromUnsignedLong(words_now[static_cast<std::size_t>(i)])).release();
        // PyTuple_SET_ITEM takes over the reference, hence the release() above.
        PyTuple_SET_ITEM(state.get(), i, word);
    }
    PyTuple_SET_ITEM(state.get(), kWords, pyframe::check(PyLong_FromLong(position())).release());
    return state;
}

}  // namespace engine
