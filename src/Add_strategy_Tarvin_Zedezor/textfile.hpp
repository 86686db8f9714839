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
// stays whole if anything fails, and the new file is removed again. Where
// the original is held open elsewhere (Windows refuses to replace it then)
// the swap is tried again for a while before it fails, naming the file.
void replace_contents(PyObject* file_path, PyObject* lines);

// Held from the read of a file to its rewrite, so that processes editing the
// same file through these functions take turns and none rewrites it from a
// copy another has since changed.
//
// Where there is fcntl (POSIX): an exclusive advisory lock (flock) on the
// file the path names when the lock is granted. A rewrite puts a new file in
// place, so a process that waited on the old one finds that the path names
// another file by then, and locks that one instead.
//
// Elsewhere (Windows): a lock (msvcrt.locking) on the first byte of a lock
// file of its own in the temporary folder, named after the edited file
// ("Add_strategy_Tarvin_Zedezor.index.html.<16 hex digits>.lock"), made when
// first needed and left there (removing it would let a process that just
// opened it lock a file no one else finds). Not a lock on the edited file:
// Windows refuses to replace a file that is open; and not beside it, where
// it would be left in the host's folder.
class EditLock {
public:
    explicit EditLock(PyObject* file_path);
    ~EditLock();  // closing the file releases the lock
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;

private:
    void lock_in_temp(PyObject* file_path);

    Ref file_;        // the locked file (flock)
    Ref descriptor_;  // the lock file's descriptor, its byte locked (msvcrt)
    Ref msvcrt_;
    Ref os_;
};

}  // namespace installer
