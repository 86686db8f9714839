"""The layout's import rule for Python, read from the sources: the sandbox,
the benchmarks and the tools use the analysis package as its users do,
through its public names; inside the package the command's modules are the
command's own; the package never reaches the strategy module, the installer,
the host or the sandbox. A module whose name begins with an underscore is
private to the package, and so is `command/`."""

import ast
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
PACKAGE = ROOT / "python" / "zedezor_exact"
NAME = "zedezor_exact"
USERS = ("sandbox", "bench", "tools")
# The command's modules: imported by the command itself and by `__main__`.
COMMAND = "command"
# The modules users are given by name in the reference; any other module is
# an implementation's and named private.
PUBLIC_MODULES = {"bound", "grid", "tradeoff"}
# The exact solve's benchmarks time the core's solve bare, beside the
# package's call of it: the one private name a user outside may reach.
BARE_TIMINGS = {("bench/exact_bench.py", "_core")}
# Never imported by the package: it runs without the strategy and its host.
FOREIGN = {"Tarvin_Zedezor", "Add_strategy_Tarvin_Zedezor", "Rondavo", "Glimmerplot", "Oddslate", "sandbox"}


def sources(folder):
    """The Python files under a folder, leaving out virtual environments and
    other hidden folders."""
    for path in sorted(folder.rglob("*.py")):
        if not any(part.startswith(".") for part in path.relative_to(folder).parts):
            yield path


def public_names():
    """What the package exports (its `__all__`) and its public modules."""
    for node in ast.parse((PACKAGE / "__init__.py").read_text()).body:
        if isinstance(node, ast.Assign) and any(getattr(t, "id", None) == "__all__" for t in node.targets):
            exported = set(ast.literal_eval(node.value))
            break
    else:
        raise AssertionError("the package's __init__.py has no __all__")
    return exported | {m for m in package_modules() if not m.startswith("_") and m != COMMAND}


def package_modules():
    return {path.stem for path in PACKAGE.glob("*.py")} | {path.name for path in PACKAGE.iterdir() if path.is_dir()}


def is_dunder(name):
    return name.startswith("__") and name.endswith("__")


def reached(tree):
    """(line, dotted name) for every name of the package a module reaches by
    an absolute import or by an attribute of the package it imported."""
    aliases = set()  # the names the package itself is bound to here
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            for alias in node.names:
                if alias.name == NAME or alias.name.startswith(NAME + "."):
                    yield node.lineno, alias.name
                    if alias.name == NAME or alias.asname is None:
                        aliases.add(alias.asname or NAME)
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
            if node.module == NAME:
                for alias in node.names:
                    yield node.lineno, f"{NAME}.{alias.name}"
            elif node.module.startswith(NAME + "."):
                for alias in node.names:
                    yield node.lineno, f"{node.module}.{alias.name}"
    for node in ast.walk(tree):
        if isinstance(node, ast.Attribute):
            chain = [node.attr]
            value = node.value
            while isinstance(value, ast.Attribute):
                chain.append(value.attr)
                value = value.value
            if isinstance(value, ast.Name) and value.id in aliases and isinstance(node.ctx, ast.Load):
                yield node.lineno, ".".join([NAME] + chain[::-1])


def refusal(dotted, public, allowed):
    """Why a user outside the package may not reach a dotted name; None if it may."""
    parts = dotted.split(".")[1:]
    if not parts:
        return None
    first = parts[0]
    if first in allowed:
        return None
    if first == COMMAND:
        return "the command's internals"
    if first not in public and not is_dunder(first):
        return "not among the package's public names"
    private = [p for p in parts[1:] if p.startswith("_") and not is_dunder(p)]
    return f"private name {private[0]}" if private else None


def outside_violations(source, public, where=None):
    """The private names a file outside the package reaches; `where`, the
    path it is checked as (its own unless given)."""
    where = where or source.relative_to(ROOT).as_posix()
    allowed = {name for file, name in BARE_TIMINGS if file == where}
    seen = set()
    for line, dotted in reached(ast.parse(source.read_text(), filename=str(source))):
        why = refusal(dotted, public, allowed)
        if why and (line, dotted) not in seen:
            seen.add((line, dotted))
            yield f"{where}:{line}: {dotted} ({why})"


