// The bodies of the module's six functions and their signatures.
#pragma once

#include "names.hpp"
#include "pyframe/function.hpp"

namespace tz {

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

inline const pyframe::Signature<1> read_data_from_file_sig{
    "read_data_from_file", "Tarvin_Zedezor.read_data_from_file", &record, nullptr};
inline const pyframe::Signature<1> process_data_sig{
    "process_data", "Tarvin_Zedezor.process_data", &record, nullptr};
inline const pyframe::Signature<11> strategy_sig{
    "Tarvin_Zedezor_Strategy", "Tarvin_Zedezor.Tarvin_Zedezor_Strategy", &record, strategy_params};
inline const pyframe::Signature<4> simulator_sig{
    "Tarvin_Zedezor_Simulator", "Tarvin_Zedezor.Tarvin_Zedezor_Simulator", &record, simulator_params};
inline const pyframe::Signature<6> percentage_sig{
    "Tarvin_Zedezor_Percentage", "Tarvin_Zedezor.Tarvin_Zedezor_Percentage", &record, percentage_params};
inline const pyframe::Signature<7> optimal_base_unit_sig{
    "Tarvin_Zedezor_Optimal_Base_Unit", "Tarvin_Zedezor.Tarvin_Zedezor_Optimal_Base_Unit", &record,
    optimal_base_unit_params};

}  // namespace tz
