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

// Defined in module.cpp, not inline: a signature records where it is
// declared, and that location object must have one home (an inline
// variable's copy would be a discardable section the address
// sanitizer's global checks cannot link against).
extern const pyframe::Signature<1> read_data_from_file_sig;
extern const pyframe::Signature<1> process_data_sig;
extern const pyframe::Signature<11> strategy_sig;
extern const pyframe::Signature<4> simulator_sig;
extern const pyframe::Signature<6> percentage_sig;
extern const pyframe::Signature<7> optimal_base_unit_sig;

}  // namespace strategy
