// What the installer module's pieces share: its process-wide record, the
// strings and builtins created once at load, and the five functions.
#pragma once

#include "pyframe/call.hpp"
#include "pyframe/function.hpp"


namespace installer {

using pyframe::Args;
using pyframe::Ref;

// X(member, "text"): every string the module uses, interned at load.
#define INSTALLER_STRINGS(X)                                                            \
    /* parameters */                                                                    \
    X(file_path, "file_path") X(code_to_add, "code_to_add") X(target_line, "target_line") \
    X(start_markers, "start_markers")                                                   \
    /* module-level names */                                                            \
    X(os, "os") X(sys, "sys") X(dunder_file, "__file__")                                \
    X(add_code_after_line, "add_code_after_line")                                       \
    X(add_code_after_two_lines, "add_code_after_two_lines")                             \
    X(add_code_after_three_lines, "add_code_after_three_lines")                         \
    X(code1, "code1") X(code2, "code2") X(code3, "code3") X(code4, "code4")             \
    X(base_path, "base_path") X(file_path_html, "file_path_html")                       \
    X(file_path_js, "file_path_js")                                                     \
    X(open, "open") X(print, "print") X(enumerate, "enumerate")                         \
    /* attributes and methods */                                                        \
    X(path, "path") X(abspath, "abspath") X(dirname, "dirname") X(join, "join")         \
    X(split, "split") X(realpath, "realpath") X(meipass, "_MEIPASS")                    \
    X(readlines, "readlines") X(writelines, "writelines") X(flush, "flush")             \
    X(close, "close") X(fileno, "fileno") X(fsync, "fsync") X(stat, "stat")             \
    X(st_mode, "st_mode") X(st_uid, "st_uid") X(st_gid, "st_gid") X(chown, "chown")    \
    X(chmod, "chmod") X(replace, "replace") X(unlink, "unlink")   \
    X(urandom, "urandom") X(hex, "hex")                                                 \
    X(flock, "flock") X(LOCK_EX, "LOCK_EX") X(fstat, "fstat") X(st_ino, "st_ino")       \
    X(st_dev, "st_dev") X(fsdecode, "fsdecode")                                         \
    X(locking, "locking") X(lk_nblck, "LK_NBLCK") X(lk_unlck, "LK_UNLCK")                 \
    X(o_rdwr, "O_RDWR") X(o_creat, "O_CREAT") X(errno_, "errno") X(eacces, "EACCES") \
    X(strerror, "strerror") X(sleep, "sleep") X(normcase, "normcase")                   \
    X(basename, "basename") X(sha256, "sha256") X(hexdigest, "hexdigest")               \
    X(gettempdir, "gettempdir")                                                         \
    /* literals */                                                                      \
    X(mode_read, "r") X(mode_update, "r+") X(mode_create, "x")                          \
    X(newline, "\n") X(dot, ".") X(temporary_suffix, ".tmp") X(lock_suffix, ".lock")    \
    X(index_html, "index.html") X(scripts_js, "scripts.js")                             \
    X(div_open, "<div") X(div_close, "</div>") X(brace_open, "{") X(brace_close, "}")

struct Strings {
#define INSTALLER_DECLARE(member, text) PyObject* member = nullptr;
    INSTALLER_STRINGS(INSTALLER_DECLARE)
#undef INSTALLER_DECLARE
};

// Resolved once at load: replacing them in builtins later changes nothing here.
struct Builtins {
    PyObject* open = nullptr;
    PyObject* print = nullptr;
    PyObject* enumerate = nullptr;
};

extern pyframe::ModuleRecord record;
extern Strings strings;
extern Builtins builtins;

using pyframe::call;
using pyframe::call_method;

// print(text) through the builtin print.
inline void print_line(PyObject* text, std::source_location where = std::source_location::current()) {
    call(builtins.print, {text}, nullptr, where);
}

// The functions' bodies.
Ref add_code_after_line(const Args<3>& args);
Ref add_code_after_two_lines(const Args<3>& args);
Ref add_code_after_three_lines(const Args<3>& args);
Ref delete_blocks_from_html_file(const Args<2>& args);
Ref delete_blocks_from_js_file(const Args<2>& args);

// The function table's entries (module.cpp).
extern pyframe::Function<3> add_code_after_line_function;
extern pyframe::Function<3> add_code_after_two_lines_function;
extern pyframe::Function<3> add_code_after_three_lines_function;
extern pyframe::Function<2> delete_blocks_from_html_file_function;
extern pyframe::Function<2> delete_blocks_from_js_file_function;

}  // namespace installer
