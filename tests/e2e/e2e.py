#!/usr/bin/python3
"""End-to-end cases of the real setup.exe under Wine.

    e2e.py start STATE            make the prefix and display (CTest fixture)
    e2e.py stop STATE             end them
    e2e.py case STATE NAME SETUP_EXE DRIVER_EXE MANIFESTED_DRIVER_EXE
    e2e.py list                   the names of the cases
    e2e.py zip STATE ZIP SAVER_NAME DRIVER_EXE [ALTERATION]
                                  the built distributable, unpacked (with a
                                  file altered after the build: scr_byte or
                                  dat_cut) and run

Each case lays out setup.exe and the saver's files in a folder of its own
(their content is the build's staged payload, the files whose SHA-256
setup.exe carries, whatever name a case gives them), chooses the Windows version Wine reports to setup.exe, runs it through
the driver, and checks the boxes in order, the copied files and the
Uninstall key. Before it runs, a case removes what an earlier case may have
left: the saver's files in the Windows folder and its Uninstall key.
"""

import hashlib
import os
import re
import shutil
import struct
import sys
import time
import zipfile

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wineenv import Driver, WineEnv, WineError  # noqa: E402
import removal_own  # noqa: E402

WINDOWS = "C:\\windows"  # what Wine's GetWindowsDirectoryA reports
UNINSTALL = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
SUFFIXES = (".scr", ".dat", "uninstall.exe")
YES_NO = ["yes", "no"]
OK = ["ok"]
ICON, NO_ICON = True, False


# --- the boxes the program shows: caption, text, buttons, whether an icon --

def confirmation(name):
    return (f"{name} Setup", f"Do you want to install {name}?", YES_NO,
            NO_ICON)


def success(name):
    return (name, "Successfully Installed!\nTo Activate this screen saver "
            "simply select it in display properties.", OK, ICON)


def failure(name):
    return (name, "There were errors in this installation.  Your screen "
            "saver may not work properly.", OK, ICON)


def copy_error(source, destination):
    return ("Error Copying File:", f"{source} to {destination}", OK, ICON)


def no_uninstall(name):
    return (name, "This screen saver will not have an uninstall.", OK, ICON)


def registry_error(text):
    return ("Fatal Error", text, OK, NO_ICON)


def removal_question(name):
    return (f"{name} Uninstall", f"Do you want to remove {name}?", YES_NO,
            NO_ICON)


def removed(name):
    return (name, "Successfully Removed!", OK, ICON)


def removed_after_restart(name):
    return (name, "Successfully Removed!\nRestart Windows to complete the "
            "removal.", OK, ICON)


def file_changed(path):
    """The box of a file on record that changed since its install."""
    return ("File Left in Place, Changed Since It Was Installed:", path, OK,
            ICON)


def not_installed(name):
    return (name, f"{name} is not installed.", OK, ICON)


WIN32S = ("Error", "This program is not designed to be run under WIN32s.", OK,
          ICON)


# --- one case ----------------------------------------------------------------

