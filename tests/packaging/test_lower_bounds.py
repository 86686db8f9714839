"""Every declared dependency has a lower bound, and the lowest-versions run
(tools/lowest_versions.sh) pins exactly those bounds."""

import tomllib

import pytest
from packaging.requirements import Requirement

from packaging_support import REPO

pytestmark = pytest.mark.packaging


def declared():
    project = tomllib.loads((REPO / "pyproject.toml").read_text())["project"]
    extras = project["optional-dependencies"].values()
    return [Requirement(text) for text in project["dependencies"] + [r for extra in extras for r in extra]]


def pinned():
    lines = (REPO / "tools" / "lowest_versions.txt").read_text().splitlines()
    return dict(line.split("==") for line in lines if line.strip() and not line.startswith("#"))


def test_constraints_pin_every_lower_bound():
    bounds = {}
    for requirement in declared():
        lower = [spec.version for spec in requirement.specifier if spec.operator == ">="]
        assert len(lower) == 1, f"{requirement} has no single lower bound"
        bounds[requirement.name] = lower[0]
    assert pinned() == bounds
