"""The install made by importing the installer: what its namespace holds, the
page and script it leaves behind (byte for byte), where it looks for them,
what it prints when they or their anchors are missing, and failed imports."""

import os
import textwrap
import types

import pytest

from installer_support import HOST_UI, MODULE, lines_after, native
from installer_texts import (
    CALL_ANCHOR, CODE1, CODE2, CODE3, CODE4, HTML_DOC, INPUT_ANCHOR, JS_DOC, OPTION_ANCHOR, RESET_ANCHOR,
)
from platforms import needs_testcapi

# A small host page and script holding the four anchors, in pieces, so that
# the expected results below read like the install's table of resulting lines.
PAGE_HEAD = '<form>\n  <select id="option_menu_strategy">\n'
OPTION = " " * 44 + OPTION_ANCHOR + "\n"
LATTIX = " " * 44 + '<option value="Lattix">Lattix</option>\n'
PAGE_MID = "  </select>\n" + " " * 36 + '<div id="brisque_center_container" class="hidden">\n'
INPUT = INPUT_ANCHOR + "\n"
CONTAINER_END = " " * 36 + "</div>\n"
PAGE_TAIL = "</form>\n"
PAGE = PAGE_HEAD + OPTION + LATTIX + PAGE_MID + INPUT + CONTAINER_END + PAGE_TAIL

SCRIPT_HEAD = "document.addEventListener('DOMContentLoaded', function () {\n"
CALL = "    " + CALL_ANCHOR + "\n"
SCRIPT_MID = (
    "    toggleBrisqueOptions();\n});\n\nfunction toggleBrisqueOptions() {\n"
    "    strategyDropdown.addEventListener('change', function () {\n"
    "        if (this.value === 'Brisque') {\n"
    "            brisqueInput.setAttribute('required', 'required');\n"
    "        } else {\n"
)
RESET = "            " + RESET_ANCHOR + "\n"
FUNCTION_END = "        }\n    });\n}\n"
SCRIPT_TAIL = "\n// end of script\n"
SCRIPT = SCRIPT_HEAD + CALL + SCRIPT_MID + RESET + FUNCTION_END + SCRIPT_TAIL

NO_ANCHORS = "<p>a file of another host\r\n"  # its own line ending, kept when nothing is edited
PAGE_WITHOUT_OPTION = PAGE.replace(OPTION_ANCHOR, "Zenthar")
SCRIPT_WITHOUT_CALL = SCRIPT.replace(CALL_ANCHOR, "toggleLattix();")

# After one install: A; the code1 row; L1 ... / A; L1; code2; L1 again ...
PAGE_ONCE = (PAGE_HEAD + OPTION[:-1] + CODE1 + LATTIX + PAGE_MID
             + INPUT + CONTAINER_END + CODE2 + CONTAINER_END + PAGE_TAIL)
SCRIPT_ONCE = (SCRIPT_HEAD + CALL[:-1] + CODE3 + SCRIPT_MID
               + RESET + FUNCTION_END + CODE4 + FUNCTION_END + SCRIPT_TAIL)
# After a second install on the same files: the new copy nearest the anchor.
PAGE_TWICE = (PAGE_HEAD + OPTION[:-1] + CODE1 + CODE1[1:] + LATTIX + PAGE_MID
              + INPUT + CONTAINER_END + CODE2 + CONTAINER_END + CODE2 + CONTAINER_END + PAGE_TAIL)
SCRIPT_TWICE = (SCRIPT_HEAD + CALL[:-1] + CODE3 + CODE3[1:] + SCRIPT_MID
                + RESET + FUNCTION_END + CODE4 + FUNCTION_END + CODE4 + FUNCTION_END + SCRIPT_TAIL)

INSERTERS = ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"]
REMOVERS = ["delete_blocks_from_html_file", "delete_blocks_from_js_file"]


def write_host_files(folder, page=PAGE, script=SCRIPT):
    if page is not None:
        (folder / "index.html").write_bytes(page.encode())
    if script is not None:
        (folder / "scripts.js").write_bytes(script.encode())


def not_found(anchor):
    return f"Target line '{anchor}' not found in file. Code not added."


def no_such_file(path):
    return f"An error occurred: [Errno 2] No such file or directory: {str(path)!r}"


class TestNamespace:
    def test_attributes_in_binding_order(self, installer):
        names = list(vars(installer))
        assert names[names.index("__builtins__"):] == [
            "__builtins__", "os", "sys", *INSERTERS, *REMOVERS,
            "code1", "code2", "code3", "code4", "base_path", "file_path_html", "file_path_js",
        ]
        assert installer.__builtins__ is __import__("builtins")
        assert installer.os is os and installer.sys is __import__("sys")
        assert installer.__doc__ is None

    def test_texts_character_for_character(self, installer):
        assert [installer.code1, installer.code2, installer.code3, installer.code4] == [CODE1, CODE2, CODE3, CODE4]
        assert [len(t) for t in (CODE1, CODE2, CODE3, CODE4)] == [100, 1795, 31, 1328]

    @pytest.mark.parametrize("name, doc", [(n, None) for n in INSERTERS] + list(zip(REMOVERS, [HTML_DOC, JS_DOC])))
    def test_functions_are_builtins_of_this_module(self, installer, name, doc):
        function = getattr(installer, name)
        assert type(function) is types.BuiltinFunctionType
        assert (function.__name__, function.__qualname__, function.__module__, function.__self__) == (
            name, name, MODULE, None)
        assert function.__doc__ == doc

    def test_paths_are_the_modules_own_folder(self, installer):
        folder = os.path.dirname(os.path.abspath(installer.__file__))
        assert installer.base_path == folder
        assert installer.file_path_html == os.path.join(folder, "index.html")
        assert installer.file_path_js == os.path.join(folder, "scripts.js")


