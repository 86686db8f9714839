"""A simulated host for the strategy: a European roulette table on a virtual
clock, the host's records and e-mail, and its live balance chart.

The host's three modules live in sandbox/host as top-level modules
`Rondavo`, `Glimmerplot` and `Oddslate`, the names the strategy imports.
Either put that folder on sys.path before the strategy module loads
(`put_host_on_path`), or load fresh copies with `load_host` and rebind the
strategy module's names to them."""

import importlib.util
import sys
import types
from pathlib import Path

from sandbox.clock import VirtualClock
from sandbox.session import Session, active, open_session
from sandbox.table import BetMismatch, Table, TableError
from sandbox.terms import Terms

HOST_DIR = Path(__file__).resolve().parent / "host"
HOST_MODULES = ("Rondavo", "Glimmerplot", "Oddslate")

__all__ = ["HOST_DIR", "BetMismatch", "Session", "Table", "TableError", "Terms", "VirtualClock",
           "active", "load_host", "open_session", "put_host_on_path"]


def put_host_on_path():
    """Makes `import Rondavo` (and the other two) find the sandbox's modules."""
    path = str(HOST_DIR)
    if path in sys.path:
        sys.path.remove(path)
    sys.path.insert(0, path)


def load_host():
    """Fresh module objects of the sandbox host, not entered in sys.modules, so
    they can stand beside other modules of the same names."""
    modules = {}
    for name in HOST_MODULES:
        spec = importlib.util.spec_from_file_location(name, HOST_DIR / f"{name}.py")
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        modules[name] = module
    return types.SimpleNamespace(**modules)
