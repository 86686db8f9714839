"""The standard `random` is recognised by its functions belonging to its own
namespace, not by the file their code names: a standard library shipped as
compiled files only (a folder of .pyc, a zip) still gets the fast draws.
Whether a draw ran Python code is seen by a profiler counting the calls of
the standard randrange; every case runs in a fresh interpreter."""

import json
import os
import py_compile
import random
import zipfile

import pytest

CHILD = """
import json, os, sys, types
from decimal import Decimal
if {where!r}:
    sys.path.insert(0, {where!r})
assert "random" not in sys.modules
import random
code = random.Random.randrange.__code__
{setup}
import Tarvin_Zedezor as tz

calls = 0

def profile(frame, event, arg):
    global calls
    if event == "call" and frame.f_code is code:
        calls += 1

def measured(draw):
    global calls
    if draw:
        os.environ["TARVIN_ZEDEZOR_DRAW"] = draw
    else:
        os.environ.pop("TARVIN_ZEDEZOR_DRAW", None)
    random.seed(21)
    calls = 0
    sys.setprofile(profile)
    results = [tz.Tarvin_Zedezor_Simulator(1, 200, 10, 50) for _ in range(20)]
    results.append(tz.Tarvin_Zedezor_Percentage(1, 200, 10, 50, "u", True))
    results.append(tz.Tarvin_Zedezor_Percentage(Decimal("0.5"), Decimal("80"), Decimal("5"), 40, "u", True))
    sys.setprofile(None)
    return {{"results": results, "state": random.getstate(), "calls": calls}}

first = measured(None)
per_spin = measured("randint")
{after}
again = measured(None)
print(json.dumps({{"first": first, "per_spin": per_spin, "again": again, "file": random.__file__,
                  "compiled_as": code.co_filename, "index_calls": len(globals().get("index_calls", []))}}))
"""


def run_child(python, where="", setup="", after=""):
    out = python(CHILD.format(where=str(where), setup=setup, after=after)).stdout
    return json.loads(out.strip().splitlines()[-1])


def compiled_only(tmp_path, packed):
    """random.pyc alone, compiled as if its source were somewhere else, in a
    folder or a zip: the place to put first on sys.path."""
    if not os.path.isfile(random.__file__):
        pytest.skip("this CPython's standard library comes compiled, in a zip (the embeddable Windows one): "
                    "no random.py to compile as if elsewhere")
    folder = tmp_path / "lib"
    folder.mkdir()
    pyc = folder / "random.pyc"
    py_compile.compile(random.__file__, cfile=str(pyc), dfile="/opt/elsewhere/lib/random.py", doraise=True)
    if not packed:
        return folder
    archive = tmp_path / "lib.zip"
    with zipfile.ZipFile(archive, "w") as bundle:
        bundle.write(pyc, "random.pyc")
    return archive


@pytest.mark.parametrize("layout", ["source", "pyc in a folder", "pyc in a zip"])
def test_standard_random_draws_fast_however_it_is_installed(python, tmp_path, layout):
    where = "" if layout == "source" else compiled_only(tmp_path, packed=layout == "pyc in a zip")
    found = run_child(python, where)
    if layout != "source":
        assert found["file"].startswith(str(where))
        assert found["compiled_as"] == "/opt/elsewhere/lib/random.py"
    first, per_spin, again = found["first"], found["per_spin"], found["again"]
    assert per_spin["calls"] > 1000  # the profiler sees the per-spin path's draws
    assert first["calls"] == again["calls"] == 0
    assert first["results"] == per_spin["results"] == again["results"]
    assert first["state"] == per_spin["state"] == again["state"]


# A copy of randrange on the class, made before the first draw: the same code
# and names, but globals of its own, in which `_index` counts its calls. Only
# the module's own functions may be drawn for natively.
LOOK_ALIKE = """
index_calls = []
def counted_index(value, _index=random._index):
    index_calls.append(1)
    return _index(value)
original = random.Random.randrange
look_alike = types.FunctionType(original.__code__, dict(vars(random), _index=counted_index),
                                original.__name__, original.__defaults__, original.__closure__)
look_alike.__qualname__ = original.__qualname__
random.Random.randrange = look_alike
"""


@pytest.mark.parametrize("compiled", [False, True], ids=["source", "pyc in a folder"])
def test_a_look_alike_with_other_globals_is_not_drawn_for(python, tmp_path, compiled):
    where = compiled_only(tmp_path, packed=False) if compiled else ""
    found = run_child(python, where, setup=LOOK_ALIKE, after="random.Random.randrange = original")
    first, per_spin, again = found["first"], found["per_spin"], found["again"]
    assert first["calls"] == per_spin["calls"] > 1000
    assert found["index_calls"] == 2 * 3 * first["calls"]  # randrange's three _index calls, both runs
    assert first["results"] == per_spin["results"] == again["results"]
    assert first["state"] == per_spin["state"] == again["state"]
    # the module's own randrange again: drawn for natively
    assert again["calls"] == 0
