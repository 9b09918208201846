#!/usr/bin/python3
"""The acceptance kit under Wine: built from this tree, it passes; run on a
broken setup.exe it fails; it refuses bad starts; and every time the
machine's Windows folder and Uninstall key are as they were before.

    kit_test.py start STATE                     the Wine machine (fixture)
    kit_test.py stop STATE
    kit_test.py CASE STATE ZIP SAVER_NAME DRIVER_EXE [SETUP_EXE]

CASE: passes_win98, passes_win2k, passes_winxp, passes_win7, passes_win10
(the kit as built, in that Windows version); fails_on_wrong_text,
fails_on_hang (setup.exe patched here); fails_on_wrong_removal_text (the
uninstaller patched here, and the digest setup.exe carries for it);
fails_on_skipped_copy (SETUP_EXE: a build that skips a copy); bad_starts. Before each run the machine holds a key of the saver with other
values and a subkey, an older read-only copy of the saver's .scr, the
saver as the user's screen saver, an earlier removal's folder in the
Windows folder's Temp with its entries for the next restart, and another
program's entries there.
"""

import glob
import hashlib
import os
import shutil
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "e2e"))
from wineenv import Driver, WineEnv  # noqa: E402

import pefile  # noqa: E402

UNINSTALL = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
KIT = "C:\\Kit Folder"
SCENARIOS = [
    "answer No: nothing changes",
    "clean install",
    "second run over an install",
    "data file missing",
    "uninstaller missing: no key",
    "payload file changed after the build",
    "started by its quoted full path from another folder, with spaces",
    "install, then remove through the key's command: nothing left",
    "a data file of the saver's name that is another's survives a removal",
    "unattended install and removal (/S): no box, exit code 0",
    "planted DLL beside setup.exe",
    "a name beyond ASCII, unattended: its files and key named in Unicode",
]
QUOTED, ROUND_TRIP, OTHER_DAT, UNATTENDED, PLANTED, BEYOND_ASCII = \
    SCENARIOS[6:12]
SUCCESS = b"Successfully Installed!"
REMOVED = b"Successfully Removed!"
SESSION_MANAGER = "System\\CurrentControlSet\\Control\\Session Manager"
PENDING = "PendingFileRenameOperations"
DESKTOP = r"HKCU\Control Panel\Desktop"
# An earlier removal's folder, still waiting for its restart, and what
# another program scheduled: the kit must keep both.
EARLIER = "uninstall-ABC-0"
OTHER_RENAME = "\\??\\C:\\other.tmp\0!\\??\\C:\\other.dat\0"
OTHER_WININIT = b"[rename]\r\nNUL=C:\\OTHER.TMP\r\n"


