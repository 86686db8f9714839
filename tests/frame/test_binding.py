"""Argument binding of the functions with several parameters, the runtime's
own refusals for the one-argument functions, and the traceback entry that
every failed call carries."""

import ctypes
import traceback
from pathlib import Path

import pytest

SRC = Path(__file__).resolve().parents[2] / "src"
SIM = "Tarvin_Zedezor_Simulator"
A4 = SIM + "() takes exactly 4 positional arguments (%d given)"

CASES = [
    # function, positional, keywords, expected TypeError text (None: accepted)
    (SIM, (1, 100), {}, A4 % 2),
    (SIM, (1, 100, 0), {}, A4 % 3),
    (SIM, (1, 100, 0, 10, 5), {}, A4 % 5),
    (SIM, (1, 100), {"goal": 0}, A4 % 3),  # max_loss is missing: position 3
    (SIM, (), {"initial_balance": 100, "goal": 0, "max_loss": 10}, A4 % 0),
    (SIM, (1, 100, 0, 10, 5), {"goal": 0}, A4 % 5),
    (SIM, (1, 100), {"goal": 0, "max_loss": 10}, None),
    (SIM, (), {"max_loss": 10, "goal": 0, "initial_balance": 100, "base_unit": 1}, None),
    (SIM, (1, 100, 0, 10), {"base_unit": 1}, SIM + "() got multiple values for keyword argument 'base_unit'"),
    (SIM, (1, 100, 0, 10), {"stake": 1}, SIM + "() got an unexpected keyword argument 'stake'"),
    # the missing parameter is reported before any leftover keyword
    (SIM, (1, 100), {"goal": 0, "stake": 1}, A4 % 3),
    # leftovers are examined in the caller's order
    (SIM, (1, 100), {"goal": 0, "max_loss": 10, "zz": 1, "base_unit": 2},
     SIM + "() got an unexpected keyword argument 'zz'"),
    (SIM, (1, 100), {"goal": 0, "max_loss": 10, "base_unit": 2, "zz": 1},
     SIM + "() got multiple values for keyword argument 'base_unit'"),
    ("Tarvin_Zedezor_Strategy", (), {}, "Tarvin_Zedezor_Strategy() takes exactly 11 positional arguments (0 given)"),
    ("Tarvin_Zedezor_Percentage", (1, 100, 0, 10, "u"), {},
     "Tarvin_Zedezor_Percentage() takes exactly 6 positional arguments (5 given)"),
    ("Tarvin_Zedezor_Optimal_Base_Unit", ("c", "t", "EUR", 100, 10, 50), {"user": "u"},
     "Tarvin_Zedezor_Optimal_Base_Unit() takes exactly 7 positional arguments (6 given)"),
]


@pytest.mark.parametrize("name, args, kwargs, message", CASES)
def test_binding(tz, name, args, kwargs, message):
    function = getattr(tz, name)
    if message is None:
        assert function(*args, **kwargs) in ("yes", "no")
        return
    with pytest.raises(TypeError) as caught:
        function(*args, **kwargs)
    assert str(caught.value) == message
    innermost = traceback.extract_tb(caught.value.__traceback__)[-1]
    assert innermost.name == "Tarvin_Zedezor." + name
    assert innermost.filename.startswith("Tarvin_Zedezor")


def vectorcall(function, args, kwnames):
    """Calls through the vectorcall protocol with hand-made keyword names,
    which the interpreter's own call syntax cannot produce."""
    api = ctypes.pythonapi
    api.PyObject_Vectorcall.restype = ctypes.py_object
    api.PyObject_Vectorcall.argtypes = [ctypes.py_object, ctypes.POINTER(ctypes.py_object), ctypes.c_size_t, ctypes.py_object]
    values = (ctypes.py_object * (len(args) + len(kwnames)))(*args, *([0] * len(kwnames)))
    return api.PyObject_Vectorcall(function, values, len(args), tuple(kwnames))


def test_keyword_that_is_not_a_string(tz):
    with pytest.raises(TypeError, match=r"^Tarvin_Zedezor_Simulator\(\) keywords must be strings$"):
        vectorcall(tz.Tarvin_Zedezor_Simulator, (1, 100, 0, 10), (7,))


def test_keywords_match_equal_strings_that_are_not_interned(tz):
    name = "".join(["max_", "loss"])
    assert vectorcall(tz.Tarvin_Zedezor_Simulator, (1, 100, 0), (name,)) == "yes"


@pytest.mark.parametrize("name", ["read_data_from_file", "process_data"])
@pytest.mark.parametrize("call", [lambda f: f(), lambda f: f(1, 2), lambda f: f(file_path=1), lambda f: f(data=1)])
def test_one_argument_functions_are_refused_by_the_runtime(tz, name, call):
    with pytest.raises(TypeError) as caught:
        call(getattr(tz, name))
    assert name in str(caught.value)
    assert not any(entry.name.startswith("Tarvin_Zedezor.") for entry in traceback.extract_tb(caught.value.__traceback__))


@pytest.mark.parametrize(
    "name, call, error",
    [
        ("Tarvin_Zedezor_Simulator", lambda tz: tz.Tarvin_Zedezor_Simulator("1", 100, 10, 50), TypeError),
        ("process_data", lambda tz: tz.process_data([]), AttributeError),
        ("read_data_from_file", lambda tz: tz.read_data_from_file("/no/such/file"), FileNotFoundError),
        ("Tarvin_Zedezor_Percentage", lambda tz: tz.Tarvin_Zedezor_Percentage(1, 100, 10, 50, "u", FailingTruth()), ZeroDivisionError),
    ],
)
def test_failure_in_a_body_carries_one_entry_for_the_function(tz, name, call, error):
    with pytest.raises(error) as caught:
        call(tz)
    entries = [e for e in traceback.extract_tb(caught.value.__traceback__) if e.name.startswith("Tarvin_Zedezor.")]
    assert [e.name for e in entries] == ["Tarvin_Zedezor." + name]
    assert entries[0].filename.startswith("Tarvin_Zedezor/") and entries[0].lineno > 0
    # the statement may live in the engine: the entry still names a real file
    assert (SRC / entries[0].filename).resolve().is_file()


class FailingTruth:
    def __bool__(self):
        return 1 / 0


def test_missing_module_level_name_is_a_name_error(tz, monkeypatch):
    monkeypatch.delattr(tz, "random")
    with pytest.raises(NameError, match=r"^name 'random' is not defined$") as caught:
        tz.Tarvin_Zedezor_Simulator(1, 100, 10, 50)
    assert traceback.extract_tb(caught.value.__traceback__)[-1].name == "Tarvin_Zedezor.Tarvin_Zedezor_Simulator"


def test_module_level_names_fall_back_to_the_builtins(tz, monkeypatch):
    import builtins
    import random

    monkeypatch.delattr(tz, "random")
    monkeypatch.setattr(builtins, "random", random, raising=False)
    assert tz.Tarvin_Zedezor_Simulator(1, 100, 0, 10) == "yes"
    assert tz.Tarvin_Zedezor_Simulator(1, 100, 10, 50) in ("yes", "no")


@pytest.mark.parametrize("kwnames", [
    ("max_loss", "initial_balance", "goal", "goal"),
    ("goal", "".join(["go", "al"]), "initial_balance", "max_loss"),  # equal, not the same object
])
def test_a_keyword_given_twice_is_refused(tz, kwnames):
    with pytest.raises(TypeError, match=r"^Tarvin_Zedezor_Simulator\(\) got multiple values for argument 'goal'$"):
        vectorcall(tz.Tarvin_Zedezor_Simulator, (1,), kwnames)
