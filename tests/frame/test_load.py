"""Loading the strategy module: its namespace, identity across imports, and
failed loads that leave the process able to load it again."""

import pytest

from platforms import needs_testcapi

FUNCTIONS = [
    "read_data_from_file",
    "process_data",
    "Tarvin_Zedezor_Strategy",
    "Tarvin_Zedezor_Simulator",
    "Tarvin_Zedezor_Percentage",
    "Tarvin_Zedezor_Optimal_Base_Unit",
]
IMPORTED = [
    "Rondavo", "time", "datetime", "os", "Oddslate", "tk", "messagebox", "iio",
    "pyautogui", "json", "Button", "Controller", "Listener", "Image", "ImageTk",
    "np", "Glimmerplot", "re", "math", "random", "Decimal", "Counter", "threading",
]


def test_namespace_holds_imports_functions_and_test_dict_in_order(python):
    out = python(
        """
        import Tarvin_Zedezor as tz, types
        names = list(vars(tz))
        start = names.index("__builtins__")
        print(names[start:])
        print(tz.__builtins__ is __import__("builtins"))
        import imageio.v3, pynput.mouse, PIL.ImageTk, datetime, decimal, collections
        print(tz.iio is imageio.v3, tz.Listener is pynput.mouse.Listener, tz.ImageTk is PIL.ImageTk,
              tz.datetime is datetime.datetime, tz.Decimal is decimal.Decimal,
              tz.Counter is collections.Counter, tz.tk.__name__, tz.messagebox.__name__)
        for name in %r:
            f = getattr(tz, name)
            assert type(f) is types.BuiltinFunctionType, name
            assert (f.__name__, f.__qualname__, f.__module__, f.__doc__, f.__self__) == (name, name, "Tarvin_Zedezor", None, None), name
        print(tz.__test__, tz.__file__ == tz.__spec__.origin, tz.__package__ == "", hasattr(tz, "__path__"))
        """ % FUNCTIONS
    ).stdout.splitlines()
    assert out[0] == str(["__builtins__", *IMPORTED, *FUNCTIONS, "__test__"])
    assert out[1] == "True"
    assert out[2] == "True True True True True True tkinter tkinter.messagebox"
    assert out[3] == "{} True True False"


def test_reimport_returns_the_same_object_with_its_rebound_names(python):
    out = python(
        """
        import sys
        import Tarvin_Zedezor as first
        first.random = "rebound by the host"
        del sys.modules["Tarvin_Zedezor"]
        import Tarvin_Zedezor as second
        import importlib
        third = importlib.import_module("Tarvin_Zedezor")
        print(first is second is third, second.random, sys.modules["Tarvin_Zedezor"] is first)
        """
    ).stdout
    assert out.split() == ["True", "rebound", "by", "the", "host", "True"]


# Each case breaks the load in its own way, then repairs it and imports again.
BLOCK = """
class Block:
    def find_spec(self, name, path=None, target=None):
        if name == %r or name.startswith(%r):
            raise ModuleNotFoundError(f"No module named {name!r}", name=name)
blocker = Block()
sys.meta_path.insert(0, blocker)
"""
# What a traceback shows under a missing package of the `host` extra.
HOST_EXTRA_NOTE = "Tarvin_Zedezor needs the packages of the 'host' extra: pip install 'tarvin-zedezor[host]'"
BROKEN_LOADS = {
    "missing package no function uses": (
        BLOCK % ("pynput", "pynput."),
        "sys.meta_path.remove(blocker)",
        "ModuleNotFoundError: No module named 'pynput'\n" + HOST_EXTRA_NOTE,
    ),
    "missing host module": (
        BLOCK % ("Glimmerplot", "Glimmerplot."),
        "sys.meta_path.remove(blocker)",
        "ModuleNotFoundError: No module named 'Glimmerplot'\n",
    ),
    "name missing from an imported module": (
        """
        import decimal
        saved = decimal.Decimal
        del decimal.Decimal
        """,
        "decimal.Decimal = saved",
        "ImportError: cannot import name Decimal\n",
    ),
    "builtin missing at load": (
        """
        import builtins
        saved = builtins.max
        del builtins.max
        """,
        "builtins.max = saved",
        "NameError: name 'max' is not defined\n",
    ),
}


@pytest.mark.parametrize("break_it, repair, message", BROKEN_LOADS.values(), ids=BROKEN_LOADS)
def test_failed_load_names_init_entry_and_next_import_starts_afresh(python, break_it, repair, message):
    import textwrap

    out = python(
        "import sys, traceback\n"
        + textwrap.dedent(break_it)
        + textwrap.dedent(
            """
            try:
                import Tarvin_Zedezor
            except BaseException:
                text = traceback.format_exc()
                print(text)
            print("in sys.modules after failure:", "Tarvin_Zedezor" in sys.modules)
            """
        )
        + textwrap.dedent(repair)
        + textwrap.dedent(
            """
            import Tarvin_Zedezor
            print("second import:", Tarvin_Zedezor.Tarvin_Zedezor_Simulator(1, 100, 0, 10))
            """
        )
    ).stdout
    assert message in out
    # the extra is named only where installing it is the cure
    assert (HOST_EXTRA_NOTE in out) == (HOST_EXTRA_NOTE in message), out
    entry = [line for line in out.splitlines() if "init Tarvin_Zedezor" in line]
    assert entry and 'File "Tarvin_Zedezor/' in entry[0], out
    assert "in sys.modules after failure: False" in out
    assert "second import: yes" in out


@needs_testcapi
def test_second_interpreter_is_refused(python):
    out = python(
        """
        import _testcapi
        import Tarvin_Zedezor
        status = _testcapi.run_in_subinterp("import Tarvin_Zedezor")
        print("status", status)
        print("main still served:", Tarvin_Zedezor.Tarvin_Zedezor_Simulator(1, 100, 0, 10))
        """
    )
    assert "status -1" in out.stdout
    assert (
        "ImportError: Interpreter change detected - this module can only be loaded into one "
        "interpreter per process." in out.stderr
    )
    assert "main still served: yes" in out.stdout


def test_load_writes_nothing_to_the_console(python):
    out = python("import Tarvin_Zedezor")
    assert out.stdout == ""
