"""Block removal from a page (div elements) and a script (braces): which
lines a block covers, the markers' edge cases, errors that reach the caller,
and removing what the install added."""

import pytest

from installer_support import HOST_UI, lines_after, native
from installer_texts import INPUT_ANCHOR, RESET_ANCHOR

HTML, JS = "delete_blocks_from_html_file", "delete_blocks_from_js_file"

# function, markers, file before, file after (written with "\n"; the file
# comes back with the platform's line endings)
BLOCKS = {
    "div block with its content": (
        HTML, ['id="m"'], 'keep\n<div id="m">\n  <p>x</p>\n</div>\nafter\n', "keep\nafter\n"),
    "opened and closed on the marker line": (HTML, ["MARK"], "<div MARK></div>\nnext\n", "next\n"),
    "marker line without div is a block of one line": (HTML, ["MARK"], "a\n<p>MARK</p>\nb\n", "a\nb\n"),
    "nested divs are counted": (
        HTML, ["MARK"], "<div MARK>\n  <div>\n  </div>\n  inner\n</div>\nnext\n", "next\n"),
    "two openings on one line": (HTML, ["MARK"], "<div MARK><div>\n</div>\nin\n</div>\nout\n", "out\n"),
    "more closings end the block at once, the next starts at 0": (
        HTML, ["MARK"], "<div MARK>\n</div></div>\nkeep\n<div MARK>\n</div>\nend\n", "keep\nend\n"),
    "a marker inside a block restarts the count": (
        HTML, ["MARK"], "<div MARK>\n<div MARK>\n</div>\nrest of outer\n</div>\nend\n", "rest of outer\n</div>\nend\n"),
    "a block that never balances runs to the end": (HTML, ["MARK"], "a\n<div MARK>\n<div>\nb\n", "a\n"),
    "every block, for every marker": (
        HTML, ["one", "two"], "<div one>\n</div>\nkeep\n<div two>\n</div>\n<div one>\n</div>\n", "keep\n"),
    "a tag beginning with div counts as an opening": (
        HTML, ["MARK"], "<div MARK>\n<divider>\n</div>\ninside\n</div>\nend\n", "end\n"),
    "upper-case DIV is not counted": (HTML, ["MARK"], "<div MARK>\n<DIV>\n</div>\nafter\n", "after\n"),
    "an end tag with a space is not counted": (
        HTML, ["MARK"], "<div MARK>\n</div >\nstill inside\n</div>\nafter\n", "after\n"),
    "markers are case-sensitive": (HTML, ["mark"], "<div MARK>\n</div>\n", "<div MARK>\n</div>\n"),
    "function block": (
        JS, ["function toggleX"], "a();\nfunction toggleX() {\n  if (y) {\n  }\n}\nb();\n", "a();\nb();\n"),
    "braces in strings and comments are counted": (
        JS, ["function f"], 'function f() {\n  var s = "{"; // {\n}\n}\n}\nafter\n', "after\n"),
    "a js marker line without braces is a block of one line": (JS, ["f();"], "f();\ng();\n", "g();\n"),
    "js nesting across lines": (
        JS, ["MARK"], "x\nMARK {\n{\n}\n} tail\ny\n", "x\ny\n"),
    "no marker anywhere: nothing removed, still rewritten": (HTML, ["MARK"], "a\r\nb\r\n", "a\nb\n"),
    "no markers at all: nothing removed, still rewritten": (JS, [], "a {\r\n}\r\n", "a {\n}\n"),
    "an empty marker matches every line": (HTML, [""], "a\n<div>\nb\n", ""),
    "a str of markers is taken character by character": (HTML, "XY", "aXa\nkeep\nY\n<div>\n", "keep\n<div>\n"),
    "a tuple of markers": (JS, ("p", "q"), "p\nr\nq\n", "r\n"),
    "a one-pass iterator is used up by the first lines": (HTML, iter(["MARK"]), "MARK a\nMARK b\n", "MARK b\n"),
    "an empty file stays empty": (JS, ["x"], "", ""),
}


@pytest.mark.parametrize("function, markers, before, after", BLOCKS.values(), ids=BLOCKS)
def test_blocks(installer, tmp_path, capsys, function, markers, before, after):
    path = tmp_path / "file.txt"
    path.write_bytes(before.encode())
    assert getattr(installer, function)(str(path), markers) is None
    assert path.read_bytes() == native(after)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("function", [HTML, JS])