def imported_modules(source, package_root):
    """(line, absolute module) for every module a file of the package imports,
    relative imports resolved from the file's place in the package."""
    package = [NAME, *source.parent.relative_to(package_root).parts]
    for node in ast.walk(ast.parse(source.read_text(), filename=str(source))):
        if isinstance(node, ast.Import):
            for alias in node.names:
                yield node.lineno, alias.name
        elif isinstance(node, ast.ImportFrom):
            base = package[:len(package) - node.level + 1] if node.level else []
            module = ".".join(base + ([node.module] if node.module else []))
            yield node.lineno, module
            for alias in node.names:  # `from . import command` names a module
                yield node.lineno, f"{module}.{alias.name}"


def inside_violations(source, package_root=PACKAGE):
    where = source.relative_to(package_root.parent).as_posix()
    own = source.relative_to(package_root).parts[0] in (COMMAND, "__main__.py")
    told = set()  # one line each: `from .command import args` names two modules
    for line, module in imported_modules(source, package_root):
        parts = module.split(".")
        why = ("the command's internals" if not own and parts[:2] == [NAME, COMMAND] else
               "the package runs without it" if parts[0] in FOREIGN else None)
        if why and line not in told:
            told.add(line)
            yield f"{where}:{line}: {module} ({why})"


@pytest.mark.parametrize("folder", USERS)
def test_users_outside_the_package_reach_only_its_public_names(folder):
    public = public_names()
    assert (ROOT / folder).is_dir()
    broken = [v for source in sources(ROOT / folder) for v in outside_violations(source, public)]
    assert not broken, "\n".join(broken)


def test_only_the_modules_the_reference_names_have_public_names():
    assert {m for m in package_modules() if not m.startswith("_")} == PUBLIC_MODULES | {COMMAND}


def test_the_package_keeps_its_command_to_itself_and_never_reaches_the_host():
    broken = [v for source in sources(PACKAGE) for v in inside_violations(source)]
    assert not broken, "\n".join(broken)


def found_or_passed(found, why):
    if why:
        assert found and all(v.endswith(f"({why})") for v in found), found
    else:
        assert not found, found


@pytest.mark.parametrize("where, code, why", [
    ("sandbox/demo.py", "from zedezor_exact._core import LARGEST_AMOUNT", "not among the package's public names"),
    ("sandbox/demo.py", "from zedezor_exact.command.args import number", "the command's internals"),
    ("tools/thread_stress.py", "import zedezor_exact.command", "the command's internals"),
    ("tools/thread_stress.py", "from zedezor_exact import _core", "not among the package's public names"),
    ("tools/thread_stress.py", "import zedezor_exact\nzedezor_exact._core.interrupt()",
     "not among the package's public names"),
    ("bench/landscape_bench.py", "import zedezor_exact as ze\nze.command.args.parse([])", "the command's internals"),
    ("bench/landscape_bench.py", "from zedezor_exact.grid import _cells", "private name _cells"),
    ("bench/landscape_bench.py", "from zedezor_exact._rules import thread_count", "not among the package's public names"),
    ("bench/landscape_bench.py", "import zedezor_exact\nzedezor_exact._core.solve()",
     "not among the package's public names"),
    ("bench/exact_bench.py", "import zedezor_exact\nzedezor_exact._core.solve()", None),
    ("sandbox/demo.py", "from zedezor_exact import LARGEST_AMOUNT, session_odds\nimport zedezor_exact\n"
                        "zedezor_exact.Cancel()\nzedezor_exact.solve_grid\nzedezor_exact.__file__", None),
])
def test_a_planted_reach_outside_the_package_is_found(tmp_path, where, code, why):
    """The rule run on a planted file checked as one of the users: each
    private reach named with its reason, public names passed."""
    (tmp_path / "planted.py").write_text(code)
    found_or_passed(list(outside_violations(tmp_path / "planted.py", public_names(), where)), why)


@pytest.mark.parametrize("place, code, why", [
    ("_sampling.py", "from .command.args import parse", "the command's internals"),
    ("_sampling.py", "from . import command", "the command's internals"),
    ("bound.py", "import zedezor_exact.command.run", "the command's internals"),
    ("_solving.py", "import Tarvin_Zedezor", "the package runs without it"),
    ("command/run.py", "from sandbox import terms", "the package runs without it"),
    ("command/run.py", "from .args import parse\nfrom .. import _core", None),
    ("__main__.py", "from .command.args import parse", None),
])
def test_a_planted_import_inside_the_package_is_found(tmp_path, place, code, why):
    """The rule run on a file planted in a copy of the package's tree: the
    command reached from outside it is found, and so is the host."""
    planted = tmp_path / NAME / place
    planted.parent.mkdir(parents=True)
    planted.write_text(code)
    found_or_passed(list(inside_violations(planted, tmp_path / NAME)), why)
