// Adds one traceback entry named after a C++ function, as Python code would
// get one per frame: "Module.function", the source file and line that failed.
#pragma once

#include "pyframe/ref.hpp"

#include <frameobject.h>

#include <cstdio>
#include <cstring>
#include <source_location>

#ifndef PYFRAME_SOURCE_ROOT
#define PYFRAME_SOURCE_ROOT ""
#endif

namespace pyframe {

// Whether two characters of a path name the same thing. The root comes from
// CMake with forward slashes; a compiler may spell the file with backslashes
// (MSVC), so the two count as the same. Windows paths ignore case, and the
// build tools do not agree on it ("C:/src" from CMake, "c:\\src" from the
// compiler's own spelling), so there letters match whatever their case.
inline bool same_path_char(char a, char b) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (a == b || (separator(a) && separator(b))) return true;
#if defined(_WIN32)
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
#else
    return false;
#endif
}

// The source path below src/, so that entries read "Tarvin_Zedezor/live/run.hpp".
inline const char* source_name(const std::source_location& where) {
    const char* file = where.file_name();
    const char* root = PYFRAME_SOURCE_ROOT;
    std::size_t at = 0;
    for (; root[at] != '\0'; ++at) {
        if (!same_path_char(file[at], root[at])) return file;
    }
    return file + at;
}

// The file an entry names, written into `buffer` (no allocation: this runs
// while a failure is being reported). A module whose entries must name its
// own source (`folder`, below src/) names a statement that lives outside that
// folder (in the engine, say) by its path from the folder:
// "Tarvin_Zedezor/../engine/python/objects.hpp".
inline const char* entry_file(const std::source_location& where, const char* folder, char (&buffer)[512]) {
    const char* path = source_name(where);
    if (folder == nullptr) return path;
    const std::size_t length = std::strlen(folder);
    if (std::strncmp(path, folder, length) == 0 && (path[length] == '/' || path[length] == '\\')) return path;
    std::snprintf(buffer, sizeof buffer, "%s/../%s", folder, path);
    return buffer;
}

// Keeps the pending exception and puts a frame of `function_name` on top of
// its traceback, with `globals` as the frame's globals and the file named as
// entry_file() names it for `folder`. The frame's line is the code object's
// first line: a fresh frame has executed no instruction.
inline void add_traceback_entry(const char* function_name, const std::source_location& where,
                                PyObject* globals, const char* folder = nullptr) {
    PyObject* pending = PyErr_GetRaisedException();
    char file[512];
    Ref own_globals;
    if (globals == nullptr) {
        own_globals = Ref::steal(PyDict_New());
        globals = own_globals.get();
    }
    Ref code;
    Ref frame;
    if (globals != nullptr) {
        code = Ref::steal(reinterpret_cast<PyObject*>(
            PyCode_NewEmpty(entry_file(where, folder, file), function_name, static_cast<int>(where.line()))));
    }
    if (code) {
        frame = Ref::steal(reinterpret_cast<PyObject*>(PyFrame_New(
            PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code.get()), globals, nullptr)));
    }
    if (!frame) {
        // Could not build the entry: the original exception matters more.
        PyErr_Clear();
        PyErr_SetRaisedException(pending);
        return;
    }
    PyErr_SetRaisedException(pending);
    PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(frame.get()));
}

}  // namespace pyframe