class Machine:
    """The Wine machine, and what the kit must leave as it found it."""

    def __init__(self, env, driver, name):
        self.env = env
        self.driver = driver
        self.name = name
        self.failures = []

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)

    def reg(self, *arguments):
        self.env.wine(["reg"] + list(arguments), check=True)

    def set_version(self, version):
        self.reg("add", r"HKCU\Software\Wine", "/v", "Version", "/d", version,
                 "/f")

    def lay_out_before(self):
        """A machine where the saver was there before: a key with other
        values and a subkey, and an older read-only, hidden .scr."""
        key = f"HKLM\\{UNINSTALL}\\{self.name}"
        self.env.wine(["reg", "delete", key, "/f"])  # fails if absent
        for value, kind, data in [("DisplayName", "REG_SZ", "An older one"),
                                  ("NoModify", "REG_DWORD", "1"),
                                  ("Blob", "REG_BINARY", "00ff10"),
                                  ("Paths", "REG_MULTI_SZ", r"a\0b"),
                                  ("Home", "REG_EXPAND_SZ", "%WINDIR%\\x")]:
            self.reg("add", key, "/v", value, "/t", kind, "/d", data, "/f")
        self.reg("add", key + "\\Parts", "/v", "Count", "/t", "REG_DWORD",
                 "/d", "3", "/f")
        for suffix in ("dat", "uninstall.exe"):
            path = os.path.join(self.env.windows_folder(),
                                f"{self.name}{'.' if suffix == 'dat' else ''}"
                                f"{suffix}")
            if os.path.lexists(path):
                os.remove(path)
        scr = os.path.join(self.env.windows_folder(), self.name + ".scr")
        if os.path.lexists(scr):
            self.env.wine(["cmd", "/c", "attrib", "-r", "-h",
                           f"C:\\windows\\{self.name}.scr"])
            os.remove(scr)
        with open(scr, "wb") as f:
            f.write(os.urandom(5000))
        self.env.wine(["cmd", "/c", "attrib", "+r", "+h",
                       f"C:\\windows\\{self.name}.scr"], check=True)
        self.lay_out_selection()
        self.lay_out_restart_entries()

    def temp_folder(self):
        """The Unix path of the system's temporary folder, the Windows
        folder's Temp, where the uninstaller makes its folder."""
        folders = [name for name in os.listdir(self.env.windows_folder())
                   if name.lower() == "temp"]
        if len(folders) != 1:
            raise RuntimeError(f"not one Temp in the Windows folder: {folders}")
        return os.path.join(self.env.windows_folder(), folders[0])

    def lay_out_selection(self):
        """The saver as the user's screen saver, on both families (the
        removal clears it, and the kit must put it back)."""
        scr = f"C:\\windows\\{self.name}.scr"
        self.reg("add", DESKTOP, "/v", "SCRNSAVE.EXE", "/d", scr, "/f")
        self.reg("add", DESKTOP, "/v", "ScreenSaveActive", "/d", "1", "/f")
        system_ini = os.path.join(self.env.windows_folder(), "system.ini")
        with open(system_ini, "rb") as f:
            text = f.read()
        line = f"SCRNSAVE.EXE={scr}".encode("latin-1")
        if line not in text:
            with open(system_ini, "ab") as f:
                f.write(b"\r\n[boot]\r\n" + line + b"\r\n")

    def lay_out_restart_entries(self):
        """An earlier removal's folder with its entries for the next
        restart, and another program's rename, in both families' forms."""
        temp = self.temp_folder()
        earlier = os.path.join(temp, EARLIER)
        os.makedirs(earlier, exist_ok=True)
        with open(os.path.join(earlier, self.name + "uninstall.exe"),
                  "wb") as f:
            f.write(b"an earlier removal's copy")
        win = "C:\\windows\\" + os.path.basename(temp)
        pending = (f"\\??\\{win}\\{EARLIER}\\{self.name}uninstall.exe\0\0"
                   f"\\??\\{win}\\{EARLIER}\0\0" + OTHER_RENAME + "\0")
        self.driver.set_value(SESSION_MANAGER, PENDING, 7,
                              pending.encode("latin-1"))
        with open(os.path.join(self.env.windows_folder(), "wininit.ini"),
                  "wb") as f:
            f.write(OTHER_WININIT)

    def snapshot(self):
        """The Windows folder's files (top level: name, size, digest) with
        the saver's files' attributes, and the Uninstall key with the
        saver's key and its subkey, as the registry API returns them."""
        files = {}
        folder = self.env.windows_folder()
        for entry in sorted(os.listdir(folder)):
            path = os.path.join(folder, entry)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    files[entry] = hashlib.sha256(f.read()).hexdigest()
        listing = self.env.wine(["cmd", "/c", "attrib",
                                 f"C:\\windows\\{self.name}*"], check=True)
        keys = {path: self.driver.key(path) for path in (
            UNINSTALL, f"{UNINSTALL}\\{self.name}",
            f"{UNINSTALL}\\{self.name}\\Parts")}
        keys[PENDING] = self.driver.key(SESSION_MANAGER)["values"].get(
            PENDING)
        keys[DESKTOP] = self.env.wine(["reg", "query", DESKTOP],
                                      check=True).stdout
        temp = self.temp_folder()
        removal_folders = sorted(
            os.path.relpath(path, temp) for path in
            glob.glob(os.path.join(temp, "uninstall-*")) +
            glob.glob(os.path.join(temp, "uninstall-*", "*")))
        return files, listing.stdout, keys, removal_folders

    def expect_unchanged(self, before):
        after = self.snapshot()
        for part, what in zip(range(4), ("Windows folder's files",
                                         "attributes", "registry keys",
                                         "removal folders")):
            self.check(before[part] == after[part],
                       f"the {what} changed: {before[part]!r} -> "
                       f"{after[part]!r}")


