// The bodies of the module's six functions and their signatures.
#pragma once

#include "names.hpp"
#include "pyframe/function.hpp"

namespace strategy {

using pyframe::Args;
using pyframe::Ref;

// Form reader
Ref read_data_from_file(PyObject* file_path);
Ref process_data(PyObject* data);
// Live play
Ref strategy(const Args<11>& args);
// Analysis
Ref simulator(const Args<4>& args);
Ref percentage(const Args<6>& args);
Ref optimal_base_unit(const Args<7>& args);

// The function table's entries (module.cpp).
extern pyframe::Function<1> read_data_from_file_function;
extern pyframe::Function<1> process_data_function;
extern pyframe::Function<11> strategy_function;
extern pyframe::Function<4> simulator_function;
extern pyframe::Function<6> percentage_function;
extern pyframe::Function<7> optimal_base_unit_function;

}  // namespace strategy
