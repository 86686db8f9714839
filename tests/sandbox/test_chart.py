"""The live balance chart: a PNG on run() in every case, and a Tk window
when a display is there (the suite runs under Xvfb)."""

import tkinter

import pytest
from PIL import Image

from sandbox.chart import LINE


def plot(host, initial=100):
    return host.Glimmerplot.GlimmerPlot("Live Stats", "Tarvin Zedezor", "assets/Rondavo_logo.ico", initial)


def line_pixels(path):
    with Image.open(path) as image:
        rgb = image.convert("RGB")
    width, height = rgb.size
    return sum(1 for x in range(width) for y in range(height) if rgb.getpixel((x, y)) == LINE)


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
