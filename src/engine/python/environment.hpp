// An environment variable as the process has it at the moment of asking.
#pragma once

#include <cstddef>

namespace engine {

// Copies the value of `name` into `buffer` (with its terminating NUL) and
// returns true; false when it is unset or does not fit. On Windows it asks
// the system, not the C library: a module built against another C runtime
// than the interpreter's has that runtime's own copy of the environment,
// taken at start-up, which os.environ's changes never reach.
bool read_environment(const char* name, char* buffer, std::size_t size);

}  // namespace engine
