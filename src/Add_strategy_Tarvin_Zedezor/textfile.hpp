// Reading a text file as lines and rewriting it whole, both through the
// runtime's `open` and `os`, in text mode with the platform's encoding and
// line endings, as plain Python code would.
#pragma once

#include "installer.hpp"

namespace installer {

// The list of the file's lines, each with its line break (universal line
// endings); the file is closed again before this returns.
Ref read_lines(PyObject* file_path);

// Replaces the file's content with the concatenation of `lines` in one step:
// the lines go to a new file beside it, which then takes the original's
// place, permission bits and (where files have owners) owner. The original
// stays whole if anything fails, and the new file is removed again.
void replace_contents(PyObject* file_path, PyObject* lines);

}  // namespace installer
