"""Line-anchored insertion: where the text goes for each of the three
variants, what is printed when it cannot go in, and how arguments are bound."""

import os

import sys

import pytest

from installer_support import native

LINE, TWO, THREE = "add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"
NEW = "\nNEW\n"

# function, file before, anchor, text, file after (written with "\n"; the
# function writes the platform's line endings)
PLACEMENTS = {
    "line: in the middle": (LINE, "x\nanchor\ny\n", "anchor", NEW, "x\nanchor\nNEW\ny\n"),
    "two: copies the next line": (TWO, "x\nanchor\nL1\nL2\n", "anchor", NEW, "x\nanchor\nL1\n\nNEW\nL1\nL2\n"),
    "three: copies the next three lines": (
        THREE, "anchor\nL1\nL2\nL3\nL4\n", "anchor", NEW, "anchor\nL1\nL2\nL3\n\nNEW\nL1\nL2\nL3\nL4\n"),
    "first match only": (LINE, "anchor 1\nanchor 2\nanchor 3\n", "anchor", NEW, "anchor 1\nNEW\nanchor 2\nanchor 3\n"),
    "three: first match only": (
        THREE, "a\na\na\na\na\n", "a", "\nN\n", "a\na\na\na\n\nN\na\na\na\na\n"),
    "anchor inside a longer line": (LINE, "<b>  anchor  </b>\ny\n", "anchor", NEW, "<b>  anchor  </b>\nNEW\ny\n"),
    "empty anchor: after the first line": (LINE, "x\ny\n", "", NEW, "x\nNEW\ny\n"),
    "anchor with trailing space needs the space": (
        LINE, "Zenthar\nZenthar \nlast\n", "Zenthar ", NEW, "Zenthar\nZenthar \nNEW\nlast\n"),
    "anchor split over two lines does not match": (
        LINE, "anch\nor\nanchor\n", "anch\nor", NEW, None),
    "case-sensitive": (LINE, "Anchor\nanchor\n", "anchor", NEW, "Anchor\nanchor\nNEW\n"),
    "line: last line with line break": (LINE, "x\nanchor\n", "anchor", NEW, "x\nanchor\nNEW\n"),
    "line: last line without line break": (LINE, "x\nanchor", "anchor", NEW, "x\nanchor\nNEW\n"),
    "line: text without leading line break joins the line": (LINE, "anchor\ny\n", "anchor", "NEW\n", "anchorNEW\ny\n"),
    "line: text without any line break": (LINE, "anchor\ny\n", "anchor", "NEW", "anchorNEWy\n"),
    "two: last line without line break": (TWO, "x\nanchor", "anchor", NEW, "x\nanchor\nNEW\n"),
    "two: last line with line break": (TWO, "x\nanchor\n", "anchor", NEW, "x\nanchor\n\nNEW\n"),
    "two: second-to-last line": (TWO, "anchor\nL1\n", "anchor", NEW, "anchor\nL1\n\nNEW\nL1\n"),
    "two: second-to-last, no final break": (TWO, "anchor\nL1", "anchor", NEW, "anchor\nL1\nNEW\nL1"),
    "three: last line": (THREE, "x\nanchor\n", "anchor", NEW, "x\nanchor\n\nNEW\n"),
    # Only the lines that exist are copied when fewer than three follow.
    "three: one line after": (THREE, "anchor\nL1\n", "anchor", NEW, "anchor\nL1\n\nNEW\nL1\n"),
    "three: two lines after": (THREE, "anchor\nL1\nL2\n", "anchor", NEW, "anchor\nL1\nL2\n\nNEW\nL1\nL2\n"),
    "three: two lines after, no final break": (THREE, "anchor\nL1\nL2", "anchor", NEW, "anchor\nL1\nL2\nNEW\nL1\nL2"),
    "three: exactly three after, no final break": (
        THREE, "anchor\nL1\nL2\nL3", "anchor", NEW, "anchor\nL1\nL2\nL3\nNEW\nL1\nL2\nL3"),
    "other line endings come back as the platform's": (
        LINE, "x\r\nanchor\r\ny\rz\r\n", "anchor", NEW, "x\nanchor\nNEW\ny\nz\n"),
    "empty text": (TWO, "anchor\nL1\n", "anchor", "", "anchor\nL1\nL1\n"),
}


