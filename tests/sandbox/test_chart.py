"""The live balance chart: a PNG on run() in every case, and a Tk window
when a display is there (the suite runs under Xvfb)."""

import tkinter

import pytest
from PIL import Image

from sandbox.chart import BACKGROUND, FLOOR_LINE, GOAL_LINE, LINE, render
from sandbox.terms import Terms


def plot(host, initial=100):
    return host.Glimmerplot.GlimmerPlot("Live Stats", "Tarvin Zedezor", "assets/Rondavo_logo.ico", initial)


def pixels(image, colour, columns=None):
    rgb = image.convert("RGB")
    if columns is not None:
        rgb = rgb.crop((columns.start, 0, columns.stop, rgb.height))
    return {c: n for n, c in rgb.getcolors(rgb.width * rgb.height)}.get(colour, 0)


def line_pixels(path):
    with Image.open(path) as image:
        return pixels(image, LINE)


@pytest.mark.parametrize("spins, balances, start, goal, floor", [
    ([0, 1, 2, 3], [100, 94, 106.0, 112.0], 100, 150, 0),
    ([0], [100], 100, 150, 95),                                    # no spin played
    ([0, 1, 2], [10_000_000, 9_999_940, 10_000_040.0], 10_000_000, 10_000_500, 9_999_000),
    ([0, 1, 2], [1, 0.4, 1.6], 1, 1.5, 0.5),
])
def test_goal_and_floor_are_lines_and_tick_labels_fit_for_any_balance(spins, balances, start, goal, floor):
    image = render("Live Stats", "Tarvin Zedezor", spins, balances, start, 0, goal=goal, floor=floor, currency="EUR")
    assert pixels(image, GOAL_LINE) > 300 and pixels(image, FLOOR_LINE) > 300
    # Nothing is drawn in the outer columns: no tick label runs off the left edge.
    assert pixels(image, BACKGROUND, columns=range(3)) == 3 * image.height


def test_balances_past_what_a_double_tells_apart_are_still_drawn():
    # 1e20 + 50 is 1e20 as a double: the axis once had no height and no ticks
    image = render("Live Stats", "Tarvin Zedezor", [0, 1], [1e20, 1e20 + 50], 1e20, 0, goal=1e20 + 50, floor=1e20 - 100)
    assert pixels(image, LINE) > 100


def test_a_goal_far_out_of_reach_is_named_instead_of_flattening_the_balance_line():
    near = render("Live Stats", "Tarvin Zedezor", [0, 1, 2], [100, 94, 106.0], 100, 0, goal=150, floor=0)
    far = render("Live Stats", "Tarvin Zedezor", [0, 1, 2], [100, 94, 106.0], 100, 0, goal=1_000_100, floor=0)
    assert pixels(far, GOAL_LINE) < pixels(near, GOAL_LINE) / 3   # the name only, no line across
    assert pixels(far, LINE) > pixels(near, LINE)                   # the balances get the room


def test_the_live_chart_draws_the_terms_of_the_session(host, session):
    session.terms = Terms(1, 100, 50, 100)
    chart = plot(host)
    chart.update_graph("Tarvin Zedezor", [0, 1], [100, 94], 6)
    assert pixels(chart.image(), GOAL_LINE) > 300 and pixels(chart.image(), FLOOR_LINE) > 300


def test_run_writes_a_png_of_the_last_points_without_a_window(host, session):
    chart = plot(host)
    chart.update_graph("Tarvin Zedezor", [0], [100], 0)
    chart.update_graph("Tarvin Zedezor", [0, 1, 2, 3], [100, 94, 106.0, 112.0], 0)
    chart.keep_alive()
    assert chart.window is None and chart.png_path is None
    chart.run()
    assert chart.png_path.parent == session.output_dir and chart.png_path.suffix == ".png"
    with Image.open(chart.png_path) as image:
        assert image.size == (860, 500)
    assert line_pixels(chart.png_path) > 200   # the balance line is drawn


def test_the_chart_keeps_copies_of_the_lists_it_was_given(host, session):
    spins, balances = [0, 1], [100, 94]
    chart = plot(host)
    chart.update_graph("Tarvin Zedezor", spins, balances, 12)
    spins.append(2)
    balances.append(82)
    assert (chart.spins, chart.balances, chart.stake) == ([0, 1], [100, 94], 12)


def test_lists_of_different_lengths_are_refused(host, session):
    with pytest.raises(ValueError, match="2 spins but 1 balances"):
        plot(host).update_graph("Tarvin Zedezor", [0, 1], [100], 0)


def test_two_runs_write_two_files(host, session):
    first, second = plot(host), plot(host)
    for chart in (first, second):
        chart.update_graph("Tarvin Zedezor", [0], [100], 0)
        chart.run()
    assert first.png_path != second.png_path and first.png_path.exists() and second.png_path.exists()


def test_window_shows_the_chart_live_and_closes_after_run(host, session):
    session.chart_window = True
    chart = plot(host)
    root = chart.window.root
    assert root.title() == "Live Stats - Tarvin Zedezor"
    chart.update_graph("Tarvin Zedezor", [0, 1], [100, 106.0], 6)
    chart.keep_alive()
    label = root.winfo_children()[0]
    assert label.cget("image")  # the chart image is on screen
    assert (label.winfo_reqwidth(), label.winfo_reqheight()) >= (860, 500)
    chart.run()
    assert chart.window is None and chart.png_path.exists()
    with pytest.raises(tkinter.TclError):
        root.winfo_exists()


def test_a_window_closed_by_the_user_lets_the_session_go_on(host, session):
    session.chart_window = True
    chart = plot(host)
    chart.window.root.destroy()
    chart.update_graph("Tarvin Zedezor", [0], [100], 0)
    chart.keep_alive()
    chart.run()
    assert chart.png_path.exists()
