"""The module skeleton on its own, in a module the tests build from it
(skeleton/skeleton.cpp): every C++ exception a body or a load throws comes
out as a Python error, the parameter names and the docstring's signature
come from one table entry, and the version checks warn or refuse as each
module's check says."""

import importlib.machinery
import importlib.util
import inspect
import json
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import textwrap
import traceback
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
SRC = HERE.parents[1] / "src"

pytestmark = pytest.mark.skipif(sys.platform == "win32" or shutil.which("c++") is None,
                                reason="builds a module with the system's C++ compiler")

LOAD = """
import importlib.machinery, importlib.util
def load(name, path=%r):
    loader = importlib.machinery.ExtensionFileLoader(name, path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_file_location(name, path, loader=loader))
    loader.exec_module(module)
    return module
"""


@pytest.fixture(scope="module")
def built(tmp_path_factory):
    path = tmp_path_factory.mktemp("skeleton") / "skeleton.so"
    subprocess.run(["c++", "-std=c++20", "-shared", "-fPIC", "-O1", f"-I{SRC}",
                    f"-I{sysconfig.get_paths()['include']}", f'-DPYFRAME_SOURCE_ROOT="{SRC}/"',
                    str(HERE / "skeleton" / "skeleton.cpp"), "-o", str(path)], check=True)
    return path


def run(built, code, **env):
    """`code` in a fresh interpreter that has load(name)."""
    result = subprocess.run([sys.executable, "-c", LOAD % str(built) + textwrap.dedent(code)],
                            capture_output=True, text=True, timeout=60, env={**os.environ, **env})
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.fixture(scope="module")
def skeleton(built):
    loader = importlib.machinery.ExtensionFileLoader("skeleton", str(built))
    module = importlib.util.module_from_spec(importlib.util.spec_from_file_location("skeleton", built, loader=loader))
    loader.exec_module(module)
    return module


THROWN = {
    # what the body throws: the Python error the call raises
    "failure": (ValueError, "refused"),
    "unset": (SystemError, "error return without exception set"),
    "bad_alloc": (MemoryError, ""),
    "runtime": (RuntimeError, "internal error: broken"),
    "other": (SystemError, "internal error: an unknown C++ exception"),
}


@pytest.mark.parametrize("kind", THROWN)
def test_whatever_a_body_throws_is_a_python_error_with_the_function_s_entry(skeleton, kind):
    error, message = THROWN[kind]
    with pytest.raises(error) as caught:
        skeleton.raise_kind(kind, None)
    assert str(caught.value) == message
    innermost = traceback.extract_tb(caught.value.__traceback__)[-1]
    assert innermost.name == "skeleton.raise_kind" and innermost.lineno > 0
    # the function is still there to call
    assert skeleton.raise_kind(kind="none", result=7) == 7


def test_a_function_without_parameters_has_its_boundary_too(skeleton):
    with pytest.raises(SystemError, match="unknown C"):
        skeleton.raise_other()
    with pytest.raises(TypeError, match=r"takes no arguments \(1 given\)"):
        skeleton.raise_other(1)


def test_the_table_entry_gives_names_signature_and_module(skeleton):
    function = skeleton.raise_kind
    assert list(inspect.signature(function).parameters) == ["kind", "result"]
    assert function.__doc__ == "Throws as `kind` says, or returns `result`."
    assert (function.__module__, function.__self__, skeleton.raise_other.__doc__) == ("skeleton", None, None)
    with pytest.raises(TypeError, match=r"^raise_kind\(\) takes exactly 2 positional arguments \(1 given\)$") as caught:
        function(kind="none")
    assert traceback.extract_tb(caught.value.__traceback__)[-1].name == "skeleton.raise_kind"


LOADS = {
    "failure": "ValueError: refused",
    "unset": "ImportError: init skeleton",  # no error set: the load's own
    "bad_alloc": "MemoryError: ",
    "runtime": "RuntimeError: internal error: broken",
    "other": "SystemError: internal error: an unknown C++ exception",
}


@pytest.mark.parametrize("kind", LOADS)
def test_a_load_that_throws_fails_with_its_error_and_the_next_load_starts_afresh(built, kind):
    out = run(built, """
        import os, sys, traceback
        try:
            load("skeleton")
        except BaseException as error:
            entries = [e.name for e in traceback.extract_tb(error.__traceback__)]
            print(f"{type(error).__name__}: {error}", entries[-1], "skeleton" in sys.modules)
        del os.environ["SKELETON_LOAD"]
        print(load("skeleton").raise_kind("none", "loaded"))
        """, SKELETON_LOAD=kind)
    first, second = out.splitlines()
    assert first == LOADS[kind] + " init skeleton False"
    assert second == "loaded"


def test_version_checks_warn_or_refuse_and_a_warning_made_an_error_leaves_no_module(built):
    out = json.loads(run(built, """
        import json, warnings
        seen = {}
        # A warning made an error fails the load before anything is recorded.
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            for name in ["string_1", "numbers_11"]:
                try:
                    load("skeleton_" + name)
                except RuntimeWarning:
                    seen[name] = ["raised"]
        # ... so that the next load checks again, and goes on after the warning.
        for name in ["string_1", "string_11", "string_12", "numbers_11", "numbers_12", "required_11", "required_12"]:
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                try:
                    load("skeleton_" + name)
                    shown = [f"{w.category.__name__}: {w.message}" for w in caught]
                except ImportError as error:
                    shown = [f"ImportError: {error}"]
            seen[name] = seen.get(name, []) + shown
        print(json.dumps(seen))
        """))
    running = "%d.%d" % sys.version_info[:2]
    prefix = re.match(r"\d+(\.\d*)?", sys.version[:4]).group()
    assert running == "3.12", "the expectations below are written for 3.12"

    def string_warning(name, compiled):
        return f"RuntimeWarning: compiletime version {compiled} of module 'skeleton_{name}' does not match runtime version {prefix}"

    assert out == {
        # the string check compares 4 characters: "3.1" is not a prefix of "3.12" that passes
        "string_1": ["raised", string_warning("string_1", "3.1")],
        "string_11": [string_warning("string_11", "3.11")],
        "string_12": [],
        "numbers_11": ["raised", "RuntimeWarning: compile time Python version 3.11 of module 'skeleton_numbers_11' "
                       f"does not match runtime version {running}"],
        "numbers_12": [],
        "required_11": [f"ImportError: skeleton_required_11 was built for Python 3.11 and cannot run on Python "
                        f"{running}; install the package built for this Python"],
        "required_12": [],
    }