class Case:
    def __init__(self, env, driver, setup_exe, name, manifested_driver=None):
        self.env = env
        self.driver = driver
        self.manifested_driver = manifested_driver
        self.setup_exe = setup_exe
        self.folder = env.drive_c("cases", name)
        self.windows_name = "C:\\cases\\" + name
        self.name = name
        self.failures = []
        # Set by a case that could not run here (it says why): the case then
        # exits with SKIPPED, which ctest reports as skipped, never passed.
        self.skipped = False

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)

    def reset(self, saver):
        for suffix in SUFFIXES:
            path = os.path.join(self.env.windows_folder(), saver + suffix)
            if os.path.lexists(path):
                os.remove(path)
        self.driver.delete_key(f"{UNINSTALL}\\{saver}")
        self.check(not self.driver.key(f"{UNINSTALL}\\{saver}")["exists"],
                   f"the key of {saver} is left from before")

    def lay_out(self, subfolder, saver, present=SUFFIXES, stamp=False):
        """setup.exe and the saver's files (the build's payload) in a folder of
        the case; returns the Unix folder and its Windows path."""
        unix = os.path.join(self.folder, subfolder)
        windows = self.windows_name + ("\\" + subfolder if subfolder else "")
        os.makedirs(unix, exist_ok=True)
        if stamp:
            # Same program, another saver: string 1 stamped into a copy.
            stamp_setup(self.setup_exe, os.path.join(unix, "setup.exe"), saver)
        else:
            shutil.copyfile(self.setup_exe, os.path.join(unix, "setup.exe"))
        payload = payload_contents(self.setup_exe)
        for suffix in SUFFIXES:
            path = os.path.join(unix, saver + suffix)
            if suffix in present:
                with open(path, "wb") as f:
                    f.write(payload[suffix])
            elif os.path.exists(path):
                os.remove(path)
        return unix, windows

    def run(self, cwd, cmdline, version, answers=(), locks=(), debug=None,
            program="setup.exe", holds=(), exits=(0,), locale=None,
            ui_locale=None):
        """Runs setup.exe through the driver; returns its boxes. With
        `debug` (a WINEDEBUG setting), Wine's trace lines of setup.exe's own
        process are kept in self.trace; with `locale` (such as
        "fr_FR.UTF-8"), the driver and setup.exe run under that locale, and
        with `ui_locale` too, with that locale's interface language."""
        case_file = os.path.join(self.folder, "case.txt")
        Driver.case_file(case_file, cwd, cmdline, version, answers, locks,
                         program=program, holds=holds)
        events, trace = self.driver.run_traced(case_file, debug, locale,
                                               ui_locale)
        self.events = events
        starts = [e["pid"] for e in events if e["event"] == "start"]
        # With +pid each line begins with the process id in hex.
        prefix = f"{starts[0]:04x}:" if starts else None
        self.trace = [line for line in trace.splitlines()
                      if prefix and line.startswith(prefix)]
        for event in events:
            print("  ", event)
            if event["event"] == "timeout":
                self.check(False, f"case {self.name}: the driver gave up "
                           f"after {event['seconds']} s waiting for "
                           f"{event['waiting_for']} ({event['boxes']} boxes "
                           "seen) and ended setup.exe")
            elif event["event"] == "error":
                self.check(False, f"case {self.name}: the driver: "
                           f"{event['what']} (error {event['error']})")
        codes = [e["code"] for e in events if e["event"] == "exit"]
        self.check(codes == list(exits),
                   f"exit code {codes}, expected {list(exits)}")
        return [(e["caption"], e["text"], e["buttons"], e["icon"])
                for e in events if e["event"] == "box"]

    def expect_boxes(self, boxes, expected):
        self.check(len(boxes) == len(expected),
                   f"{len(boxes)} boxes, expected {len(expected)}")
        for i, (got, want) in enumerate(zip(boxes, expected)):
            self.check(list(got) == list(want),
                       f"box {i + 1}: {got!r}, expected {want!r}")

    def expect_files(self, source_folder, saver, copied, kept=None):
        """Each file is a byte copy of its source, or absent, or (kept)
        still holds the bytes it had before."""
        kept = kept or {}
        for suffix in SUFFIXES:
            target = os.path.join(self.env.windows_folder(), saver + suffix)
            source = os.path.join(source_folder, saver + suffix)
            if suffix in kept:
                self.check(read(target) == kept[suffix],
                           f"{saver + suffix} was changed in the Windows "
                           "folder")
            elif suffix in copied:
                self.check(os.path.isfile(target) and
                           read(target) == read(source),
                           f"{saver + suffix} is not a copy of its source")
            else:
                self.check(not os.path.lexists(target),
                           f"{saver + suffix} is in the Windows folder")

    def expect_key(self, saver, registered=True, payload=None,
                   recorded=SUFFIXES):
        """The saver's key as setup.exe writes it, or none; `payload`
        ({suffix: bytes}, the build's staged files by default) gives the
        size the entry states, and the install record holds the SHA-256 of
        each file of `recorded` as it lies in the Windows folder, read back
        here from the registry."""
        key = self.driver.key(f"{UNINSTALL}\\{saver}")
        if not registered:
            self.check(not key["exists"], f"the key {saver} exists")
            return
        if not key["exists"]:
            self.check(False, f"the key {saver} is missing")
            return
        path = f"{WINDOWS}\\{saver}uninstall.exe"
        command = f'"{path}"' if " " in path else path
        payload = payload or payload_contents(self.setup_exe)
        kib = (sum(len(data) for data in payload.values()) + 1023) // 1024

        def text(value):
            return (1, value.encode("latin-1") + b"\0")

        def number(value):
            return (4, value.to_bytes(4, "little"))
        # The entry's two values, then its description; the build's
        # publisher is blank by default, and then no Publisher is written.
        expected = {
            "DisplayName": text(saver),
            "UninstallString": text(command),
            "QuietUninstallString": text(command + " /S"),
            "DisplayIcon": text(path),
            "DisplayVersion": text("1.0.0.5"),
            "EstimatedSize": number(kib),
            "NoModify": number(1),
            "NoRepair": number(1),
        }
        for suffix in recorded:
            installed = os.path.join(self.env.windows_folder(), saver + suffix)
            digest = hashlib.sha256(read(installed)).digest() \
                if os.path.isfile(installed) else b"(no file)"
            expected[saver + suffix] = (3, digest)
        self.check(key["values"] == expected,
                   f"values {key['values']!r}, expected {expected!r}")
        self.check(key["class"] == "String", f"class {key['class']!r}")
        self.check(key["subkeys"] == [], f"subkeys {key['subkeys']!r}")


def read(path):
    with open(path, "rb") as f:
        return f.read()


RT_STRING, ENGLISH_US = 6, 1033


