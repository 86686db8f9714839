"""Set-up for the installer's tests. Importing the installer patches the
page and script beside it, so the module is never imported from where it is
installed: each test copies it beside files of its own, and imports it from
there, in a fresh interpreter or (for the functions) once in this one."""

import importlib.util
import shutil
import sys
import textwrap
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from installer_support import HOST_UI, MODULE  # noqa: E402


@pytest.fixture(scope="session")
def module_file():
    """The built installer module, found without importing it."""
    spec = importlib.util.find_spec(MODULE)
    assert spec is not None and spec.origin, f"{MODULE} is not installed"
    return Path(spec.origin)


@pytest.fixture
def host_dir(tmp_path, module_file):
    """A folder holding a copy of the installer module and nothing else."""
    folder = tmp_path / "host"
    folder.mkdir()
    shutil.copy2(module_file, folder / module_file.name)
    return folder


@pytest.fixture(scope="session")
def installer(tmp_path_factory, module_file):
    """The installer imported in this process, from a copy beside copies of
    the sample page and script (which its install patches)."""
    folder = tmp_path_factory.mktemp("installed")
    copy = folder / module_file.name
    shutil.copy2(module_file, copy)
    for name in ("index.html", "scripts.js"):
        shutil.copy2(HOST_UI / name, folder / name)
    spec = importlib.util.spec_from_file_location(MODULE, copy)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture
def import_installer(python):
    """Imports the installer in a fresh interpreter from `folder`, with
    `sys._MEIPASS` set first when `bundle` is given; returns the process."""

    def run(folder, bundle=None, before="", after=""):
        code = "import sys\n"
        code += f"sys.path.insert(0, {str(folder)!r})\n"
        if bundle is not None:
            code += f"sys._MEIPASS = {str(bundle)!r}\n"
        code += textwrap.dedent(before) + f"\nimport {MODULE}\n" + textwrap.dedent(after)
        return python(code)

    return run


@pytest.fixture
def vectorcall():
    """Calls through the vectorcall protocol with hand-made keyword names,
    which the call syntax cannot produce (a key that is not a string)."""
    import ctypes

    def call(function, values, kwnames):
        api = ctypes.pythonapi
        api.PyObject_Vectorcall.restype = ctypes.py_object
        api.PyObject_Vectorcall.argtypes = [
            ctypes.py_object, ctypes.POINTER(ctypes.py_object), ctypes.c_size_t, ctypes.py_object]
        array = (ctypes.py_object * len(values))(*values)
        return api.PyObject_Vectorcall(function, array, len(values) - len(kwnames), tuple(kwnames))

    return call