@pytest.fixture
def edit(installer, tmp_path, capsys):
    """Writes `before` to a file, calls `function` on it; returns the file's
    bytes afterwards and the printed lines."""

    def run(function, before, *args, path=None):
        path = path or tmp_path / "file.txt"
        if before is not None:
            path.write_bytes(before.encode() if isinstance(before, str) else before)
        result = getattr(installer, function)(str(path), *args)
        assert result is None
        after = path.read_bytes() if path.is_file() else None
        return after, capsys.readouterr().out.splitlines()

    return run


@pytest.mark.parametrize("function, before, anchor, text, after", PLACEMENTS.values(), ids=PLACEMENTS)
def test_placement(edit, function, before, anchor, text, after):
    data, printed = edit(function, before, text, anchor)
    if after is None:
        assert printed == f"Target line '{anchor}' not found in file. Code not added.".splitlines()
        assert data == before.encode()
    else:
        assert printed == []
        assert data == native(after)


@pytest.mark.parametrize("function, after", [
    (LINE, "anchor\nSECOND\nFIRST\nL1\nL2\nL3\n"),
    (TWO, "anchor\nL1\n\nSECOND\nL1\n\nFIRST\nL1\nL2\nL3\n"),
    (THREE, "anchor\nL1\nL2\nL3\n\nSECOND\nL1\nL2\nL3\n\nFIRST\nL1\nL2\nL3\n"),
])
def test_second_call_puts_its_text_nearer_the_anchor(edit, function, after):
    edit(function, "anchor\nL1\nL2\nL3\n", "\nFIRST\n", "anchor")
    data, printed = edit(function, None, "\nSECOND\n", "anchor")
    assert printed == [] and data == native(after)


@pytest.mark.parametrize("function", [LINE, TWO, THREE])
@pytest.mark.parametrize("before", ["x\ny\n", "", "x\r\nno final break"], ids=["lines", "empty", "crlf"])
def test_anchor_not_found_prints_and_leaves_the_file_alone(edit, tmp_path, function, before):
    path = tmp_path / "file.txt"
    path.write_bytes(before.encode())
    os.utime(path, (1_000_000, 1_000_000))
    data, printed = edit(function, None, NEW, "zz", path=path)
    assert printed == ["Target line 'zz' not found in file. Code not added."]
    assert data == before.encode()
    assert path.stat().st_mtime == 1_000_000


def undecodable_message(path):
    try:
        with open(path) as file:
            file.readlines()
    except Exception as error:
        return f"An error occurred: {error}"
    pytest.skip("the default encoding decodes any byte")


@pytest.mark.parametrize("function", [LINE, TWO, THREE])
def test_errors_are_printed_and_leave_the_file_whole(edit, tmp_path, function):
    missing = tmp_path / "missing.html"
    assert edit(function, None, NEW, "a", path=missing) == (
        None, [f"An error occurred: [Errno 2] No such file or directory: {str(missing)!r}"])
    assert not missing.exists()

    folder = tmp_path / "folder"
    folder.mkdir()
    _, printed = edit(function, None, NEW, "a", path=folder)
    # (Windows refuses to open a folder as a file with EACCES)
    refusal = "[Errno 13] Permission denied" if sys.platform == "win32" else "[Errno 21] Is a directory"
    assert printed == [f"An error occurred: {refusal}: {str(folder)!r}"]

    garbled = tmp_path / "garbled.html"
    garbled.write_bytes(b"anchor \xff\xfe\n")
    assert edit(function, None, NEW, "anchor", path=garbled) == (
        b"anchor \xff\xfe\n", [undecodable_message(garbled)])


