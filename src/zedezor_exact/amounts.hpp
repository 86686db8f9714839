// The core's one reader of amounts: a plain int or float that the betting
// model's double path takes exactly, within the bound its caller gives, or a
// clear refusal (ValueError out of range or not finite, TypeError for any
// other type).
#pragma once

#include "engine/model/cents.hpp"

#include <Python.h>

namespace exact {

// The bound of the cent arithmetic the solver relies on.
inline constexpr long long kLargestAmount = static_cast<long long>(engine::model::kAmountLimit);
// The bound of the model's double path, which the estimate and the replay take.
inline constexpr long long kLargestPlayed = 1LL << 40;

double amount(PyObject* value, const char* name, long long largest = kLargestAmount);

}  // namespace exact
