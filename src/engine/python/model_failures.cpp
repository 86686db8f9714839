// The model's failures as the Python code it stands for would raise them.
#include "engine/model/settlement.hpp"
#include "pyframe/error.hpp"

namespace engine::model {

void index_out_of_range() { pyframe::raise(PyExc_IndexError, "list index out of range"); }

}  // namespace engine::model
