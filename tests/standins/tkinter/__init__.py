"""A stand-in for tkinter where the interpreter has none (the embeddable
Windows CPython the Windows lane tests under): enough for the strategy
module and Pillow's ImageTk to import it. Nothing here opens a window; the
tests that show one replace these with recording stand-ins of their own."""


TkVersion = TclVersion = 8.6


class TclError(Exception):
    pass


class Tk:
    def __init__(self, *args, **kwargs):
        raise TclError("no display: this interpreter has no tkinter (a test stand-in)")


class PhotoImage:
    def __init__(self, *args, **kwargs):
        raise TclError("no display: this interpreter has no tkinter (a test stand-in)")


BitmapImage = PhotoImage
