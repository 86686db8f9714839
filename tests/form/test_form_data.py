"""The reader of the host's form data file."""

import json
import os
import types

import pytest

GROUP = "option_menu_Tarvin_Zedezor_group"
PROG = "option_menu_Tarvin_Zedezor_prog"


@pytest.fixture
def form(tmp_path):
    def write(content):
        path = tmp_path / "form_data.txt"
        path.write_text(content)
        return str(path)

    return write


@pytest.mark.parametrize(
    "document, expected",
    [
        ({GROUP: "Groups B and D", "strategy": "Tarvin Zedezor", PROG: "Tarvin Zedezor Fibonacci", "base": 1},
         ("Groups B and D", "Tarvin Zedezor Fibonacci")),
        ({"strategy": "Other"}, (None, None)),
        ({PROG: "Tarvin Zedezor Martingale"}, (None, "Tarvin Zedezor Martingale")),
    ],
)
def test_choices_are_read_from_the_document(tz, form, document, expected):
    data = tz.read_data_from_file(form(json.dumps(document)))
    assert data == document
    result = tz.process_data(data)
    assert type(result) is tuple and result == expected


def test_empty_file_gives_none_without_opening_it(tz, monkeypatch):
    calls = []

    def stat(path):
        calls.append(path)
        return types.SimpleNamespace(st_size=0)

    # The path does not exist: opening it would fail.
    monkeypatch.setattr(tz, "os", types.SimpleNamespace(stat=stat))
    assert tz.read_data_from_file("/no/such/form_data.txt") is None
    assert calls == ["/no/such/form_data.txt"]


def test_real_empty_file_gives_none(tz, form):
    assert tz.read_data_from_file(form("")) is None


@pytest.mark.parametrize("content", ["\n", "   ", '{"a": ', "not json"])
def test_anything_else_goes_to_the_decoder(tz, form, content):
    with pytest.raises(json.JSONDecodeError):
        tz.read_data_from_file(form(content))


def test_decoder_error_closes_the_file(tz, monkeypatch, form):
    path = form("{")
    opened = []
    real_load = json.load

    def load(file):
        opened.append(file)
        return real_load(file)

    monkeypatch.setattr(tz, "json", types.SimpleNamespace(load=load))
    with pytest.raises(ValueError):
        tz.read_data_from_file(path)
    assert opened[0].closed


def test_non_object_document_is_returned_and_process_data_fails(tz, form):
    data = tz.read_data_from_file(form("[1, 2]"))
    assert data == [1, 2]
    with pytest.raises(AttributeError, match="get"):
        tz.process_data(data)
    with pytest.raises(AttributeError):
        tz.process_data(None)


def test_missing_file_fails_at_the_status_call(tz, monkeypatch, tmp_path):
    seen = []
    real = os.stat

    def stat(path):
        seen.append(path)
        return real(path)

    monkeypatch.setattr(tz, "os", types.SimpleNamespace(stat=stat))
    with pytest.raises(FileNotFoundError):
        tz.read_data_from_file(str(tmp_path / "missing.txt"))
    assert seen == [str(tmp_path / "missing.txt")]


def test_process_data_uses_get_twice_in_order(tz):
    class Data:
        def __init__(self):
            self.asked = []

        @property
        def get(self):
            self.asked.append("get")
            return lambda key: self.asked.append(key) or key.upper()

    data = Data()
    assert tz.process_data(data) == (GROUP.upper(), PROG.upper())
    assert data.asked == ["get", GROUP, "get", PROG]
