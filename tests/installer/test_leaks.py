"""Calling the installer's functions again and again, on success and on every
error path, must not leave objects behind."""

import errno
import functools
import os

import pytest

import leaks
from leaks import swallow

pytestmark = pytest.mark.leaks

# Each rewrite touches the disk: fewer rounds than the frame's leak checks.
leaked_blocks = functools.partial(leaks.leaked_blocks, rounds=300, warmup=50)


class FailingReplace:
    def __getattr__(self, name):
        if name == "replace":
            def fail(*args):
                raise OSError(errno.EIO, "replace failed")
            return fail
        return getattr(os, name)


def test_no_leaks(installer, tmp_path, monkeypatch):
    page = tmp_path / "page.html"
    page_path = str(page)
    missing = str(tmp_path / "missing.html")

    def fresh(call):
        def run():
            page.write_text("a\nanchor\n<div MARK>\n</div>\nb\nc\nd\n")
            call()
        return run

    calls = {
        "insert after line": fresh(lambda: installer.add_code_after_line(page_path, "\nx\n", "anchor")),
        "insert after two": fresh(lambda: installer.add_code_after_two_lines(page_path, "\nx\n", "anchor")),
        "insert after three": fresh(lambda: installer.add_code_after_three_lines(page_path, "\nx\n", "anchor")),
        "anchor not found": fresh(lambda: installer.add_code_after_line(page_path, "\nx\n", "zz")),
        "insert into missing file": lambda: installer.add_code_after_two_lines(missing, "\nx\n", "a"),
        "insert bad text": fresh(lambda: installer.add_code_after_line(page_path, 5, "anchor")),
        "insert bad binding": swallow(lambda: installer.add_code_after_line(page_path, "x", target="a"), TypeError),
        "remove html": fresh(lambda: installer.delete_blocks_from_html_file(page_path, ["MARK"])),
        "remove js": fresh(lambda: installer.delete_blocks_from_js_file(page_path, ("MARK", "b"))),
        "remove bad marker": fresh(swallow(lambda: installer.delete_blocks_from_html_file(page_path, [5]), TypeError)),
        "remove from missing file": swallow(lambda: installer.delete_blocks_from_js_file(missing, ["x"]), OSError),
        "remove bad binding": swallow(lambda: installer.delete_blocks_from_js_file(page_path), TypeError),
    }
    for name, call in calls.items():
        assert leaked_blocks(call) < 100, name

    monkeypatch.setattr(installer, "os", FailingReplace())
    assert leaked_blocks(fresh(lambda: installer.add_code_after_line(page_path, "\nx\n", "anchor"))) < 100
    assert leaked_blocks(fresh(swallow(lambda: installer.delete_blocks_from_html_file(page_path, ["MARK"]),
                                       OSError))) < 100


def test_the_measure_sees_a_leak_of_one_object_per_call():
    kept = []
    assert leaked_blocks(lambda: kept.append(object())) > 250
