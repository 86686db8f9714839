// The objects a caller hands several solves and estimates of one call: a
// Cancel, which stops that work and no other, and a CoreShare, the cores
// the call's solves share (cores.hpp).
#pragma once

#include "cores.hpp"

#include <Python.h>

#include <atomic>

namespace exact {

// Makes the types, once a process; raises pyframe::Failure.
void create_call_types();
PyObject* cancel_type();
PyObject* core_share_type();

// A Cancel's flag, or nullptr for None; raises TypeError for anything else
// (pyframe::Failure). Valid while the object lives: the caller holds it.
const std::atomic<bool>* cancel_flag(PyObject* value);
// A CoreShare's cores, or nullptr for None; the same.
CoreShare* core_share(PyObject* value);

}  // namespace exact
