"""zedezor analyze cut short by Ctrl-C in each mode (what was solved is
printed or written, what was not is said, no file half-written, status
130), the landscape's size refused before any work, and rows in the order
given however the threads finish."""

import json
import re
import signal
import time
import xml.etree.ElementTree as ElementTree

import pytest

from cli_process import Lines, command
from platforms import posix_signals
from zedezor_exact.__main__ import main
from zedezor_exact.command.run import MOST_CELLS

# A cell of base unit 0.01 at these amounts takes many seconds on every core,
# one of base unit 5 milliseconds.
SLOW = ["--balance", "100000", "--max-loss", "5000"]


def interrupt(argv, ready=None, seconds=3):
    """The command run with `argv`, sent Ctrl-C once `ready(stdout so far)`
    (or after `seconds`); (status, stdout, stderr)."""
    run = command("analyze", *argv)
    out = Lines(run.stdout)
    try:
        if ready is None:
            time.sleep(seconds)
        else:
            assert ready(out.until(ready)), out.text
        run.send_signal(signal.SIGINT)
        run.wait(timeout=60)
    finally:
        run.kill()
    return run.returncode, out.all(), run.stderr.read()


def table_units(out):
    """The base units of the candidates' table, top to bottom (not the cost
    table's or the landscape's below it)."""
    table = re.split(r"^(?:Ranked|Landscape|No candidate)", out, maxsplit=1, flags=re.M)[0]
    return re.findall(r"^\s+([\d.]+)\*?\s+(?:\d|refused|not solved)", table, re.M)


@posix_signals
def test_a_list_interrupted_keeps_its_rows_in_order_and_says_what_was_not_solved():
    status, out, err = interrupt([*SLOW, "--goal", "5000", "--base-units", "5,10,0.01", "--no-estimate"],
                                 ready=lambda text: len(table_units(text)) == 2)
    assert status == 130, err
    assert table_units(out) == ["5", "10", "0.01"]
    assert re.search(r"^\s+0\.01\s+not solved$", out, re.M), out
    assert "Best base unit by the exact chance: " in out and "(of the 2 solved; 1 not finished)" in out
    assert "zedezor: interrupted: 1 of 3 candidates not solved" in err and "Traceback" not in err


@posix_signals
@pytest.mark.parametrize("goal", [[], ["--goal", "5000"]], ids=["goal from the landscape", "goal given"])
def test_a_landscape_interrupted_prints_the_cells_solved(goal):
    status, out, err = interrupt([*SLOW, *goal, "--base-units", "5,0.01", "--goals", "5000,6000",
                                  "--no-estimate"])
    assert status == 130, err
    landscape = out.split("Landscape:", 1)[1]
    assert re.search(r"^\s+5000\s+5\s+\d+\.\d{4} %", landscape, re.M), out  # base unit 5's cells are done
    assert "2 not solved" in landscape.splitlines()[0]
    assert "zedezor: interrupted: the 2 candidates not begun; 2 of 4 landscape cells not solved" in err
    assert "Traceback" not in err and "No candidate could be solved" not in out


@posix_signals
def test_a_landscape_interrupted_with_json_is_one_document_of_what_was_solved():
    status, out, err = interrupt([*SLOW, "--goal", "5000", "--base-units", "5,0.01", "--goals", "5000,6000",
                                  "--no-estimate", "--json"])
    assert status == 130, err
    document = json.loads(out)
    assert document["interrupted"] is True
    cells = document["landscape"]["cells"]
    assert [cell["chance"] is not None for cell in cells] == [True, False, True, False]
    assert document["landscape"]["not_solved"] == 2
    assert document["session"]["goal"] == 5000 and document["bound"]["chance"] > 0


@posix_signals
def test_files_written_after_an_interrupt_are_whole(tmp_path):
    page, plot = tmp_path / "page.html", tmp_path / "plot.svg"
    status, out, err = interrupt([*SLOW, "--base-units", "5,0.01", "--goals", "5000,6000", "--no-estimate",
                                  "--report", str(page), "--plot", str(plot)])
    assert status == 130, err
    assert "cut short" in page.read_text() and page.read_text().rstrip().endswith("</html>")
    for written in tmp_path.glob("*.svg"):
        ElementTree.parse(written)  # whole
    assert {path.name for path in tmp_path.iterdir()} <= {"page.html", "plot.svg", "plot-tradeoff.svg"}
    assert f"report written to {page}" in out


@pytest.mark.parametrize(
    "units, goals, words, fit",
    [
        ("0.01:100:0.01", "1:10000:1", "10000 base units by 10000 goals is 100000000 cells", 20),
        ("1:400:1", "1:1000:1", f"more than the {MOST_CELLS} a run takes", MOST_CELLS // 400),
    ],
)
def test_a_landscape_too_large_is_refused_before_any_work(units, goals, words, fit, capsys):
    begun = time.monotonic()
    status = main(["analyze", "--balance", "1000", "--max-loss", "500", "--base-units", units, "--goals", goals])
    out, err = capsys.readouterr()
    assert status == 2 and out == "" and err.count("\n") == 1 and time.monotonic() - begun < 5
    assert err.startswith("zedezor: error: a landscape of") and words in err
    assert f"at most {fit} goals fit" in err


def test_rows_come_in_the_order_given_in_the_table_and_the_json(capsys):
    # The larger base units finish first, on many threads.
    units = ["0.05", "7", "0.1", "6", "0.2", "5", "0.5", "4", "1", "3", "2"]
    argv = ["analyze", "--balance", "1000", "--goal", "100", "--max-loss", "500", "--base-units", ",".join(units),
            "--sessions", "200", "--seed", "1"]
    assert main(argv) == 0
    assert table_units(capsys.readouterr().out) == units
    assert main([*argv[:-4], "--no-estimate"]) == 0
    assert table_units(capsys.readouterr().out) == units
    assert main([*argv, "--json"]) == 0
    assert [str(c["base_unit"]) for c in json.loads(capsys.readouterr().out)["candidates"]] == units
