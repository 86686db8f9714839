"""The message box of the tkinter stand-in: every box fails as Tk does."""

from tkinter import TclError


def _no_box(*args, **kwargs):
    raise TclError("no display: this interpreter has no tkinter (a test stand-in)")


showerror = showwarning = showinfo = askyesno = askokcancel = _no_box