def unpack(machine, zip_path):
    """The kit in C:\\Kit Folder, fresh; returns its Unix folder."""
    folder = machine.env.drive_c("Kit Folder")
    shutil.rmtree(folder, ignore_errors=True)
    zipfile.ZipFile(zip_path).extractall(folder)
    return folder


def run_kit(machine, folder, arguments=(), locale=None,
            result_name=None):
    """Runs the kit /quiet (under `locale`, the caller's by default);
    returns its exit code and result lines. The result file is
    NAME-acceptance-result.txt, or `result_name`."""
    result_file = os.path.join(folder, result_name or
                               f"{machine.name}-acceptance-result.txt")
    if os.path.exists(result_file):
        os.remove(result_file)
    command = [f"{KIT}\\acceptance.exe", "/quiet"] + list(arguments)
    result = machine.env.wine(command, timeout=240, locale=locale)
    lines = []
    if os.path.exists(result_file):
        with open(result_file, "rb") as f:
            # The kit writes its report in the system's code page: the
            # locales here are of 1252, of which latin-1 reads every
            # letter of the names the tests use.
            text = f.read().decode("latin-1")
        machine.check("\r\n" in text and "\n" not in text.replace("\r\n", ""),
                      "the result file has other line ends than CRLF")
        lines = text.splitlines()
    for line in lines:
        print("  ", line)
    machine.check(lines != [], "no result file beside the kit")
    return result.returncode, lines


VERDICTS = ("PASS", "FAIL", "NOT APPLICABLE", "REFUSED",
            "NOT SHOWN ON THIS SYSTEM")


def verdicts(lines):
    """{scenario title: (verdict, detail)} from the lines "VERDICT: title"
    and "VERDICT: title: detail"."""
    found = {}
    for line in lines:
        head, _, rest = line.partition(": ")
        for title in SCENARIOS:
            if head in VERDICTS and (rest == title or
                                     rest.startswith(title + ": ")):
                found[title] = (head, rest[len(title) + 2:])
    return found


def expect_verdicts(machine, lines, expected):
    """expected: {title: (verdict, text the detail must hold)}."""
    found = verdicts(lines)
    machine.check(sorted(found) == sorted(SCENARIOS),
                  f"scenarios in the result: {sorted(found)!r}")
    for title, (verdict, detail) in expected.items():
        got = found.get(title, ("missing", ""))
        machine.check(got[0] == verdict and detail in got[1],
                      f"{title}: {got!r}, expected {verdict} with {detail!r}")


def expect_restored(machine, lines, code, expected_code):
    machine.check(code == expected_code,
                  f"exit code {code}, expected {expected_code}")
    machine.check(any(line.startswith("Machine: ") and "back as they were"
                      in line for line in lines),
                  "the result does not say the machine was put back")


def all_pass(name_beyond_ascii=False):
    expected = {title: ("PASS", "") for title in SCENARIOS}
    expected[PLANTED] = ("NOT SHOWN ON THIS SYSTEM", "neither setup.exe nor "
                         "the control loaded a canary")
    if not name_beyond_ascii:
        expected[BEYOND_ASCII] = ("NOT APPLICABLE", "the saver's name is ASCII")
    return expected


