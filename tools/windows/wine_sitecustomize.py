"""Installed as sitecustomize into the Windows CPython that the Windows lane
runs the suite with under Wine: stand-ins for what Wine 8 lacks of Windows,
so that the lane tests the modules, not Wine. Never part of the product.

- _wmi (which platform.platform() and friends ask) calls propsys's
  VariantToString, which Wine has not implemented: the process dies. Without
  _wmi, platform falls back to the version Windows reports.
- shutil.copy2 calls kernel32's CopyFile2, which Wine lacks; without it
  shutil copies the bytes and the metadata itself, as on older Windows.
- msvcrt.locking of a byte another process has locked fails under Wine
  with errno 0; Windows says EACCES (LK_NBLCK), which is what callers check.
- CreateProcess now and then fails under Wine with ERROR_INTERNAL_ERROR
  (1359) when many processes start and end at once; no process is made, so
  trying again a few times is what makes it Windows' reliable call again."""

import errno
import sys
import time

import _winapi
import msvcrt

sys.modules.setdefault("_wmi", None)

if hasattr(_winapi, "CopyFile2"):
    del _winapi.CopyFile2

_locking = msvcrt.locking


def _locking_as_windows_reports_it(fd, mode, nbytes):
    try:
        return _locking(fd, mode, nbytes)
    except OSError as error:
        if error.errno == 0 and mode == msvcrt.LK_NBLCK:
            raise OSError(errno.EACCES, "Permission denied") from None
        raise


msvcrt.locking = _locking_as_windows_reports_it

_ERROR_INTERNAL_ERROR = 1359
_create_process = _winapi.CreateProcess


def _create_process_past_wine_hiccups(*args):
    for pause in (0.05, 0.2, 0.5, 1.0):
        try:
            return _create_process(*args)
        except OSError as error:
            if getattr(error, "winerror", None) != _ERROR_INTERNAL_ERROR:
                raise
            time.sleep(pause)
    return _create_process(*args)


_winapi.CreateProcess = _create_process_past_wine_hiccups
