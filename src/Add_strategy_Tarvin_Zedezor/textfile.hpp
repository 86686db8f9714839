// Reading a text file as lines and rewriting it whole, both through the
// runtime's `open` and `os`, in text mode with the platform's encoding and
// line endings, as plain Python code would; and the lock that keeps
// processes editing one file from losing each other's edits.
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

// Held from the read of a file to its rewrite, so that processes editing the
// same file through these functions take turns and none rewrites it from a
// copy another has since changed: an exclusive advisory lock (flock) on the
// file the path names when the lock is granted. A rewrite puts a new file in
// place, so a process that waited on the old one finds that the path names
// another file by then, and locks that one instead. Where the platform has
// no such locks (Windows), edits are not serialised.
class EditLock {
public:
    explicit EditLock(PyObject* file_path);
    ~EditLock();  // closing the file releases the lock
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;

private:
    Ref file_;
};

}  // namespace installer