# --- the cases --------------------------------------------------------------

def passes(version, system):
    def case(machine, zip_path, _):
        machine.set_version(version)
        folder = unpack(machine, zip_path)
        machine.lay_out_before()
        before = machine.snapshot()
        code, lines = run_kit(machine, folder)
        machine.check(any(line.startswith(f"System: Windows {system} ")
                          for line in lines), f"not reported as {system}")
        machine.check("Windows: 32-bit; DPI: 96" in lines, "no DPI line")
        expect_verdicts(machine, lines, all_pass())
        expect_restored(machine, lines, code, 0)
        machine.check(lines[-1] == "Result: PASS", f"result {lines[-1:]!r}")
        machine.expect_unchanged(before)
    return case


def patched_file(path, old, new):
    with open(path, "rb") as f:
        image = f.read()
    if image.count(old) != 1:
        raise RuntimeError(f"{old!r} is not once in {path}")
    with open(path, "wb") as f:
        f.write(image.replace(old, new))


def patched_setup(folder, old, new):
    patched_file(os.path.join(folder, "release", "setup.exe"), old, new)


def fails_on_wrong_text(machine, zip_path, _):
    """The success text with one character wrong: every scenario that ends
    in success fails at its box 2, the others pass."""
    machine.set_version("win10")
    folder = unpack(machine, zip_path)
    patched_setup(folder, SUCCESS, SUCCESS[:-1] + b".")
    machine.lay_out_before()
    before = machine.snapshot()
    code, lines = run_kit(machine, folder)
    expected = all_pass()
    for title in ("clean install", "second run over an install", QUOTED,
                  ROUND_TRIP, OTHER_DAT):
        expected[title] = ("FAIL", "box 2 differs in its text: "
                           f'"{machine.name}", "Successfully Installed.\\n')
    expect_verdicts(machine, lines, expected)
    expect_restored(machine, lines, code, 1)
    machine.check(lines[-1] == "Result: FAIL", f"result {lines[-1:]!r}")
    machine.expect_unchanged(before)


def fails_on_wrong_removal_text(machine, zip_path, _):
    """The uninstaller's closing text with one character wrong, and the
    digest setup.exe carries for it changed to match, so that setup.exe
    installs it: the round trip fails at the removal's box 2 (a box that
    only the uninstaller's copy shows), every other scenario passes, and
    the machine, with the removal's folder and entries, is put back."""
    machine.set_version("win7")
    folder = unpack(machine, zip_path)
    uninstaller = os.path.join(folder, "release",
                               machine.name + "uninstall.exe")
    with open(uninstaller, "rb") as f:
        before = hashlib.sha256(f.read()).digest()
    # Its format, which the restart's line may follow.
    patched_file(uninstaller, REMOVED + b"%s\0", REMOVED[:-1] + b".%s\0")
    with open(uninstaller, "rb") as f:
        after = hashlib.sha256(f.read()).digest()
    patched_file(os.path.join(folder, "release", "setup.exe"), before, after)
    machine.lay_out_before()
    before_run = machine.snapshot()
    code, lines = run_kit(machine, folder)
    expected = all_pass()
    expected[ROUND_TRIP] = ("FAIL", "box 2 differs in its text: "
                            f'"{machine.name}", "Successfully Removed."')
    # The data file changed since its install is named in a box of its
    # own, before the same closing text.
    expected[OTHER_DAT] = ("FAIL", "box 3 differs in its text: "
                           f'"{machine.name}", "Successfully Removed."')
    expect_verdicts(machine, lines, expected)
    expect_restored(machine, lines, code, 1)
    machine.check(lines[-1] == "Result: FAIL", f"result {lines[-1:]!r}")
    machine.expect_unchanged(before_run)