class TestInstall:
    def test_patches_page_and_script_byte_for_byte_printing_nothing(self, host_dir, import_installer):
        write_host_files(host_dir)
        out = import_installer(host_dir)
        assert out.stdout == "" and out.stderr == ""
        assert (host_dir / "index.html").read_bytes() == native(PAGE_ONCE)
        assert (host_dir / "scripts.js").read_bytes() == native(SCRIPT_ONCE)

    def test_the_sample_host_files_hold_every_anchor_and_patch_as_expected(self, installer):
        """The session's installer patched copies of sandbox/host_ui at import."""
        page = (HOST_UI / "index.html").read_text()
        script = (HOST_UI / "scripts.js").read_text()
        option, after_option = lines_after(page, OPTION_ANCHOR, 1)
        field, container_end = lines_after(page, INPUT_ANCHOR, 1)
        call, _ = lines_after(script, CALL_ANCHOR, 1)
        reset, function_end = lines_after(script, RESET_ANCHOR, 3)
        assert container_end.strip() == "</div>"
        assert [line.strip() for line in function_end.splitlines()] == ["}", "});", "}"]

        expected_page = page.replace(option, option[:-1] + CODE1, 1)
        expected_page = expected_page.replace(field + container_end, field + container_end + CODE2 + container_end, 1)
        expected_script = script.replace(call, call[:-1] + CODE3, 1)
        expected_script = expected_script.replace(reset + function_end, reset + function_end + CODE4 + function_end, 1)
        folder = installer.base_path
        assert open(os.path.join(folder, "index.html"), "rb").read() == native(expected_page)
        assert open(os.path.join(folder, "scripts.js"), "rb").read() == native(expected_script)

    def test_bundle_folder_takes_precedence_over_the_modules_own(self, host_dir, tmp_path, import_installer):
        write_host_files(host_dir)
        bundle = tmp_path / "bundle"
        bundle.mkdir()
        write_host_files(bundle)
        out = import_installer(host_dir, bundle=bundle, after=f"print({MODULE}.base_path)")
        assert out.stdout.splitlines() == [str(bundle)]
        assert (bundle / "index.html").read_bytes() == native(PAGE_ONCE)
        assert (bundle / "scripts.js").read_bytes() == native(SCRIPT_ONCE)
        assert (host_dir / "index.html").read_bytes() == PAGE.encode()
        assert (host_dir / "scripts.js").read_bytes() == SCRIPT.encode()

    def test_each_import_in_a_new_process_adds_a_copy_nearer_the_anchor(self, host_dir, import_installer):
        write_host_files(host_dir)
        import_installer(host_dir)
        import_installer(host_dir)
        assert (host_dir / "index.html").read_bytes() == native(PAGE_TWICE)
        assert (host_dir / "scripts.js").read_bytes() == native(SCRIPT_TWICE)
        assert SCRIPT_TWICE.count("toggleTarvinZedezorOptions();") == 2

    def test_reimport_in_the_same_process_edits_nothing(self, host_dir, import_installer):
        write_host_files(host_dir)
        out = import_installer(host_dir, after=f"""
            first = sys.modules.pop({MODULE!r})
            import {MODULE} as second
            print(first is second)
        """)
        assert out.stdout.split() == ["True"]
        assert (host_dir / "index.html").read_bytes() == native(PAGE_ONCE)
        assert (host_dir / "scripts.js").read_bytes() == native(SCRIPT_ONCE)


