"""The balance chart: drawn with Pillow (for the PNG and for the window
alike) and shown in a Tk window when there is a display."""

import io
import math
import os
import sys
import time

from PIL import Image, ImageDraw, ImageFont

SIZE = (860, 500)
MARGIN = (72, 58, 24, 48)  # left (the least: it grows to fit the tick labels), top, right, bottom
BACKGROUND = (255, 255, 255)
GRID = (226, 230, 236)
AXIS = (90, 96, 110)
START_LINE = (170, 170, 170)
LINE = (31, 94, 180)
UP, DOWN = (30, 140, 70), (190, 50, 50)
GOAL_LINE, FLOOR_LINE = (40, 150, 80), (200, 60, 60)
# A goal or floor further from the balances than this many times the
# session's scale (the balances' spread, or the nearer of the two marks'
# distance from the start when that is larger) is named at the edge instead
# of squeezing the balance line flat: a goal of a million beside a floor of
# a hundred below the start.
REACH = 10.0


def _font(size):
    try:
        return ImageFont.load_default(size=size)
    except TypeError:  # Pillow before 10.1 has one fixed-size default font
        return ImageFont.load_default()


def _ticks(low, high, count):
    """Round values (steps of 1, 2 or 5 times a power of ten) between low and high."""
    raw = (high - low) / count
    power = 10 ** math.floor(math.log10(raw))
    step = next(m * power for m in (1, 2, 5, 10) if m * power >= raw)
    first = math.ceil(low / step) * step
    return [first + i * step for i in range(int((high - first) / step) + 1)], step


def _label(value):
    return f"{float(value):,.2f}"


def _dashed(draw, y, x0, x1, colour, dash=6, gap=6):
    for x in range(int(x0), int(x1), dash + gap):
        draw.line([(x, y), (min(x + dash, x1), y)], fill=colour, width=1)


def _vertical_text(image, text, centre, font, colour):
    """Text turned a quarter to the left, centred on `centre`."""
    box = ImageDraw.Draw(image).textbbox((0, 0), text, font=font)
    strip = Image.new("RGBA", (box[2] + 4, box[3] + 4), (0, 0, 0, 0))
    ImageDraw.Draw(strip).text((2, 2), text, fill=colour, font=font)
    strip = strip.rotate(90, expand=True)
    image.paste(strip, (int(centre[0] - strip.width / 2), int(centre[1] - strip.height / 2)), strip)


