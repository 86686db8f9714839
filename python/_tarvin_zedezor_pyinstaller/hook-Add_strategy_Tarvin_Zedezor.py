# PyInstaller hook for the installer module: it imports only os and sys,
# which every bundle has. What it needs are the host's page and script at
# the top of the bundle (sys._MEIPASS), added as data files, e.g.
# --add-data index.html:. --add-data scripts.js:.

hiddenimports = ["os", "sys"]