@pytest.mark.parametrize("function", [LINE, TWO, THREE])
@pytest.mark.parametrize("text, anchor, message", [
    (5, "anchor", "write() argument must be str, not int"),
    (NEW, 5, "'in <string>' requires string as left operand, not int"),
    (NEW, None, "'in <string>' requires string as left operand, not NoneType"),
])
def test_bad_values_are_printed_and_the_file_stays_whole(edit, function, text, anchor, message):
    before = "x\nanchor\nL1\nL2\nL3\n"
    assert edit(function, before, text, anchor) == (before.encode(), [f"An error occurred: {message}"])


def test_non_str_anchor_on_an_empty_file_is_named_in_the_message(edit):
    assert edit(LINE, "", NEW, 5) == (b"", ["Target line '5' not found in file. Code not added."])


class Interrupting:
    """A path whose use raises an exception not derived from Exception."""

    def __init__(self, error):
        self.error = error

    def __fspath__(self):
        raise self.error


@pytest.mark.parametrize("function", [LINE, TWO, THREE])
@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit])
def test_exceptions_not_derived_from_exception_reach_the_caller(installer, capsys, function, error):
    with pytest.raises(error):
        getattr(installer, function)(Interrupting(error()), NEW, "anchor")
    assert capsys.readouterr().out == ""


def test_path_like_and_bytes_paths_work(edit, installer, tmp_path):
    path = tmp_path / "file.txt"
    path.write_text("anchor\n")
    installer.add_code_after_line(path, NEW, "anchor")
    installer.add_code_after_line(os.fsencode(path), "\nB\n", "anchor")
    assert path.read_bytes() == native("anchor\nB\nNEW\n")


A3 = "() takes exactly 3 positional arguments (%d given)"
BINDINGS = [
    # positional, keywords, TypeError text (None: accepted)
    ((), {}, A3 % 0),
    (("p",), {}, A3 % 1),
    (("p", NEW), {}, A3 % 2),
    (("p", NEW, "a", "extra"), {}, A3 % 4),
    (("p",), {"code_to_add": NEW}, A3 % 2),  # target_line missing: position 2
    (("p",), {"target_line": "a", "code": NEW}, A3 % 1),  # the missing one is reported first
    (("p", NEW, "a"), {"file_path": "q"}, "() got multiple values for keyword argument 'file_path'"),
    (("p", NEW, "a"), {"anchor": "a"}, "() got an unexpected keyword argument 'anchor'"),
    ((), {"target_line": "a", "code_to_add": NEW, "file_path": "p"}, None),
    (("p",), {"target_line": "a", "code_to_add": NEW}, None),
]


@pytest.mark.parametrize("function", [LINE, TWO, THREE])
@pytest.mark.parametrize("args, kwargs, message", BINDINGS)
def test_argument_binding(installer, tmp_path, capsys, function, args, kwargs, message):
    path = str(tmp_path / "file.txt")
    args = tuple(path if a == "p" else a for a in args)
    kwargs = {k: path if v == "p" else v for k, v in kwargs.items()}
    open(path, "w").write("a\n")
    call = getattr(installer, function)
    if message is None:
        call(*args, **kwargs)
        assert open(path).read() == ("a\nNEW\n" if function == LINE else "a\n\nNEW\n")
        return
    with pytest.raises(TypeError) as caught:
        call(*args, **kwargs)
    assert str(caught.value) == function + message
    assert open(path).read() == "a\n"
    assert capsys.readouterr().out == ""


def test_keyword_that_is_not_a_string(installer, vectorcall):
    with pytest.raises(TypeError) as caught:
        vectorcall(installer.add_code_after_line, ("p", NEW, "a", 1), (5,))
    assert str(caught.value) == "add_code_after_line() keywords must be strings"