class TestMissingFilesAndAnchors:
    @pytest.mark.parametrize("missing", ["index.html", "scripts.js"])
    def test_missing_file_prints_two_messages_and_the_other_file_is_patched(self, host_dir, import_installer, missing):
        write_host_files(host_dir)
        (host_dir / missing).unlink()
        out = import_installer(host_dir)
        assert out.stdout.splitlines() == [no_such_file(host_dir / missing)] * 2
        assert not (host_dir / missing).exists()
        other, expected = ("scripts.js", SCRIPT_ONCE) if missing == "index.html" else ("index.html", PAGE_ONCE)
        assert (host_dir / other).read_bytes() == native(expected)

    @pytest.mark.parametrize("page, script, expected_page, expected_script, anchors", [
        (PAGE, NO_ANCHORS, PAGE_ONCE, NO_ANCHORS, [CALL_ANCHOR, RESET_ANCHOR]),
        (NO_ANCHORS, SCRIPT, NO_ANCHORS, SCRIPT_ONCE, [OPTION_ANCHOR, INPUT_ANCHOR]),
        # only the second anchor of each file is there: the second edit is still made
        (PAGE_WITHOUT_OPTION, SCRIPT_WITHOUT_CALL,
         PAGE_WITHOUT_OPTION.replace(INPUT + CONTAINER_END, INPUT + CONTAINER_END + CODE2 + CONTAINER_END),
         SCRIPT_WITHOUT_CALL.replace(RESET + FUNCTION_END, RESET + FUNCTION_END + CODE4 + FUNCTION_END),
         [OPTION_ANCHOR, CALL_ANCHOR]),
    ], ids=["script anchors missing", "page anchors missing", "first anchors missing"])
    def test_missing_anchors_are_named_in_edit_order(self, host_dir, import_installer, page, script,
                                                     expected_page, expected_script, anchors):
        write_host_files(host_dir, page, script)
        out = import_installer(host_dir)
        assert out.stdout.splitlines() == [not_found(anchor) for anchor in anchors]
        # a file with no edit made is not even rewritten: its bytes stay as they were
        for name, before, after in [("index.html", page, expected_page), ("scripts.js", script, expected_script)]:
            assert (host_dir / name).read_bytes() == (before.encode() if after == before else native(after)), name

    def test_no_host_files_at_all(self, host_dir, import_installer):
        out = import_installer(host_dir)
        assert out.stdout.splitlines() == [no_such_file(host_dir / "index.html")] * 2 + [
            no_such_file(host_dir / "scripts.js")] * 2
        assert [p.suffix for p in host_dir.iterdir()] == [".so" if os.name != "nt" else ".pyd"]


# Each case breaks the import in its own way, then repairs it and imports again.
BROKEN_IMPORTS = {
    "os.path failing in the install script": (
        """
        import os.path
        saved = os.path.abspath
        def broken(path):
            raise RuntimeError("abspath is broken")
        os.path.abspath = broken
        """,
        "os.path.abspath = saved",
        "RuntimeError: abspath is broken",
    ),
    # the module's own folder is worked out even when the bundle's is used
    "os.path failing with a bundle folder set": (
        """
        import os.path
        sys._MEIPASS = os.path.dirname(sys.path[0] + "/")
        saved = os.path.abspath
        def broken(path):
            raise RuntimeError("abspath is broken")
        os.path.abspath = broken
        """,
        "os.path.abspath = saved",
        "RuntimeError: abspath is broken",
    ),
    "builtin missing at load": (
        """
        import builtins
        saved = builtins.enumerate
        del builtins.enumerate
        """,
        "builtins.enumerate = saved",
        "NameError: name 'enumerate' is not defined",
    ),
}


@pytest.mark.parametrize("break_it, repair, message", BROKEN_IMPORTS.values(), ids=BROKEN_IMPORTS)
def test_failed_import_names_init_entry_edits_nothing_and_next_import_starts_afresh(
        host_dir, import_installer, break_it, repair, message):
    write_host_files(host_dir)
    out = import_installer(host_dir, before="import traceback\n" + textwrap.dedent(break_it) + textwrap.dedent(f"""
        try:
            import {MODULE}
        except BaseException:
            print(traceback.format_exc())
        print("in sys.modules after failure:", {MODULE!r} in sys.modules)
        print("page untouched:", open({str(host_dir / 'index.html')!r}).read() == {PAGE!r})
        """) + textwrap.dedent(repair)).stdout
    assert message in out
    entries = [line for line in out.splitlines() if f"init {MODULE}" in line]
    assert entries and f'File "{MODULE}/' in entries[0], out
    assert "in sys.modules after failure: False" in out
    assert "page untouched: True" in out
    # the import after the repair installed, once
    assert (host_dir / "index.html").read_bytes() == native(PAGE_ONCE)
    assert (host_dir / "scripts.js").read_bytes() == native(SCRIPT_ONCE)


@needs_testcapi
def test_second_interpreter_is_refused(host_dir, import_installer):
    write_host_files(host_dir)
    out = import_installer(host_dir, after=f"""
        import _testcapi
        print("status", _testcapi.run_in_subinterp("import sys; sys.path.insert(0, {str(host_dir)!r}); import {MODULE}"))
    """)
    assert "status -1" in out.stdout
    assert ("ImportError: Interpreter change detected - this module can only be loaded into one "
            "interpreter per process.") in out.stderr
    assert (host_dir / "index.html").read_bytes() == native(PAGE_ONCE)


@pytest.mark.parametrize("builtin", ["print", "open"])
def test_builtins_are_the_ones_found_at_load(installer, tmp_path, capsys, monkeypatch, builtin):
    calls = []
    monkeypatch.setattr(f"builtins.{builtin}", lambda *args, **kwargs: calls.append(args))
    path = tmp_path / "page.html"
    path.write_text("no anchor here\n")
    installer.add_code_after_line(str(path), "\nx\n", "missing")
    assert capsys.readouterr().out == not_found("missing") + "\n"
    assert calls == []

