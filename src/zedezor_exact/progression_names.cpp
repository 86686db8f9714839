/*
 * Reads a progression from a Python string, lists the accepted names as a Python tuple, and
 * capitalises a name for messages. The first two walk the same model table, so an entry added
 * there is accepted, listed and named in the refusal alike. Python errors leave through check or
 * fail.
 */
#include "progression_names.hpp"

#include "pyframe/error.hpp"

#include <cctype>
#include <vector>

namespace exact {

namespace model = engine::model;
using pyframe::check;
using pyframe::Ref;

namespace {

Ref text(std::string_view name) {
    return check(PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size())));
}

// The value must already be a str, as progression() checks. Lengths count too, so "flat" followed
// by a null character is not "flat". The buffer belongs to the string object and is not freed
// here.
bool names(PyObject* value, std::string_view name) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
    if (utf8 == nullptr) {
        PyErr_Clear();  // a lone surrogate names no progression
        return false;
    }
    return std::string_view(utf8, static_cast<std::size_t>(size)) == name;
}

// "'fibonacci', 'martingale' or 'flat'"
std::string short_names_listed() {
    std::string listed;
    for (std::size_t i = 0; i < model::kProgressionNames.size(); ++i) {
        // With three names, i = 1 gets the comma and i = 2 the "or".
        if (i > 0) listed += i + 1 == model::kProgressionNames.size() ? " or " : ", ";
        listed += '\'';
        listed += model::kProgressionNames[i].name;
        listed += '\'';
    }
    return listed;
}

}  // namespace

model::Progression progression(PyObject* value, std::source_location where) {
    if (PyUnicode_Check(value)) {
        for (const model::ProgressionName& entry : model::kProgressionNames)
            if (names(value, entry.name)) return entry.progression;
    }
    PyErr_Format(PyExc_ValueError, "progression must be %s, not %R", short_names_listed().c_str(), value);
    pyframe::fail(where);
}

Ref progression_table() {
    std::vector<Ref> pairs;
    for (const model::ProgressionName& entry : model::kProgressionNames)
        pairs.push_back(check(PyTuple_Pack(2, text(entry.name).get(), text(entry.name).get())));
    // A second pass keeps the short names ahead of the option values; a progression whose option
    // value is empty adds no pair here.
    for (const model::ProgressionName& entry : model::kProgressionNames) {
        const std::string_view option = model::option_value(entry.progression);
        if (!option.empty())
            pairs.push_back(check(PyTuple_Pack(2, text(option).get(), text(entry.name).get())));
    }
    Ref table = check(PyTuple_New(static_cast<Py_ssize_t>(pairs.size())));
    // SET_ITEM takes over the reference, hence release().
    for (std::size_t i = 0; i < pairs.size(); ++i)
        PyTuple_SET_ITEM(table.get(), static_cast<Py_ssize_t>(i), pairs[i].release());
    return table;
}

std::string titled_name(model::Progression progression) {
    std::string name(model::progression_name(progression));
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

}  // namespace exact