def stamp_setup(source, target, name):
    """A copy of setup.exe whose string 1 is `name`, the rest as built. The
    new string block goes into the free room at the end of the section that
    holds the resources, and the resource entry points there. Not through
    Windows' resource updater: it rewrites that section as resources alone,
    and so drops the import tables that setup.exe keeps there too."""
    image = pefile.PE(source)
    entry = next(language.data.struct
                 for kind in image.DIRECTORY_ENTRY_RESOURCE.entries
                 if kind.id == RT_STRING
                 for string in kind.directory.entries if string.id == 1
                 for language in string.directory.entries
                 if language.id == ENGLISH_US)
    block = image.get_data(entry.OffsetToData, entry.Size)
    strings, offset = [], 0
    for _ in range(16):  # a block holds 16 counted UTF-16 strings
        (length,) = struct.unpack_from("<H", block, offset)
        strings.append(block[offset + 2:offset + 2 + 2 * length])
        offset += 2 + 2 * length
    strings[1] = name.encode("utf-16-le")
    stamped = b"".join(struct.pack("<H", len(text) // 2) + text
                       for text in strings)
    section = image.get_section_by_rva(entry.OffsetToData)
    at = (section.VirtualAddress + section.Misc_VirtualSize + 3) & ~3
    end = at + len(stamped)
    if end > section.VirtualAddress + section.SizeOfRawData:
        raise WineError(f"no room for string 1 {name!r} in {source}")
    section.Misc_VirtualSize = end - section.VirtualAddress
    image.set_bytes_at_rva(at, stamped)
    entry.OffsetToData, entry.Size = at, len(stamped)
    image.OPTIONAL_HEADER.CheckSum = image.generate_checksum()
    image.write(target)


def payload_contents(setup_exe):
    """{suffix: bytes} of the payload whose digests setup.exe carries: the
    build's staged copies, in the payload folder beside setup.exe."""
    folder = os.path.join(os.path.dirname(setup_exe), "payload")
    contents = {}
    for name in os.listdir(folder):
        for suffix in SUFFIXES:
            if name.endswith(suffix):
                contents[suffix] = read(os.path.join(folder, name))
    if sorted(contents) != sorted(SUFFIXES):
        raise WineError(f"{folder} does not hold the three payload files")
    return contents


# --- the cases ----------------------------------------------------------------

Q = "Quillaby"


def full_install(version):
    def case(c):
        c.reset(Q)
        unix, win = c.lay_out("", Q)
        boxes = c.run(win, f"{win}\\setup.exe", version)
        c.expect_boxes(boxes, [confirmation(Q), success(Q)])
        c.expect_files(unix, Q, copied=SUFFIXES)
        c.expect_key(Q)
    return case


def win32s_refused(c):
    c.reset(Q)
    unix, win = c.lay_out("", Q)
    boxes = c.run(win, f"{win}\\setup.exe", "win31")
    c.expect_boxes(boxes, [WIN32S])
    c.expect_files(unix, Q, copied=())
    c.expect_key(Q, registered=False)


def answer_no(c):
    c.reset(Q)
    unix, win = c.lay_out("", Q)
    boxes = c.run(win, f"{win}\\setup.exe", "winxp", answers=["no"])
    c.expect_boxes(boxes, [confirmation(Q)])
    c.expect_files(unix, Q, copied=())
    c.expect_key(Q, registered=False)


def missing(absent):
    """Some of the three files are not in the source folder."""
    def case(c):
        c.reset(Q)
        present = [s for s in SUFFIXES if s not in absent]
        unix, win = c.lay_out("", Q, present=present)
        boxes = c.run(win, f"{win}\\setup.exe", "win95")
        expected = [confirmation(Q)]
        for suffix in SUFFIXES:
            if suffix in absent:
                expected.append(copy_error(f"{win}\\{Q}{suffix}",
                                           f"{WINDOWS}\\{Q}{suffix}"))
        if "uninstall.exe" in absent:
            expected.append(no_uninstall(Q))
        expected.append(failure(Q))
        c.expect_boxes(boxes, expected)
        c.expect_files(unix, Q, copied=present)
        c.expect_key(Q, registered="uninstall.exe" not in absent,
                     recorded=present)
    return case


def locked_destination(c):
    """The installed data file is held open without sharing by another
    program: that copy fails, the old file stays as it was, the rest goes
    on. (Wine run as root overwrites a read-only file, so read-only is not
    how this is made to fail.)"""
    c.reset(Q)
    unix, win = c.lay_out("", Q)
    old = os.urandom(3000)
    with open(os.path.join(c.env.windows_folder(), Q + ".dat"), "wb") as f:
        f.write(old)
    boxes = c.run(win, f"{win}\\setup.exe", "winxp",
                  locks=[f"{WINDOWS}\\{Q}.dat"])
    c.expect_boxes(boxes, [confirmation(Q),
                           copy_error(f"{win}\\{Q}.dat",
                                      f"{WINDOWS}\\{Q}.dat"),
                           failure(Q)])
    c.expect_files(unix, Q, copied=SUFFIXES, kept={".dat": old})
    c.expect_key(Q, recorded=(".scr", "uninstall.exe"))


def second_run(c):
    """A second run over an installed saver replaces its files silently and
    leaves one key with the values of the second run."""
    c.reset(Q)
    unix, win = c.lay_out("first", Q)
    c.run(f"{win}", f"{win}\\setup.exe", "winxp")
    unix, win = c.lay_out("second disk", Q)
    boxes = c.run(win, f'"{win}\\setup.exe"', "winxp")
    c.expect_boxes(boxes, [confirmation(Q), success(Q)])
    c.expect_files(unix, Q, copied=SUFFIXES)
    c.expect_key(Q)
    uninstall = c.driver.key(UNINSTALL)
    c.check(uninstall["subkeys"].count(Q) == 1,
            f"Uninstall holds {uninstall['subkeys']!r}")


def quoted_with_spaces(c):
    """Started from another folder by a quoted path with spaces and an
    argument: the files come from the program's own folder."""
    c.reset(Q)
    unix, win = c.lay_out("Saver Disk", Q, present=(".scr", ".dat"))
    boxes = c.run("C:\\", f'"{win}\\setup.exe" /s "x y"', "win10")
    c.expect_boxes(boxes, [confirmation(Q),
                           copy_error(f"{win}\\{Q}uninstall.exe",
                                      f"{WINDOWS}\\{Q}uninstall.exe"),
                           no_uninstall(Q), failure(Q)])
    c.expect_files(unix, Q, copied=(".scr", ".dat"))
    c.expect_key(Q, registered=False)


def unquoted_relative(c):
    """.\\setup.exe: the files are looked up relative to the current
    folder, and the failure box names the relative path."""
    c.reset(Q)
    unix, win = c.lay_out("", Q, present=(".dat", "uninstall.exe"))
    boxes = c.run(win, ".\\setup.exe /x", "win95")
    c.expect_boxes(boxes, [confirmation(Q),
                           copy_error(f".\\{Q}.scr", f"{WINDOWS}\\{Q}.scr"),
                           failure(Q)])
    c.expect_files(unix, Q, copied=(".dat", "uninstall.exe"))
    c.expect_key(Q, recorded=(".dat", "uninstall.exe"))


def bare_name(c):
    """Started by its bare name: the files are looked up in the current
    folder."""
    c.reset(Q)
    unix, win = c.lay_out("", Q)
    boxes = c.run(win, "setup.exe", "winxp")
    c.expect_boxes(boxes, [confirmation(Q), success(Q)])
    c.expect_files(unix, Q, copied=SUFFIXES)
    c.expect_key(Q)


def name_with_spaces(c):
    saver = "Night Sky"
    c.reset(saver)
    unix, win = c.lay_out("", saver, stamp=True)
    boxes = c.run(win, f"{win}\\setup.exe", "winxp")
    c.expect_boxes(boxes, [confirmation(saver), success(saver)])
    c.expect_files(unix, saver, copied=SUFFIXES)
    c.expect_key(saver)


def reported_platforms(c):
    """The premise of the cases: the Version value of a program's AppDefaults
    key chooses the platform Wine reports to it (shown on the driver). A
    copy of the driver with setup.exe's manifest is told the same platform:
    the systems the manifest declares may change the version numbers a
    program is told, never the platform, the one thing setup.exe decides
    on."""
    expected = {"win31": 0, "win95": 1, "win98": 1, "winxp": 2, "win10": 2}
    # As Windows 10 does, Wine tells a program that does not declare
    # Windows 10 that it runs on Windows 8 (6.2).
    told_on_10 = {"plain": (6, 2), "manifested": (10, 0)}
    drivers = {"plain": c.driver.exe, "manifested": c.manifested_driver}
    keys = [r"HKCU\Software\Wine\AppDefaults" + "\\" +
            os.path.basename(exe) for exe in drivers.values()]
    try:
        for version, platform in expected.items():
            for key in keys:
                c.env.wine(["reg", "add", key, "/v", "Version", "/d", version,
                            "/f"], check=True)
            for kind, exe in drivers.items():
                result = c.env.wine([exe, "platform"], check=True)
                event = Driver.events(result.stdout)[0]
                print("  ", version, kind, event)
                c.check(event["result"] == 1 and event["id"] == platform,
                        f"{version}, {kind}: platform {event['id']}, "
                        f"expected {platform}")
                told = (event["major"], event["minor"])
                c.check(version != "win10" or told == told_on_10[kind],
                        f"{kind} is told Windows {told} on Windows 10")
    finally:
        for key in keys:
            c.env.wine(["reg", "delete", key, "/f"])


def percent_signs_in_name(c):
    """A name with % signs is shown and used literally, in the copy failure
    text that the program formats too."""
    saver = "100%s Pure%d"
    c.reset(saver)
    unix, win = c.lay_out("", saver, present=(".scr", "uninstall.exe"),
                          stamp=True)
    boxes = c.run(win, f"{win}\\setup.exe", "win95")
    c.expect_boxes(boxes, [confirmation(saver),
                           copy_error(f"{win}\\{saver}.dat",
                                      f"{WINDOWS}\\{saver}.dat"),
                           failure(saver)])
    c.expect_files(unix, saver, copied=(".scr", "uninstall.exe"))
    c.expect_key(saver, recorded=(".scr", "uninstall.exe"))


def uninstall_key_missing(version):
    """A system without the Uninstall key: the fifth open fails, and so do
    the create and the entry's two sets beneath the null key, each with its
    own box; the values added after them (the description, the install
    record) are not written and show none. The files are in place, but the
    saver cannot be removed through the list, and the run closes with the
    failure message."""
    def case(c):
        c.reset(Q)
        unix, win = c.lay_out("", Q)
        # Another program's entry, so that there is more to restore than an
        # empty key: a class, values of three types and a subkey of its own.
        other = f"{UNINSTALL}\\Other Program"
        c.driver.create_key(other, "Other Class")
        c.driver.set_value(other, "DisplayName", 1, b"Other Program\0")
        c.driver.set_value(other, "EstimatedSize", 4,
                           (1234).to_bytes(4, "little"))
        c.driver.create_key(f"{other}\\Parts")
        c.driver.set_value(f"{other}\\Parts", "", 3, bytes(range(0, 256, 15)))
        before = c.driver.key_tree(UNINSTALL)
        c.driver.delete_tree(UNINSTALL, before)
        try:
            boxes = c.run(win, f"{win}\\setup.exe", version)
        finally:
            c.driver.restore_tree(UNINSTALL, before)
            after = c.driver.key_tree(UNINSTALL)
            c.driver.delete_tree(other, after["children"]["Other Program"])
        c.check(after == before, "the Uninstall key was not restored as it "
                f"was: {after!r}, before {before!r}")
        c.expect_boxes(boxes, [confirmation(Q),
                               registry_error("Unable to open registry key."),
                               registry_error("Unable to create registry "
                                              "key."),
                               *[registry_error("Unable to set val of "
                                                "registry key.")] * 2,
                               failure(Q)])
        c.expect_files(unix, Q, copied=SUFFIXES)
        c.expect_key(Q, registered=False)
    return case


# Ways a user's copy of the zip may differ from the author's after the
# build: {name: (suffix, how the file is changed)}.
ALTERATIONS = {
    "scr_byte": (".scr", lambda data: data[:len(data) // 2] +
                 bytes([data[len(data) // 2] ^ 0x01]) +
                 data[len(data) // 2 + 1:]),
    "dat_cut": (".dat", lambda data: data[:-1]),
}


def zip_install(c, zip_path, saver, alteration=None):
    """The distributable as a user gets it: the built zip unpacked into a
    folder whose path has spaces, and its setup.exe started by its full
    quoted path (as Explorer starts it) from another current folder. The
    saver installs: the confirmation and the success box and nothing else,
    the three files as the zip holds them, the Uninstall key, exit code 0.

    With an alteration, one file of the unpacked folder is changed first,
    as a damaged download or another program would: its copy fails, as a
    copy the system refused would, and is not left in the Windows folder;
    the other two install, and the key is written."""
    files = [saver + suffix for suffix in SUFFIXES]
    with zipfile.ZipFile(zip_path) as archive:
        names = archive.namelist()
        c.check(sorted(names) == sorted(["setup.exe"] + files),
                f"the zip holds {names!r}, expected setup.exe and {files!r} "
                "at its top level")
        packed = {name: archive.read(name) for name in files
                  if name in names}
        c.reset(saver)
        unix = os.path.join(c.folder, "Saver Disk", f"{saver} Setup")
        os.makedirs(unix)
        archive.extractall(unix)
    win = f"{c.windows_name}\\Saver Disk\\{saver} Setup"
    expected = [confirmation(saver), success(saver)]
    altered = None
    if alteration:
        suffix, change = ALTERATIONS[alteration]
        altered = saver + suffix
        path = os.path.join(unix, altered)
        changed = change(read(path))
        c.check(changed != read(path), f"{alteration} changed nothing")
        with open(path, "wb") as f:
            f.write(changed)
        expected = [confirmation(saver),
                    copy_error(f"{win}\\{altered}", f"{WINDOWS}\\{altered}"),
                    failure(saver)]
    boxes = c.run(c.windows_name, f'"{win}\\setup.exe"', "win10")
    c.expect_boxes(boxes, expected)
    for name in files:
        target = os.path.join(c.env.windows_folder(), name)
        if name == altered:
            c.check(not os.path.lexists(target),
                    f"{name}, altered, is left in the Windows folder")
        else:
            c.check(os.path.isfile(target) and
                    read(target) == packed.get(name),
                    f"{name} is not installed as the zip holds it")
    c.expect_key(saver, payload=packed,
                 recorded=[s for s in SUFFIXES if saver + s != altered])


def dll_search_restricted(c):
    """Before anything else, the start-up tells the system to load DLLs
    from the system folder only: Wine's relay trace shows the call, once,
    with LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800), accepted, before the version
    query that begins the run; the run is then the usual install. (Wine's
    own DLLs are not looked for in the program's folder as Windows' are, so
    no case here can plant one and watch it refused.)"""
    c.reset(Q)
    unix, win = c.lay_out("", Q)
    relay = r"HKCU\Software\Wine\Debug"
    c.env.wine(["reg", "add", relay, "/v", "RelayInclude", "/d",
                "KERNEL32.SetDefaultDllDirectories;KERNEL32.GetVersionExA",
                "/f"], check=True)
    try:
        boxes = c.run(win, f"{win}\\setup.exe", "win10", debug="+pid,+relay")
    finally:
        c.env.wine(["reg", "delete", relay, "/v", "RelayInclude", "/f"])
    calls = [line.split(":", 2)[2] for line in c.trace
             if ":Call KERNEL32." in line or ":Ret  KERNEL32." in line]
    for line in calls:
        print("  ", line)
    names = [line.split("(")[0] for line in calls]
    restrict = "Call KERNEL32.SetDefaultDllDirectories"
    c.check(names.count(restrict) == 1,
            f"SetDefaultDllDirectories called {names.count(restrict)} times")
    if restrict in names:
        at = names.index(restrict)
        c.check(calls[at].startswith(f"{restrict}(00000800)"),
                f"called as {calls[at]!r}, expected 0x800")
        c.check(at + 1 < len(calls) and "retval=00000001" in calls[at + 1],
                "the system refused it")
        c.check("Call KERNEL32.GetVersionExA" in names[at + 1:] and
                "Call KERNEL32.GetVersionExA" not in names[:at],
                "not called before the version query")
    c.expect_boxes(boxes, [confirmation(Q), success(Q)])
    c.expect_files(unix, Q, copied=SUFFIXES)
    c.expect_key(Q)


def manifest_read(c):
    """Wine builds the program's activation context from its manifest: no
    line of its manifest parser (channel actctx) for setup.exe, and the
    boxes are drawn with Common Controls 6, taken from the side-by-side
    store. A copy whose manifest has one closing tag misspelt shows that
    the parser's complaints are seen."""
    def trace_of(setup_bytes, subfolder):
        unix, win = c.lay_out(subfolder, Q)
        with open(os.path.join(unix, "setup.exe"), "wb") as f:
            f.write(setup_bytes)
        boxes = c.run(win, f"{win}\\setup.exe", "win10",
                      debug="+pid,warn+actctx,+loaddll")
        return unix, boxes, c.trace

    c.reset(Q)
    built = read(c.setup_exe)
    unix, boxes, trace = trace_of(built, "built")
    complaints = [line for line in trace if ":actctx:" in line]
    c.check(complaints == [], f"manifest complaints: {complaints!r}")
    styled = [line for line in trace if "loaddll" in line and
              "microsoft.windows.common-controls_6595b64144ccf1df_6.0." in
              line.lower() and "comctl32.dll" in line.lower()]
    c.check(len(styled) == 1, "Common Controls 6 was not loaded from the "
            "side-by-side store")
    c.expect_boxes(boxes, [confirmation(Q), success(Q)])
    c.expect_files(unix, Q, copied=SUFFIXES)
    c.expect_key(Q)

    c.reset(Q)
    broken = built.replace(b"</dependency>", b"</dependencx>")
    c.check(broken != built, "no </dependency> in setup.exe")
    _, _, trace = trace_of(broken, "misspelt")
    c.check([line for line in trace if ":err:actctx:" in line] != [],
            "a misspelt manifest was parsed without complaint")


def family_run(c, arguments, poll_ms=None):
    """Runs the driver's own test program (family.exe, beside the driver)
    with `arguments`; returns the driver's events."""
    os.makedirs(c.folder, exist_ok=True)
    family = os.path.join(os.path.dirname(c.driver.exe), "family.exe")
    shutil.copyfile(family, os.path.join(c.folder, "family.exe"))
    case_file = os.path.join(c.folder, "case.txt")
    Driver.case_file(case_file, c.windows_name, "family.exe " + arguments,
                     "", timeout=60, poll_ms=poll_ms)
    events = c.driver.run(case_file)
    for event in events:
        print("  ", event)
    return events


def driver_follows_descendants(c):
    """The driver follows every process the started one starts: the
    program starts a child and ends at once; the child's box is found and
    answered, the run ends only once the child has, and the exit code is
    the started program's."""
    events = family_run(c, "parent 3")
    start = [e for e in events if e["event"] == "start"]
    boxes = [e for e in events if e["event"] == "box"]
    exits = [e for e in events if e["event"] == "exit"]
    c.check([(b["caption"], b["text"], b["buttons"]) for b in boxes] ==
            [("Family", "Shown by the child", ["ok"])],
            f"boxes {boxes!r}, expected the child's one")
    c.check(bool(boxes) and bool(start) and boxes[0]["pid"] != start[0]["pid"],
            "the box was not the child's")
    c.check([(e["code"], e["processes"]) for e in exits] == [(3, 2)],
            f"exit {exits!r}, expected the parent's code 3, two processes")
    c.check(bool(boxes) and bool(exits) and exits[0]["us"] > boxes[0]["us"],
            "the run was over before the child's box")


def driver_leaves_the_systems_processes(c):
    """A process whose parent is the program but which the system started
    for its own purposes is not the program's: Wine starts its desktop
    process (system32\\explorer.exe) from the first process that needs a
    window while none runs, and a run that counted it waited for it and
    reported three processes. Here the program starts, besides its child,
    a program of the system folder that outlives the run; the driver turns
    it away, says so, and ends the run with the program's code and its two
    processes."""
    system_copy = os.path.join(c.env.windows_folder(), "system32",
                               "family.exe")
    shutil.copyfile(os.path.join(os.path.dirname(c.driver.exe), "family.exe"),
                    system_copy)
    try:
        events = family_run(c, "parent-and-system 3")
    finally:
        os.remove(system_copy)
    start = [e["pid"] for e in events if e["event"] == "start"]
    boxes = [(e["caption"], e["text"]) for e in events if e["event"] == "box"]
    refused = [(e["parent"], e["image"].lower()) for e in events
               if e["event"] == "process" and not e["followed"]]
    exits = [(e["code"], e["processes"]) for e in events
             if e["event"] == "exit"]
    c.check(boxes == [("Family", "Shown by the child")],
            f"boxes {boxes!r}, expected the child's one")
    c.check(refused == [(start[0] if start else None,
                         WINDOWS.lower() + "\\system32\\family.exe")],
            f"turned away {refused!r}, expected the program's start of the "
            "system folder's copy")
    c.check(exits == [(3, 2)],
            f"exit {exits!r}, expected the parent's code 3, two processes")


def driver_waits_for_a_late_box(c):
    """A box whose thread has not looked at its messages for 6 s (Wine
    counts it hung after 5 s), found the moment it is shown, while its
    thread is still busy: the driver, looking every millisecond as the
    benchmark's does, waits for its answer instead of giving up at once."""
    events = family_run(c, "late", poll_ms=1)
    boxes = [(e["caption"], e["text"], e["buttons"]) for e in events
             if e["event"] == "box"]
    c.check(boxes == [("Late", "Shown after a wait", ["ok"])],
            f"boxes {boxes!r}, expected the late one")
    c.check([e["code"] for e in events if e["event"] == "exit"] == [0],
            "no clean exit")


def host_processor_has_sha_extensions():
    with open("/proc/cpuinfo") as f:
        flags = next((line.split(":", 1)[1].split() for line in f
                      if line.startswith("flags")), [])
    return "sha_ni" in flags and "ssse3" in flags


def hash_routine_chosen(c):
    """setup.exe's decision and its CPUID facts as they run under Wine on
    this machine's processor (the benchmark's hash program, built from the
    same sources with the same options): the fast routine where the
    processor has the SHA extensions and SSSE3 (Wine's KERNEL32 says it
    saves the XMM registers), else the portable one; and each routine,
    forced, gives hashlib's digest at the block edges and on some MiB."""
    speed = os.path.join(os.path.dirname(c.setup_exe), "bench",
                         "sha256_speed.exe")
    os.makedirs(c.folder, exist_ok=True)
    expected = "fast" if host_processor_has_sha_extensions() else "portable"
    for size in (0, 55, 56, 64, 65537, 3 * 1024 * 1024 + 5):
        message = os.urandom(size)
        path = os.path.join(c.folder, "message")
        with open(path, "wb") as f:
            f.write(message)
        digest = hashlib.sha256(message).hexdigest()
        for routine in ("chosen", "portable", "fast"):
            result = c.env.wine([speed, routine,
                                 c.windows_name + "\\message"])
            if routine == "fast" and expected == "portable":
                c.check(result.returncode == 3,
                        "the fast routine was not refused on a processor "
                        "without the SHA extensions")
                continue
            fields = result.stdout.decode().split()
            ran = expected if routine == "chosen" else routine
            c.check(result.returncode == 0 and fields[0] == digest and
                    fields[3] == ran,
                    f"{routine} on {size} bytes: {fields}, expected {digest} "
                    f"by the {ran} routine")


# --- the removal: the uninstaller that the build made, installed by setup.exe

DESKTOP = r"HKCU\Control Panel\Desktop"
PENDING = (r"HKLM\System\CurrentControlSet\Control\Session Manager",
           "PendingFileRenameOperations")


def installed_files(c, saver):
    folder = c.env.windows_folder()
    return sorted(name for name in os.listdir(folder)
                  if name.lower().startswith(saver.lower()))


def reg_value(c, key, name):
    """The data of a registry value as `reg query` prints it, or None."""
    result = c.env.wine(["reg", "query", key, "/v", name])
    for line in result.stdout.decode("latin-1").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[0].lower() == name.lower():
            return parts[2] if len(parts) == 3 else ""
    return None


def pending_deletions(c):
    """The files and folders scheduled for deletion at the next restart, as
    Windows paths: the NT family's pending operations, and the 95 family's
    WININIT.INI lines (short paths)."""
    data = reg_value(c, *PENDING) or ""
    pending = [p[len("\\??\\"):] for p in data.split("\\0")
               if p.startswith("\\??\\")]
    wininit = os.path.join(c.env.windows_folder(), "wininit.ini")
    if os.path.exists(wininit):
        pending += [line[len("NUL="):] for line in
                    read(wininit).decode("latin-1").split()
                    if line.upper().startswith("NUL=")]
    return pending


def restart(c):
    """Wine's restart: it carries out what was scheduled for it, on either
    family (WININIT.INI and the pending operations)."""
    c.env.wine(["wineboot", "-r"], check=True, timeout=120)


def install(c, saver, version, subfolder="disk"):
    unix, win = c.lay_out(subfolder, saver, stamp=saver != Q)
    boxes = c.run(win, f"{win}\\setup.exe", version)
    c.expect_boxes(boxes, [confirmation(saver), success(saver)])
    c.expect_key(saver)
    return unix


def remove(c, saver, version, answers=(), locks=(), cmdline=None, holds=()):
    """Starts the removal exactly as the list of removable programs does:
    the UninstallString that setup.exe wrote, as the command line."""
    if cmdline is None:
        key = c.driver.key(f"{UNINSTALL}\\{saver}")
        cmdline = key["values"]["UninstallString"][1].rstrip(b"\0").decode(
            "latin-1")
    return c.run("C:\\", cmdline, version, answers=answers, locks=locks,
                 program=f"{saver}uninstall.exe", holds=holds)


def expect_removed(c, saver):
    c.check(installed_files(c, saver) == [],
            f"left in the Windows folder: {installed_files(c, saver)}")
    c.expect_key(saver, registered=False)
    windows = [p for p in pending_deletions(c)
               if p.lower().rsplit("\\", 1)[0] == WINDOWS.lower()]
    c.check(windows == [], f"scheduled in the Windows folder: {windows}")


def round_trip(version):
    """Install, then remove through the key's command: the question, the
    closing message, and afterwards none of the three files and no key,
    once every process has ended (the driver waits for the uninstaller's
    copy too). Then at once, before any restart, install again and remove
    again; a restart after that deletes only the copies' own folders."""
    def case(c):
        c.reset(Q)
        for _ in range(2):
            install(c, Q, version)
            boxes = remove(c, Q, version)
            c.expect_boxes(boxes, [removal_question(Q), removed(Q)])
            expect_removed(c, Q)
        install(c, Q, version)
        pending = pending_deletions(c)
        restart(c)
        c.check(installed_files(c, Q) ==
                sorted(Q + suffix for suffix in SUFFIXES),
                "the restart took files of the saver installed after the "
                f"removal: {installed_files(c, Q)} (pending were {pending})")
        c.expect_key(Q)
    return case


def removal_answer_no(c):
    """No: nothing of the installed saver changes, and no box follows."""
    c.reset(Q)
    unix = install(c, Q, "winxp")
    boxes = remove(c, Q, "winxp", answers=["no"])
    c.expect_boxes(boxes, [removal_question(Q)])
    c.expect_files(unix, Q, copied=SUFFIXES)
    c.expect_key(Q)


def removal_nothing_installed(c):
    """A copy of the uninstaller started by hand where nothing of the saver
    is installed says so and changes nothing: another saver's files and key
    stay."""
    c.reset(Q)
    other = "Night Sky"
    c.reset(other)
    install(c, other, "winxp")
    unix, win = c.lay_out("Saver Disk", Q)
    boxes = remove(c, Q, "winxp", cmdline=f'"{win}\\{Q}uninstall.exe"')
    c.expect_boxes(boxes, [removal_question(Q), not_installed(Q)])
    c.check(len(installed_files(c, other)) == 3, f"{other} lost files")
    c.expect_key(other)
    c.check(os.path.isfile(os.path.join(unix, Q + "uninstall.exe")),
            "the copy started by hand removed itself")


def removal_from_another_folder(c):
    """A copy started from a folder whose path has spaces removes the
    installed saver, the installed uninstaller included, and leaves itself
    alone."""
    c.reset(Q)
    install(c, Q, "win10")
    unix, win = c.lay_out("Saver Disk", Q)
    boxes = remove(c, Q, "win10", cmdline=f'"{win}\\{Q}uninstall.exe"')
    c.expect_boxes(boxes, [removal_question(Q), removed(Q)])
    expect_removed(c, Q)
    c.check(os.path.isfile(os.path.join(unix, Q + "uninstall.exe")),
            "the copy started by hand removed itself")


def removal_in_use(version):
    """The screen saver held open by another program (the driver): it is
    scheduled for the next restart and the closing message says that a
    restart completes the removal; the rest is gone at once, and after
    Wine's restart the screen saver too, with the uninstaller's copy."""
    def case(c):
        c.reset(Q)
        install(c, Q, version)
        # Held as a running screen saver holds its file: readable, so that
        # the removal can tell it is the saver's, but not deletable.
        boxes = remove(c, Q, version, holds=[f"{WINDOWS}\\{Q}.scr"])
        c.expect_boxes(boxes, [removal_question(Q), removed_after_restart(Q)])
        c.check(installed_files(c, Q) == [Q + ".scr"],
                f"in the Windows folder: {installed_files(c, Q)}")
        c.expect_key(Q, registered=False)
        restart(c)
        c.check(installed_files(c, Q) == [],
                f"left after the restart: {installed_files(c, Q)}")
    return case


def removal_clears_selection(c):
    """The saver selected by its long or its short path is cleared; the
    timeout stays switched on (ScreenSaveActive), as the user set it;
    another saver's selection stays."""
    for selected, cleared in ((f"{WINDOWS}\\{Q}.scr", True),
                              (f"{WINDOWS}\\{Q.upper()}.SCR", True),
                              (f"{WINDOWS}\\Other.scr", False)):
        c.reset(Q)
        install(c, Q, "winxp")
        c.env.wine(["reg", "add", DESKTOP, "/v", "SCRNSAVE.EXE", "/d",
                    selected, "/f"], check=True)
        c.env.wine(["reg", "add", DESKTOP, "/v", "ScreenSaveActive", "/d",
                    "1", "/f"], check=True)
        boxes = remove(c, Q, "winxp")
        c.expect_boxes(boxes, [removal_question(Q), removed(Q)])
        expect_removed(c, Q)
        now = reg_value(c, DESKTOP, "SCRNSAVE.EXE")
        active = reg_value(c, DESKTOP, "ScreenSaveActive")
        if cleared:
            c.check(now is None and active == "1",
                    f"{selected}: selection {now!r}, active {active!r}")
        else:
            c.check(now == selected and active == "1",
                    f"{selected} was changed: {now!r}, active {active!r}")
    c.env.wine(["reg", "delete", DESKTOP, "/v", "SCRNSAVE.EXE", "/f"])


def removal_clears_selection_95(c):
    """On the 95 family the selection is SCRNSAVE.EXE in SYSTEM.INI's
    [boot] section, which the removal takes out; WININIT.INI keeps the
    lines other programs put there."""
    c.reset(Q)
    install(c, Q, "win95")
    system_ini = os.path.join(c.env.windows_folder(), "system.ini")
    wininit = os.path.join(c.env.windows_folder(), "wininit.ini")
    before = read(system_ini)
    with open(system_ini, "ab") as f:
        f.write(b"\r\n[boot]\r\nSCRNSAVE.EXE=" +
                f"{WINDOWS}\\{Q}.scr".encode() + b"\r\n")
    with open(wininit, "wb") as f:
        f.write(b"[rename]\r\nNUL=C:\\other.tmp\r\n")
    try:
        boxes = remove(c, Q, "win95")
        c.expect_boxes(boxes, [removal_question(Q), removed(Q)])
        expect_removed(c, Q)
        now = read(system_ini)
        c.check(b"SCRNSAVE.EXE" not in now.upper(),
                "SYSTEM.INI still selects the saver")
        lines = read(wininit).decode("latin-1").split()
        c.check("NUL=C:\\other.tmp" in lines,
                f"WININIT.INI lost another program's line: {lines}")
        ours = [line for line in lines
                if line.startswith("NUL=") and line != "NUL=C:\\other.tmp"]
        c.check(len(ours) == 1 and "\\temp\\" in ours[0].lower(),
                f"not the uninstaller's copy alone scheduled: {lines}")
    finally:
        with open(system_ini, "wb") as f:
            f.write(before)
        if os.path.exists(wininit):
            os.remove(wininit)


def removal_copy_folder(c):
    """The installed uninstaller renames its own file into a new folder of
    its own beneath the system's temporary folder (the Windows folder's
    Temp), named "uninstall-" and 16 hexadecimal digits that nobody can
    foresee, and schedules that file and that folder, in this order, for
    deletion at the next restart. (The folder's access list is not
    read back here: Wine keeps no access lists on files, it derives one
    from the Unix mode; the descriptor the program passes is checked by
    removal_folder_security.)"""
    c.reset(Q)
    install(c, Q, "win10")
    before = pending_deletions(c)
    remove(c, Q, "win10")
    added = pending_deletions(c)[len(before):]
    temp = WINDOWS.lower() + "\\temp\\uninstall-"
    c.check(len(added) == 2 and added[0].lower().endswith(
                f"\\{Q.lower()}uninstall.exe") and
            added[0].rsplit("\\", 1)[0] == added[1] and
            added[1].lower().startswith(temp) and
            re.fullmatch(r"uninstall-[0-9A-F]{16}",
                         added[1].rsplit("\\", 1)[1]) is not None,
            f"scheduled: {added}, expected the copy, then its folder beneath "
            "the temporary folder")
    expect_removed(c, Q)


CASES = {
    "hash_routine_chosen": hash_routine_chosen,
    "driver_follows_descendants": driver_follows_descendants,
    "driver_leaves_the_systems_processes": driver_leaves_the_systems_processes,
    "driver_waits_for_a_late_box": driver_waits_for_a_late_box,
    "reported_platforms": reported_platforms,
    "win32s_refused": win32s_refused,
    "install_95_family": full_install("win95"),
    "install_nt_family_xp": full_install("winxp"),
    "install_nt_family_10": full_install("win10"),
    "answer_no": answer_no,
    "missing_screen_saver": missing((".scr",)),
    "missing_uninstaller": missing(("uninstall.exe",)),
    "all_three_missing": missing(SUFFIXES),
    "locked_destination": locked_destination,
    "second_run": second_run,
    "quoted_path_with_spaces_and_argument": quoted_with_spaces,
    "unquoted_relative_path": unquoted_relative,
    "bare_name": bare_name,
    "saver_name_with_spaces": name_with_spaces,
    "percent_signs_in_name": percent_signs_in_name,
    "uninstall_key_missing": uninstall_key_missing("winxp"),
    "uninstall_key_missing_98": uninstall_key_missing("win98"),
    "uninstall_key_missing_10": uninstall_key_missing("win10"),
    "dll_search_restricted": dll_search_restricted,
    "manifest_read": manifest_read,
    "removal_round_trip_95_family": round_trip("win95"),
    "removal_round_trip_nt_family": round_trip("winxp"),
    "removal_answer_no": removal_answer_no,
    "removal_nothing_installed": removal_nothing_installed,
    "removal_from_another_folder": removal_from_another_folder,
    "removal_screen_saver_in_use_95_family": removal_in_use("win95"),
    "removal_screen_saver_in_use_nt_family": removal_in_use("win10"),
    "removal_clears_selection": removal_clears_selection,
    "removal_clears_selection_95_family": removal_clears_selection_95,
    "removal_copy_folder": removal_copy_folder,
}
CASES.update(removal_own.cases(sys.modules[__name__]))

# The uninstaller's way out of the Windows folder, in a module of its own.
import removal_way_out  # noqa: E402

CASES.update(removal_way_out.cases(sys.modules[__name__]))


# setup.exe's own rules for its sources and copies, in a module of their own.
import setup_own  # noqa: E402

CASES.update(setup_own.cases(sys.modules[__name__]))

# The uninstaller's judgement from the install record, with two builds.
import removal_record  # noqa: E402

CASES.update(removal_record.cases(sys.modules[__name__]))


def run_case(state, driver_exe, setup_exe, name, body,
             manifested_driver=None):
    env = WineEnv.load(state)
    case = Case(env, Driver(env, driver_exe), setup_exe, name,
                manifested_driver)
    shutil.rmtree(case.folder, ignore_errors=True)
    try:
        body(case)
    except WineError as error:
        case.failures.append(f"case {name}: {error}")
    finally:
        for message in case.failures:
            print("FAIL:", message)
    if case.failures:
        return 1
    return setup_own.SKIPPED if case.skipped else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "list":
        print(";".join(CASES))
        return 0
    if len(argv) == 3 and argv[1] == "start":
        if os.path.exists(argv[2]):
            # Left by an interrupted run: end what it started first (its
            # Xvfb only if the pid still names that very process).
            try:
                WineEnv.load(argv[2]).stop()
            except (WineError, KeyError, ValueError) as error:
                print(f"the state an earlier run left ({argv[2]}) was not "
                      f"cleaned up fully: {error}")
            os.remove(argv[2])
        env = WineEnv.create(name="setup-e2e-")
        env.save(argv[2])
        print(f"Wine prefix {env.prefix} on display {env.display}")
        return 0
    if len(argv) == 3 and argv[1] == "stop":
        WineEnv.load(argv[2]).stop()
        os.remove(argv[2])
        return 0
    if len(argv) == 7 and argv[1] == "case":
        _, _, state, name, setup_exe, driver_exe, manifested_driver = argv
        return run_case(state, driver_exe, setup_exe, name, CASES[name],
                        manifested_driver)
    if len(argv) in (6, 7) and argv[1] == "zip":
        state, zip_path, saver, driver_exe = argv[2:6]
        alteration = argv[6] if len(argv) == 7 else None
        if alteration is not None and alteration not in ALTERATIONS:
            print(f"e2e.py: no alteration {alteration!r}", file=sys.stderr)
            return 64
        return run_case(state, driver_exe, None,
                        "package_zip_" + (alteration or "installs"),
                        lambda case: zip_install(case, zip_path, saver,
                                                 alteration))
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