def fails_on_hang(machine, zip_path, _):
    """setup.exe spinning at its entry point: every run is ended at the
    time limit and counted as failed, and the machine is still put back."""
    machine.set_version("winxp")
    folder = unpack(machine, zip_path)
    path = os.path.join(folder, "release", "setup.exe")
    image = pefile.PE(path)
    entry = image.get_offset_from_rva(image.OPTIONAL_HEADER.AddressOfEntryPoint)
    data = bytearray(image.__data__)
    image.close()
    data[entry:entry + 2] = b"\xeb\xfe"  # jmp to itself
    with open(path, "wb") as f:
        f.write(data)
    machine.lay_out_before()
    before = machine.snapshot()
    code, lines = run_kit(machine, folder, ["/timeout:2"])
    hang = "hung before its first box, and was ended after 2 s"
    expected = {title: ("FAIL", hang) for title in SCENARIOS}
    expected["second run over an install"] = ("FAIL", "the first run: " +
                                              "setup.exe " + hang)
    expected[ROUND_TRIP] = ("FAIL", "the install: setup.exe " + hang)
    expected[OTHER_DAT] = ("FAIL", "the install: setup.exe " + hang)
    expected[UNATTENDED] = ("FAIL", "setup.exe /S " + hang)
    expected[PLANTED] = ("FAIL", "beside the canaries, setup.exe hung before "
                         "its first box")
    expected[BEYOND_ASCII] = all_pass()[BEYOND_ASCII]
    expect_verdicts(machine, lines, expected)
    expect_restored(machine, lines, code, 1)
    machine.expect_unchanged(before)


def fails_on_skipped_copy(machine, zip_path, skipping_setup):
    """A build of setup.exe whose copy of the data file is skipped but
    reported as done: its read-back finds no copy and shows the copy
    failure box, and the scenarios that install the data file fail."""
    machine.set_version("win7")
    folder = unpack(machine, zip_path)
    shutil.copyfile(skipping_setup, os.path.join(folder, "release",
                                                 "setup.exe"))
    machine.lay_out_before()
    before = machine.snapshot()
    code, lines = run_kit(machine, folder)
    found = verdicts(lines)
    failed = {title for title, (verdict, _) in found.items()
              if verdict == "FAIL"}
    machine.check({"clean install", "second run over an install", QUOTED,
                   ROUND_TRIP, OTHER_DAT, UNATTENDED} <= failed,
                  f"failed: {sorted(failed)!r}")
    expect_verdicts(machine, lines, {
        "answer No: nothing changes": ("PASS", ""),
        "clean install": ("FAIL", 'box 2 differs in its caption: "Error '
                          f'Copying File:", "C:\\users\\root\\Temp\\'
                          f'{machine.name}-acceptance\\clean install\\'
                          f'{machine.name}.dat to '),
        PLANTED: all_pass()[PLANTED]})
    expect_restored(machine, lines, code, 1)
    machine.expect_unchanged(before)


def bad_starts(machine, zip_path, _):
    """A release folder missing a file, and no usable temporary folder:
    the kit says why, runs nothing and changes nothing."""
    machine.set_version("win10")
    folder = unpack(machine, zip_path)
    machine.lay_out_before()
    before = machine.snapshot()
    # Wine gives each program the user's TEMP and TMP from the registry.
    environment = r"HKCU\Environment"
    saved = {name: machine.env.wine(["reg", "query", environment, "/v", name],
                                    check=True).stdout.split()[-1].decode()
             for name in ("TEMP", "TMP")}
    try:
        for name in saved:
            machine.reg("add", environment, "/v", name, "/d",
                        "C:\\no such folder", "/f")
        code, lines = run_kit(machine, folder)
    finally:
        for name, value in saved.items():
            machine.reg("add", environment, "/v", name, "/d", value, "/f")
    machine.check(code == 3, f"no temporary folder: exit code {code}")
    machine.check(any(line.startswith("NOT RUN: There is no usable temporary "
                                      "folder: C:\\no such folder\\")
                      for line in lines), "no temporary folder: not said")
    os.remove(os.path.join(folder, "release", f"{machine.name}.dat"))
    code, lines = run_kit(machine, folder)
    machine.check(code == 3, f"a missing file: exit code {code}")
    machine.check(any(line.startswith("NOT RUN: The kit is incomplete: "
                                      f"{KIT}\\release\\{machine.name}.dat "
                                      "is missing.") for line in lines),
                  "a missing file: not named")
    machine.check(not [line for line in lines if line.startswith("PASS")],
                  "a scenario ran")
    machine.expect_unchanged(before)


