#!/usr/bin/python3
"""setup.exe installs the default saver from a folder whose name the
system's ANSI code page cannot hold, C:\\Users\\Юлия\\Downloads\\Quillaby-setup\\,
with the machine's locale Western (LANG=en_US.UTF-8: code page 1252), where
its ANSI command line shows the user's name as question marks: unattended
(setup.exe /S) and as a user runs it, its boxes answered; each install is
removed again by the uninstaller, started by the entry's command. Wine's
relay trace shows the way it takes: the program's folder set through
SetCurrentDirectoryW, and the files copied by their bare names. With the
Cyrillic locale (ru_RU.UTF-8: code page 1251), which holds the name, the
same run copies from the folder as the command line names it, and makes
no call of the fallback.

Wine takes its ANSI code page from LANG at each process's start: the
fixture's running wineserver and prefix serve every locale here.

    folder_beyond_code_page.py STATE SETUP_EXE DRIVER_EXE

Run in the end-to-end fixture's Wine machine; exit 0 when every check
holds, 1 with the failed checks named."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from wineenv import Driver, WineEnv, WineError  # noqa: E402

VERSION = "win10"
USER = "\u042e\u043b\u0438\u044f"  # Юлия
FOLDER = f"C:\\Users\\{USER}\\Downloads\\Quillaby-setup"
PROGRAM = FOLDER + "\\setup.exe"


def lay_out(c):
    """setup.exe and the saver's files in the folder; its Unix path."""
    unix = c.env.drive_c("users", USER, "Downloads", "Quillaby-setup")
    os.makedirs(unix, exist_ok=True)
    shutil.copyfile(c.setup_exe, os.path.join(unix, "setup.exe"))
    payload = e2e.payload_contents(c.setup_exe)
    for suffix in e2e.SUFFIXES:
        with open(os.path.join(unix, e2e.Q + suffix), "wb") as f:
            f.write(payload[suffix])
    return unix


def setup_calls(trace):
    """setup.exe's own calls of the folder and the copy in a relay trace:
    those made from its code (return addresses in its image)."""
    return [line for line in trace.splitlines()
            if " ret=004" in line and "Call KERNEL32." in line and
            any(f"KERNEL32.{name}(" in line for name in
                ("SetCurrentDirectoryW", "GetModuleFileNameW", "CopyFileA"))]


def unattended(c, lang, falls_back):
    """setup.exe /S under the locale: exit 0, the files and the entry; the
    relay trace tells which folder the copies came from."""
    os.environ["LANG"] = lang
    c.reset(e2e.Q)
    unix = lay_out(c)
    result = c.env.wine([PROGRAM, "/S"], timeout=90, debug="+relay")
    trace = result.stderr.decode("utf-8", errors="replace")
    c.check(result.returncode == 0,
            f"{lang}: setup.exe /S exited {result.returncode}")
    c.expect_files(unix, e2e.Q, copied=e2e.SUFFIXES)
    c.expect_key(e2e.Q)
    calls = setup_calls(trace)
    for line in calls:
        print("  ", line)
    fallback = [line for line in calls if "SetCurrentDirectoryW" in line]
    copies = [line for line in calls if "CopyFileA" in line]
    c.check(len(copies) == 3, f"{lang}: {len(copies)} copies, expected 3")
    if falls_back:
        c.check(len(fallback) == 1 and "Quillaby-setup" in fallback[0],
                f"{lang}: the program's folder was not set through "
                f"SetCurrentDirectoryW: {fallback}")
        c.check(all('"Quillaby' in line for line in copies),
                f"{lang}: the files were not taken by their bare names")
    else:
        c.check(fallback == [] and not any("GetModuleFileNameW" in line
                                           for line in calls),
                f"{lang}: the fallback ran where the code page holds the "
                "folder")
        c.check(all("Quillaby-setup" in line for line in copies),
                f"{lang}: the copies did not come from the folder as the "
                "command line names it")


def removal(c):
    """The removal by the entry's command, where the install wrote one."""
    key = c.driver.key(f"{e2e.UNINSTALL}\\{e2e.Q}")
    if "UninstallString" not in key.get("values", {}):
        c.check(False, "no entry to remove the saver by")
        return
    boxes = e2e.remove(c, e2e.Q, VERSION)
    c.expect_boxes(boxes, [e2e.removal_question(e2e.Q), e2e.removed(e2e.Q)])
    e2e.expect_removed(c, e2e.Q)


def interactive(c):
    """As a user starts it, its boxes answered: started by cmd from the
    folder's path in the environment (the driver's command line is ANSI and
    could not name the folder under this locale), so that setup.exe gets
    the path in UTF-16 as Explorer would hand it over."""
    os.environ["LANG"] = "en_US.UTF-8"
    os.environ["QUILLABY_SETUP"] = PROGRAM
    c.reset(e2e.Q)
    unix = lay_out(c)
    boxes = c.run("C:\\", "cmd /c %QUILLABY_SETUP%", VERSION)
    c.expect_boxes(boxes, [e2e.confirmation(e2e.Q), e2e.success(e2e.Q)])
    c.expect_files(unix, e2e.Q, copied=e2e.SUFFIXES)
    c.expect_key(e2e.Q)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 64
    state, setup_exe, driver_exe = argv[1:]
    env = WineEnv.load(state)
    c = e2e.Case(env, Driver(env, driver_exe), setup_exe,
                 "folder_beyond_code_page")
    os.makedirs(c.folder, exist_ok=True)  # for the driver's case files
    saved = os.environ.get("LANG")
    try:
        unattended(c, "en_US.UTF-8", falls_back=True)
        removal(c)
        interactive(c)
        removal(c)
        unattended(c, "ru_RU.UTF-8", falls_back=False)
        removal(c)
    except WineError as error:
        c.failures.append(f"case folder_beyond_code_page: {error}")
    finally:
        if saved is None:
            os.environ.pop("LANG", None)
        else:
            os.environ["LANG"] = saved
    for message in c.failures:
        print("FAIL:", message)
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