@pytest.mark.parametrize("markers, error, message", [
    ([5], TypeError, "'in <string>' requires string as left operand, not int"),
    (["ok", None], TypeError, "'in <string>' requires string as left operand, not NoneType"),
    (5, TypeError, "'int' object is not iterable"),
])
def test_bad_markers_raise_at_the_first_line_and_leave_the_file_whole(installer, tmp_path, function, markers,
                                                                       error, message):
    path = tmp_path / "file.txt"
    path.write_bytes(b"line one\r\n<div>\r\n")
    with pytest.raises(error) as caught:
        getattr(installer, function)(str(path), markers)
    assert str(caught.value) == message
    assert path.read_bytes() == b"line one\r\n<div>\r\n"


@pytest.mark.parametrize("function", [HTML, JS])
def test_file_errors_reach_the_caller(installer, tmp_path, capsys, function):
    missing = tmp_path / "missing.js"
    with pytest.raises(FileNotFoundError) as caught:
        getattr(installer, function)(str(missing), ["x"])
    assert caught.value.filename == str(missing)
    assert not missing.exists()

    garbled = tmp_path / "garbled.js"
    garbled.write_bytes(b"x \xff\xfe\n")
    try:
        open(garbled).read()
    except UnicodeDecodeError:
        with pytest.raises(UnicodeDecodeError):
            getattr(installer, function)(str(garbled), ["x"])
        assert garbled.read_bytes() == b"x \xff\xfe\n"
    assert capsys.readouterr().out == ""


def test_errors_carry_the_functions_traceback_entry(installer, tmp_path):
    import traceback

    with pytest.raises(FileNotFoundError) as caught:
        installer.delete_blocks_from_js_file(str(tmp_path / "missing.js"), ["x"])
    innermost = traceback.extract_tb(caught.value.__traceback__)[-1]
    assert innermost.name == "Add_strategy_Tarvin_Zedezor.delete_blocks_from_js_file"


def test_removing_the_installed_blocks_gives_back_the_host_files(installer, tmp_path):
    """What the install added to the sample page and script comes out again
    with the removal functions, all but the blank lines of the texts (the one
    each begins with, and the one between the two menus)."""
    page = tmp_path / "index.html"
    page.write_text(open(installer.file_path_html).read())
    installer.delete_blocks_from_html_file(str(page), [
        'value="Tarvin Zedezor"', "option_menu_tarvin_zedezor_groups_container",
        "option_menu_Tarvin_Zedezor_prog_container"])
    script = tmp_path / "scripts.js"
    script.write_text(open(installer.file_path_js).read())
    installer.delete_blocks_from_js_file(str(script), ["toggleTarvinZedezorOptions"])

    original_page = (HOST_UI / "index.html").read_text()
    field, container_end = lines_after(original_page, INPUT_ANCHOR, 1)
    assert page.read_text() == original_page.replace(field + container_end, field + container_end + "\n\n", 1)
    original_script = (HOST_UI / "scripts.js").read_text()
    reset, function_end = lines_after(original_script, RESET_ANCHOR, 3)
    assert script.read_text() == original_script.replace(reset + function_end, reset + function_end + "\n", 1)


@pytest.mark.parametrize("function", [HTML, JS])
@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, "() takes exactly 2 positional arguments (0 given)"),
    (("p",), {}, "() takes exactly 2 positional arguments (1 given)"),
    (("p", [], []), {}, "() takes exactly 2 positional arguments (3 given)"),
    ((), {"start_markers": []}, "() takes exactly 2 positional arguments (0 given)"),
    (("p", []), {"file_path": "p"}, "() got multiple values for keyword argument 'file_path'"),
    (("p",), {"start_markers": [], "markers": []}, "() got an unexpected keyword argument 'markers'"),
    ((), {"start_markers": ["zz"], "file_path": "p"}, None),
])
def test_argument_binding(installer, tmp_path, function, args, kwargs, message):
    path = str(tmp_path / "file.txt")
    args = tuple(path if a == "p" else a for a in args)
    kwargs = {k: path if v == "p" else v for k, v in kwargs.items()}
    with open(path, "wb") as file:
        file.write(b"a\r\n")
    call = getattr(installer, function)
    if message is None:
        call(*args, **kwargs)
        assert open(path, "rb").read() == native("a\n")
        return
    with pytest.raises(TypeError) as caught:
        call(*args, **kwargs)
    assert str(caught.value) == function + message
    assert open(path, "rb").read() == b"a\r\n"


@pytest.mark.parametrize("function", [HTML, JS])
def test_keyword_that_is_not_a_string(installer, vectorcall, function):
    with pytest.raises(TypeError) as caught:
        vectorcall(getattr(installer, function), ("p", [], 1), (5,))
    assert str(caught.value) == function + "() keywords must be strings"