def render(title, strategy, spins, balances, initial_balance, stake, size=SIZE, *, goal=None, floor=None,
           currency=None):
    """The chart of `balances` over `spins` as a Pillow image; `goal` and
    `floor` (balances) are drawn as lines, `currency` labels the y axis."""
    width, height = size
    _, top, right, bottom = MARGIN
    image = Image.new("RGB", size, BACKGROUND)
    draw = ImageDraw.Draw(image)
    small, large = _font(13), _font(17)

    values = [float(b) for b in balances] + [float(initial_balance)]
    low, high = min(values), max(values)
    marks = [(name, float(v), colour) for name, v, colour in
             (("goal", goal, GOAL_LINE), ("loss floor", floor, FLOOR_LINE)) if v is not None]
    nearest = min((abs(v - float(initial_balance)) for _, v, _ in marks), default=0.0)
    reach = REACH * max(high - low, nearest) or math.inf
    shown = [m for m in marks if low - reach <= m[1] <= high + reach]
    for _, value, _ in shown:
        low, high = min(low, value), max(high, value)
    pad = (high - low) * 0.08 or 1.0
    pad = max(pad, 1e-9 * max(abs(low), abs(high)))  # past what a double tells apart at large balances
    low, high = low - pad, high + pad
    played = max([int(s) for s in spins] + [0])
    last_spin = max(played, 1)

    ticks, step = _ticks(low, high, 6)
    decimals = 0 if step >= 1 else 2
    tick_labels = [f"{value:,.{decimals}f}" for value in ticks]
    left = max(MARGIN[0], 34 + max(int(draw.textlength(t, font=small)) for t in tick_labels))
    plot_w, plot_h = width - left - right, height - top - bottom

    def x(spin):
        return left + plot_w * float(spin) / last_spin

    def y(balance):
        return top + plot_h * (high - float(balance)) / (high - low)

    for value, text in zip(ticks, tick_labels):
        draw.line([(left, y(value)), (width - right, y(value))], fill=GRID)
        draw.text((left - 8, y(value)), text, fill=AXIS, font=small, anchor="rm")
    x_step = max(1, round(last_spin / 10))
    for spin in range(0, played + 1, x_step):
        draw.line([(x(spin), top), (x(spin), height - bottom)], fill=GRID)
        draw.text((x(spin), height - bottom + 8), str(spin), fill=AXIS, font=small, anchor="mt")
    draw.rectangle([left, top, width - right, height - bottom], outline=AXIS)
    draw.text((left + plot_w / 2, height - 8), "spin", fill=AXIS, font=small, anchor="ms")
    _vertical_text(image, f"balance ({currency})" if currency else "balance", (12, top + plot_h / 2), small, AXIS)

    _dashed(draw, y(initial_balance), left, width - right, START_LINE, dash=6, gap=6)
    for name, value, colour in shown:
        _dashed(draw, y(value), left, width - right, colour, dash=10, gap=4)
        above = y(value) - 4 > top + 14
        # Named at the left, where the balance line starts between the two.
        draw.text((left + 6, y(value) + (-4 if above else 4)), f"{name} {_label(value)}", fill=colour,
                  font=small, anchor="ls" if above else "la")
    for name, value, colour in marks:
        if (name, value, colour) not in shown:  # out of reach: named at the edge it lies beyond
            edge = top + 4 if value > high else height - bottom - 4
            draw.text((left + 6, edge), f"{name} {_label(value)} ({'above' if value > high else 'below'})",
                      fill=colour, font=small, anchor="la" if value > high else "ls")

    points = [(x(s), y(b)) for s, b in zip(spins, balances)]
    if len(points) > 1:
        draw.line(points, fill=LINE, width=2, joint="curve")
    if len(points) <= 120:
        for px, py in points:
            draw.ellipse([px - 3, py - 3, px + 3, py + 3], fill=LINE)
    if played == 0:
        draw.text((left + plot_w / 2, top + plot_h / 2 - 14), "no spin was played", fill=AXIS, font=large,
                  anchor="ms")

    draw.text((left, 16), f"{strategy} - {title}", fill=(20, 20, 30), font=large)
    if balances:
        last = balances[-1]
        colour = UP if float(last) >= float(initial_balance) else DOWN
        summary = f"balance {_label(last)}   start {_label(initial_balance)}"
        if stake:
            summary += f"   next stake {_label(stake)}"
        draw.text((width - right, 18), summary, fill=colour, font=small, anchor="ra")
    return image


def png(image):
    """The image as PNG bytes."""
    buffer = io.BytesIO()
    image.save(buffer, format="PNG")
    return buffer.getvalue()


def display_available():
    """Whether a Tk window can be shown: on X11 systems only with $DISPLAY set."""
    if sys.platform.startswith(("linux", "freebsd", "openbsd")):
        return bool(os.environ.get("DISPLAY"))
    return True


class Window:
    """A Tk window that shows the latest chart image."""

    def __init__(self, title, icon_path=None):
        import tkinter as tk
        from PIL import ImageTk

        self._tk, self._imagetk = tk, ImageTk
        self.root = tk.Tk()
        self.root.title(title)
        self.root.protocol("WM_DELETE_WINDOW", self.close)
        self._label = tk.Label(self.root, background="white")
        self._label.pack()
        self._photo = None
        if icon_path and os.path.exists(icon_path):
            try:
                self._icon = ImageTk.PhotoImage(Image.open(icon_path), master=self.root)
                self.root.iconphoto(True, self._icon)
            except Exception:  # an icon the platform cannot show is not worth failing for
                pass
        self.pump()

    @property
    def is_open(self):
        return self.root is not None

    def show(self, image):
        if self.root is None:
            return
        try:
            self._photo = self._imagetk.PhotoImage(image, master=self.root)
            self._label.configure(image=self._photo)
        except self._tk.TclError:  # destroyed behind our back: carry on without it
            self.root = None
            return
        self.pump()

    def pump(self):
        """Lets Tk handle pending events (redraws, the close button)."""
        if self.root is None:
            return
        try:
            self.root.update()
        except self._tk.TclError:  # the window went away under us
            self.root = None

    def linger(self, seconds):
        """Keeps the window up for `seconds` of real time, or until the user closes it."""
        end = time.monotonic() + seconds
        while self.root is not None and time.monotonic() < end:
            self.pump()
            time.sleep(0.03)

    def close(self):
        if self.root is not None:
            try:
                self.root.destroy()
            except self._tk.TclError:
                pass
            self.root = None
