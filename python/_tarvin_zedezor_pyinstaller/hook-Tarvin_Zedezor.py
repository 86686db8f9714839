# PyInstaller hook for the strategy module. An extension module's imports
# are invisible to PyInstaller's analysis, so everything the module imports
# when it loads is listed here; a bundle missing any of them fails at the
# module's import with "init Tarvin_Zedezor" in the traceback.

hiddenimports = [
    # the host's own modules (a real host bundles its own; ours come from sandbox/host)
    "Rondavo",
    "Oddslate",
    "Glimmerplot",
    # the standard library
    "time",
    "datetime",
    "os",
    "json",
    "re",
    "math",
    "random",
    "decimal",
    "collections",
    "threading",
    "tkinter",
    "tkinter.messagebox",
    # the packages imported at load although no function calls them
    "imageio.v3",
    "pyautogui",
    "pynput.mouse",
    "PIL.Image",
    "PIL.ImageTk",
    "numpy",
]
