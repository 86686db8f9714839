/* The configuration of CPython 3.12 for 64-bit Windows (x86-64), as the
   python.org build has it, for compiling extension modules with a GCC or
   Clang that targets Windows (tools/build_wheel.sh --windows). Only what
   the public headers read is here: the platform, the sizes and alignments
   of the C types under the Windows ABI (LLP64: long is 32 bits), and that
   the interpreter is a DLL whose functions and data are imported. */
#ifndef Py_CONFIG_H
#define Py_CONFIG_H

#if !defined(_WIN64) || !defined(__x86_64__)
#error "this pyconfig.h is for 64-bit Windows on x86-64 only"
#endif

#define MS_WIN32
#define MS_WIN64
#define MS_WINDOWS
#define NT_THREADS
#define WITH_THREAD
#define PLATFORM "win32"
#define COMPILER "[GCC " __VERSION__ " 64 bit (AMD64)]"

/* The interpreter is python312.dll: its API is imported, PyInit_ exported. */
#define Py_ENABLE_SHARED 1
#define HAVE_DECLSPEC_DLL

#define SIZEOF__BOOL 1
#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
#define SIZEOF_FLOAT 4
#define SIZEOF_DOUBLE 8
#define SIZEOF_LONG_DOUBLE 8 /* as MSVC has it; the API passes none */
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_UINTPTR_T 8
#define SIZEOF_TIME_T 8
#define SIZEOF_OFF_T 4
#define SIZEOF_FPOS_T 8
#define SIZEOF_WCHAR_T 2
#define SIZEOF_PID_T SIZEOF_INT
#define ALIGNOF_SIZE_T 8
#define ALIGNOF_LONG 4
#define ALIGNOF_MAX_ALIGN_T 8

#define HAVE_LONG_LONG 1
#define PY_LONG_LONG long long
#define HAVE_UINTPTR_T 1
#define HAVE_INTPTR_T 1
#define HAVE_SSIZE_T 1
#define HAVE_WCHAR_H 1
#define HAVE_STDDEF_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_USABLE_WCHAR_T 1
#define HAVE_CLOCK 1
#define WITH_DOC_STRINGS 1
#define WITH_PYMALLOC 1
#define PYLONG_BITS_IN_DIGIT 30
#define Py_HASH_ALGORITHM 3 /* SipHash13 */

#include <basetsd.h>
#include <io.h>

#endif /* Py_CONFIG_H */
