"""The analysis as a picture: the chance of reaching the goal and the expected
final balance against the base unit, one panel each (Pillow)."""

from __future__ import annotations

import math
from dataclasses import dataclass

WIDTH, HEIGHT = 960, 760
MARGIN_LEFT, MARGIN_RIGHT = 96, 32
TITLE_HEIGHT = 76
PANEL_GAP = 70
BOTTOM = 64

INK = (34, 34, 34)
GRID = (225, 225, 225)
EXACT = (31, 119, 180)
ESTIMATE = (214, 95, 14)
START = (120, 120, 120)


@dataclass
class Point:
    base_unit: float
    chance: float | None = None  # exact, percent
    final_balance: float | None = None  # exact expected
    estimate: float | None = None  # percent
    interval: tuple[float, float] | None = None  # percent


def nice_ticks(low, high, count=5):
    """Round tick values covering low..high."""
    if not math.isfinite(low) or not math.isfinite(high):
        return [0.0]
    if high <= low:
        spread = abs(low) * 0.05 or 1.0
        low, high = low - spread, high + spread
    raw = (high - low) / count
    power = 10 ** math.floor(math.log10(raw))
    step = next(m * power for m in (1, 2, 2.5, 5, 10) if m * power >= raw)
    start = math.floor(low / step) * step
    ticks = []
    value = start
    while value <= high + step * 1e-9:
        ticks.append(round(value, 10))
        value += step
    if ticks[-1] < high:
        ticks.append(round(value, 10))
    return ticks


def label(value):
    return f"{value:.6g}"


class Axis:
    """Maps values to pixels over [start, end], linear or logarithmic."""

    def __init__(self, low, high, start, end, log=False):
        self.log = log
        if log:
            low, high = math.log10(low), math.log10(high)
        if high == low:
            low, high = low - 1, high + 1
        self.low, self.high, self.start, self.end = low, high, start, end

    def __call__(self, value):
        if self.log:
            value = math.log10(value)
        return self.start + (value - self.low) / (self.high - self.low) * (self.end - self.start)


def draw(path, points, title, initial_balance):
    from PIL import Image, ImageDraw, ImageFont

    font = ImageFont.load_default(size=14)
    title_font = ImageFont.load_default(size=18)
    image = Image.new("RGB", (WIDTH, HEIGHT), "white")
    pen = ImageDraw.Draw(image)
    pen.text((MARGIN_LEFT, 14), title, fill=INK, font=title_font)

    units = sorted({p.base_unit for p in points})
    log = len(units) > 1 and units[0] > 0 and units[-1] / units[0] >= 20
    pad = 0.05 * (units[-1] - units[0]) if not log else 0
    x_low, x_high = (units[0] / 1.15, units[-1] * 1.15) if log else (units[0] - pad, units[-1] + pad)
    x = Axis(x_low, x_high, MARGIN_LEFT, WIDTH - MARGIN_RIGHT, log=log)

    panel = (HEIGHT - TITLE_HEIGHT - PANEL_GAP - BOTTOM) // 2
    top_panel = (TITLE_HEIGHT, TITLE_HEIGHT + panel)
    low_panel = (TITLE_HEIGHT + panel + PANEL_GAP, TITLE_HEIGHT + 2 * panel + PANEL_GAP)

    chances = [p.chance for p in points if p.chance is not None]
    for p in points:
        if p.interval:
            chances.extend(p.interval)
        elif p.estimate is not None:
            chances.append(p.estimate)
    finals = [p.final_balance for p in points if p.final_balance is not None] + [initial_balance]

    def panel_frame(bounds, values, caption, unit):
        top, bottom = bounds
        ticks = nice_ticks(min(values), max(values)) if values else [0.0, 1.0]
        y = Axis(ticks[0], ticks[-1], bottom, top)
        for tick in ticks:
            pixel = y(tick)
            pen.line([(MARGIN_LEFT, pixel), (WIDTH - MARGIN_RIGHT, pixel)], fill=GRID)
            pen.text((MARGIN_LEFT - 8, pixel), label(tick), fill=INK, font=font, anchor="rm")
        for unit_value in units:
            pixel = x(unit_value)
            pen.line([(pixel, top), (pixel, bottom)], fill=GRID)
            pen.text((pixel, bottom + 6), label(unit_value), fill=INK, font=font, anchor="mt")
        pen.rectangle([MARGIN_LEFT, top, WIDTH - MARGIN_RIGHT, bottom], outline=INK)
        pen.text((MARGIN_LEFT, top - 20), caption, fill=INK, font=font)
        pen.text((WIDTH - MARGIN_RIGHT, bottom + 26), "base unit" + unit, fill=INK, font=font, anchor="rt")
        return y

    def polyline(y, pairs, colour):
        pixels = [(x(u), y(v)) for u, v in pairs]
        if len(pixels) > 1:
            pen.line(pixels, fill=colour, width=3)
        for px, py in pixels:
            pen.ellipse([px - 4, py - 4, px + 4, py + 4], fill=colour)

    scale = " (logarithmic)" if log else ""
    y_chance = panel_frame(top_panel, chances, "chance of reaching the goal, %", scale)
    for p in points:
        if p.interval is not None:
            px = x(p.base_unit)
            low, high = (y_chance(v) for v in p.interval)
            pen.line([(px + 7, low), (px + 7, high)], fill=ESTIMATE, width=2)
            pen.line([(px + 3, low), (px + 11, low)], fill=ESTIMATE, width=2)
            pen.line([(px + 3, high), (px + 11, high)], fill=ESTIMATE, width=2)
        if p.estimate is not None:
            px, py = x(p.base_unit) + 7, y_chance(p.estimate)
            pen.rectangle([px - 3, py - 3, px + 3, py + 3], fill=ESTIMATE)
    polyline(y_chance, [(p.base_unit, p.chance) for p in points if p.chance is not None], EXACT)
    legend_y = top_panel[0] - 20
    pen.text((WIDTH - MARGIN_RIGHT - 330, legend_y), "exact", fill=EXACT, font=font)
    if any(p.estimate is not None for p in points):
        pen.text((WIDTH - MARGIN_RIGHT - 270, legend_y), "estimate of 10000 sessions, 95 %", fill=ESTIMATE, font=font)

    y_final = panel_frame(low_panel, finals, "expected final balance", scale)
    start = y_final(initial_balance)
    for left in range(MARGIN_LEFT, WIDTH - MARGIN_RIGHT, 12):
        pen.line([(left, start), (min(left + 6, WIDTH - MARGIN_RIGHT), start)], fill=START, width=1)
    pen.text((WIDTH - MARGIN_RIGHT - 6, start - 4), "initial balance", fill=START, font=font, anchor="rb")
    polyline(y_final, [(p.base_unit, p.final_balance) for p in points if p.final_balance is not None], EXACT)

    image.save(path, format="PNG")