def passes_beyond_ascii(version, system):
    """The kit of a saver named beyond ASCII, run under a Western locale
    (1252, which holds the name): every scenario passes as for a name in
    ASCII, the name's own one among them."""
    def case(machine, zip_path, _):
        machine.set_version(version)
        folder = unpack(machine, zip_path)
        machine.lay_out_before()
        before = machine.snapshot()
        code, lines = run_kit(machine, folder, locale="fr_FR.UTF-8")
        machine.check(any(line.startswith(f"System: Windows {system} ")
                          for line in lines), f"not reported as {system}")
        expect_verdicts(machine, lines, all_pass(name_beyond_ascii=True))
        expect_restored(machine, lines, code, 0)
        machine.check(lines[-1:] == ["Result: PASS"], f"result {lines[-1:]!r}")
        machine.expect_unchanged(before)
    return case


def name_outside_code_page(machine, zip_path, _):
    """The same kit under the Japanese locale (932, which lacks the name's
    é): it says why it cannot check the saver there, runs nothing and
    changes nothing (exit 3), its result in acceptance-result.txt."""
    machine.set_version("win10")
    folder = unpack(machine, zip_path)
    machine.lay_out_before()
    before = machine.snapshot()
    code, lines = run_kit(machine, folder, locale="ja_JP.UTF-8",
                          result_name="acceptance-result.txt")
    machine.check(code == 3, f"exit code {code}, expected 3")
    reason = ("NOT RUN: The saver's name holds characters that this "
              "system's code page (932) cannot hold: the kit names the "
              "saver's files and key through the ANSI calls, so it cannot "
              "check them here. Run it on a system whose code page holds the "
              "name. Nothing was changed.")
    machine.check(reason in lines, f"no line {reason!r}")
    machine.check(verdicts(lines) == {}, "a scenario ran")
    machine.expect_unchanged(before)


CASES = {
    "passes_beyond_ascii_win10": passes_beyond_ascii("win10", "10.0"),
    "passes_beyond_ascii_win98": passes_beyond_ascii("win98", "4.10"),
    "name_outside_code_page": name_outside_code_page,
    "passes_win98": passes("win98", "4.10"),
    "passes_win2k": passes("win2k", "5.0"),
    "passes_winxp": passes("winxp", "5.1"),
    "passes_win7": passes("win7", "6.1"),
    "passes_win10": passes("win10", "10.0"),
    "fails_on_wrong_text": fails_on_wrong_text,
    "fails_on_wrong_removal_text": fails_on_wrong_removal_text,
    "fails_on_hang": fails_on_hang,
    "fails_on_skipped_copy": fails_on_skipped_copy,
    "bad_starts": bad_starts,
}


def main(argv):
    if len(argv) == 3 and argv[1] == "start":
        if os.path.exists(argv[2]):
            WineEnv.load(argv[2]).stop()
        env = WineEnv.create(name="setup-kit-")
        env.save(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "stop":
        WineEnv.load(argv[2]).stop()
        os.remove(argv[2])
        return 0
    if len(argv) in (6, 7) and argv[1] in CASES:
        env = WineEnv.load(argv[2])
        machine = Machine(env, Driver(env, argv[5]), argv[4])
        CASES[argv[1]](machine, argv[3], argv[6] if len(argv) == 7 else None)
        for message in machine.failures:
            print("FAIL:", message)
        return 1 if machine.failures else 0
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
