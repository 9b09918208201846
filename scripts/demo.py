#!/usr/bin/python3
"""Runs a setup.exe under Wine in a throwaway prefix, from a distribution
folder, as a user would.

    demo.py BUILD_DIR [--zip ZIP | --payload DIR] [--screenshots DIR]
                      [--headless] [--lang CODE]

What runs, beside which files:
    (no option)    the build's setup.exe beside the build's own payload (the
                   staged copies in BUILD_DIR/payload, whose SHA-256 that
                   setup.exe carries)
    --zip ZIP      the zip unpacked into C:\\Saver Disk, as a user unpacks
                   it: its own setup.exe beside its own files; the saver's
                   name is string 1 of that setup.exe
    --payload DIR  DIR's own setup.exe beside DIR's files when DIR holds
                   one; else the build's setup.exe beside DIR's files, with
                   a warning for each that differs from the build's payload
                   (that setup.exe refuses them)

--lang CODE (a code of res/languages, such as fr) runs both programs in
that language's locale (fr_FR.UTF-8), whose language Wine gives them as
the user's interface language; without it, the locale the demo itself runs
in (LC_ALL, LC_MESSAGES or LANG) when its language is one of res/languages
other than English. scripts/demo then builds with every language
(build/demo-languages) and shows the boxes in that language.

The folder or zip is checked before Wine starts: it must hold setup.exe and
the saver's three files (NAME.scr, NAME.dat, NAMEuninstall.exe), a zip
nothing else. The first lines say which setup.exe runs: its size, SHA-256
and signer (as the signature names it; scripts/verify-release checks the
signature itself), or that it is unsigned.

Then the saver's whole life goes on: the removal is started from the
UninstallString that setup.exe wrote, exactly as the system's list of
removable programs starts it (that string as the command line), and the
boxes of the uninstaller's copy are followed as setup.exe's were.

With a usable display ($DISPLAY) the real boxes appear there and you answer
them. Without one, the runs happen on a private Xvfb: every box is answered
(Yes, then OK), printed and saved as a PNG, numbered on from the install's
to the removal's. The install ends by listing the installed files and the
saver's Uninstall key as the registry holds it; the removal by listing what
is left of the saver in the Windows folder and the registry (nothing, when
it worked), and what waits for the next restart.

Exit code: 0 when setup.exe and the removal ran and ended with 0 and the
removal left nothing (or only files that the next restart deletes, which
it says), 1 when not, 2 when the options, the folder, zip or build are
refused before Wine starts (one line each). Every run ends with one line,
"Verdict: exit N: ...", that says what happened and so why the exit code is
N.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
try:
    from wineenv import (Driver, WineEnv, WineError,  # noqa: E402
                         cache_value, locale_environment, locale_generated,
                         windows_path)
    import verify_release as release  # noqa: E402
    MISSING = None
except ImportError as error:
    # The options are read without them: --help and a wrong option answer
    # before scripts/demo installs anything.
    MISSING = error

SUFFIXES = (".scr", ".dat", "uninstall.exe")
UNINSTALL = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
PENDING_KEY = "System\\CurrentControlSet\\Control\\Session Manager"
PENDING_VALUE = "PendingFileRenameOperations"
DISK = "Saver Disk"  # the distribution folder, on the prefix's C: drive
EXIT_REFUSED = 2


# Each language of res/languages and the locale that runs the programs in
# it; a locale of another country of the language (fr_CA) gets the
# language's own (Traditional Chinese is another script: none).
LANGUAGE_LOCALES = {
    "fr": "fr_FR.UTF-8", "de": "de_DE.UTF-8", "es": "es_ES.UTF-8",
    "it": "it_IT.UTF-8", "nl": "nl_NL.UTF-8", "pt-BR": "pt_BR.UTF-8",
    "pl": "pl_PL.UTF-8", "ru": "ru_RU.UTF-8", "ja": "ja_JP.UTF-8",
    "zh-CN": "zh_CN.UTF-8"}


def language_of_locale(locale):
    """The language of res/languages for a POSIX locale ("fr_CA.UTF-8"),
    or None (English, or a language the programs do not have)."""
    language = re.split(r"[_.@]", locale or "")[0].lower()
    if language == "zh":
        territory = re.split(r"[.@]", locale)[0][3:].upper()
        return "zh-CN" if territory in ("CN", "SG") else None
    if language == "pt":
        return "pt-BR"
    return language if language in LANGUAGE_LOCALES else None


def demo_language(args):
    """The language the demo shows: --lang, else the demo's own locale's."""
    if args.lang:
        return args.lang
    for name in ("LC_ALL", "LC_MESSAGES", "LANG"):
        if os.environ.get(name):
            return language_of_locale(os.environ[name])
    return None


def in_locale(env, locale):
    """Every program of the machine `env` runs in `locale` from now on,
    through the end-to-end tests' own locale_environment: the driver, which
    the demo starts itself, as much as what WineEnv.wine starts."""
    plain = env.environment
    env.environment = lambda: locale_environment(plain(), locale)


class Refused(Exception):
    """The demo cannot start: each line of the message names one reason."""


class Distribution:
    """What the demo lays out: setup.exe, where it comes from, the saver's
    name and the three files, taken from a folder or from a zip."""

    def __init__(self, setup, origin, name, files=None, zip_path=None):
        self.setup = setup  # path of the setup.exe to run
        self.origin = origin  # which setup.exe that is, for the printout
        self.name = name  # string 1 of that setup.exe
        self.files = files  # {file name: host path}, for a folder
        self.zip = zip_path  # the zip to unpack, instead of files
        self.warning = None  # a line to print after the setup.exe's

    def lay_out(self, folder):
        """Puts setup.exe and the saver's files into folder (a zip: all its
        entries, each checked to be a plain name)."""
        os.makedirs(folder)
        if self.zip:
            with release.open_zip(self.zip) as archive:
                for entry in release.plain_names(archive):
                    release.read_entry(archive, entry,
                                       os.path.join(folder, entry))
            return
        shutil.copyfile(self.setup, os.path.join(folder, "setup.exe"))
        for name, path in self.files.items():
            shutil.copyfile(path, os.path.join(folder, name))


# --- checking the folder or zip before Wine starts -------------------------

def folded(file_name):
    """A file name as it is compared when looking for one named almost
    right: in lower case, without spaces before its extension (or before
    "uninstall.exe")."""
    name = re.sub(r" +(\.[^.]*)$", r"\1", file_name.lower())
    return re.sub(r" +(uninstall\.[^.]*)$", r"\1", name)


def naming_problems(where, entries, is_folder, expected):
    """(lines, entries named) for the expected names that entries (the
    names in a folder or zip called `where`) lack: one line for each entry
    named like one of them but for case or the spaces before its extension,
    for a folder of its name, or that it is missing."""
    lines, named = [], set()
    for name in expected:
        if name in entries:
            if is_folder(name):
                lines.append(f"{where} holds {release.quoted(name)} as a "
                             "folder, not a file")
            continue
        near = [entry for entry in entries if entry != name and
                folded(entry) == folded(name) and not is_folder(entry)]
        lines += [f"{where} holds {release.quoted(entry)}, which must be "
                  f"named {release.quoted(name)}" for entry in near]
        named.update(near)
        if not near:
            lines.append(f"{where} lacks {release.quoted(name)}")
    return lines, named


def saver_files(name):
    return [name + suffix for suffix in SUFFIXES]


def name_of(setup, what):
    """The saver's name: string 1 of the setup.exe at path setup."""
    image = release.load_image(setup, what)
    try:
        return release.saver_name(image)
    finally:
        image.close()


def from_folder(folder, build_setup, origin):
    """The distribution in folder: its own setup.exe when it holds one,
    else build_setup (described by origin), beside the folder's files."""
    where = release.quoted(folder)
    if not os.path.isdir(folder):
        raise Refused(f"{where} is not a folder")
    setup = os.path.join(folder, "setup.exe")
    if os.path.isfile(setup):
        origin = f"the folder's own setup.exe, {release.quoted(setup)}"
    else:
        setup = build_setup
    name = name_of(setup, release.quoted(setup))
    problems, _ = naming_problems(
        where, os.listdir(folder),
        lambda entry: os.path.isdir(os.path.join(folder, entry)),
        saver_files(name))
    if problems:
        raise Refused("\n".join(problems))
    return Distribution(setup, origin, name,
                        files={file: os.path.join(folder, file)
                               for file in saver_files(name)})


def from_zip(zip_path, work):
    """The distribution in a zip: exactly its setup.exe and the three files
    named after string 1 of that setup.exe, nothing else."""
    where = f"the zip {release.quoted(zip_path)}"
    if not os.path.isfile(zip_path):
        raise Refused(f"{where} does not exist")
    if not zipfile.is_zipfile(zip_path):
        raise Refused(f"{where} is not a zip archive")
    with release.open_zip(zip_path) as archive:
        entries = release.plain_names(archive)
        if "setup.exe" not in entries:
            raise Refused(f"{where} holds no setup.exe at its top level")
        damaged = archive.testzip()
        if damaged:
            raise Refused(f"{where}'s entry {release.quoted(damaged)} is "
                          "damaged")
        setup = os.path.join(work, "setup.exe")
        release.read_entry(archive, "setup.exe", setup)
    name = name_of(setup, f"{where}'s setup.exe")
    expected = ["setup.exe"] + saver_files(name)
    problems, named = naming_problems(where, entries, lambda entry: False,
                                      expected)
    problems += [f"{where} also holds {release.quoted(entry)}, none of "
                 "setup.exe and the saver's three files"
                 for entry in entries
                 if entry not in expected and entry not in named]
    if problems:
        raise Refused("\n".join(problems))
    return Distribution(
        setup, f"the zip's own setup.exe, from {release.quoted(zip_path)}",
        name, zip_path=zip_path)


def build_payload(build, name):
    """The build's payload folder: the staged copies whose SHA-256 the
    build's setup.exe carries."""
    folder = os.path.join(build, "payload")
    if not all(os.path.isfile(os.path.join(folder, file))
               for file in saver_files(name)):
        raise Refused(f"the build {release.quoted(build)} holds no staged "
                      f"payload of {release.quoted(name)}: build it first "
                      "(cmake --build --preset windows)")
    return folder


def payload_differences(distribution, payload):
    """The files of the distribution that differ from the build's payload
    (which the build's setup.exe checks its copies against)."""
    return [file for file, path in distribution.files.items()
            if release.sha256(path) !=
            release.sha256(os.path.join(payload, file))]


def describe_setup(path):
    """"N bytes, SHA-256 H, signed by SUBJECT" (or "unsigned")."""
    with open(path, "rb") as f:
        data = f.read()
    image = release.load_image(path, release.quoted(path))
    try:
        table = release.certificate_table(data, image)
    except release.Failure as error:
        signer = f"its signature is malformed: {error}"
    else:
        if table is None:
            signer = "unsigned"
        else:
            subject = release.signer_subject(data[table[0] + 8:])
            signer = (f"signed by {subject}" if subject else
                      "signed, but the signature names no signer")
            signer += " (not verified here: scripts/verify-release does)"
    finally:
        image.close()
    return f"{len(data)} bytes, SHA-256 {release.sha256(path)}, {signer}"


def choose(args, build, work):
    """The distribution to run, checked; Refused naming every problem."""
    if args.zip:
        return from_zip(os.path.abspath(args.zip), work)
    build_setup = os.path.join(build, "setup.exe")
    if not os.path.isfile(build_setup):
        raise Refused(f"the build {release.quoted(build)} holds no "
                      "setup.exe: build it first (cmake --build --preset "
                      "windows)")
    origin = f"the build's setup.exe, {release.quoted(build_setup)}"
    name = cache_value(build, "SAVER_NAME")
    if not args.payload:
        return from_folder(build_payload(build, name), build_setup, origin)
    distribution = from_folder(
        os.path.abspath(args.payload), build_setup,
        origin + ", as the folder holds no setup.exe of its own")
    if distribution.setup == build_setup:
        differ = payload_differences(distribution,
                                     build_payload(build, name))
        if differ:
            distribution.warning = (
                "Warning: the build's setup.exe carries the SHA-256 of the "
                "build's payload, and will refuse the files that differ "
                "from it: " + ", ".join(release.quoted(f) for f in differ))
    return distribution


# --- the run under Wine -----------------------------------------------------

def list_folder(folder):
    print(f"Distribution folder C:\\{DISK}:")
    for name in sorted(os.listdir(folder)):
        print(f"  {name:28} {os.path.getsize(os.path.join(folder, name)):7}"
              " bytes")


def display_usable():
    display = os.environ.get("DISPLAY")
    if not display or shutil.which("xdpyinfo") is None:
        return None
    result = subprocess.run(["xdpyinfo", "-display", display],
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    return display if result.returncode == 0 else None


def screenshot(env, rect, path):
    x, y, width, height = rect
    subprocess.run(["import", "-display", env.display, "-window", "root",
                    "-crop", f"{width}x{height}+{x}+{y}", "+repage", path],
                   check=True)


class Program:
    """One program to start under Wine: its exact command line, current
    folder and file name (Wine's per-program settings go by the file name,
    so the reported Windows version reaches every process of that name)."""

    def __init__(self, cmdline, cwd, file_name):
        self.cmdline = cmdline
        self.cwd = cwd
        self.file_name = file_name


# The ANSI code page of each language's locale under Wine: the driver
# reads a box's text in it and hands the bytes on as they are.
LANGUAGE_CODE_PAGES = {"pl": "cp1250", "ru": "cp1251", "ja": "cp932",
                       "zh-CN": "cp936"}


def box_text(env, text):
    """A box's text as the driver read it (its ANSI bytes, one character a
    byte), decoded in the code page of the locale the demo runs under."""
    environment = env.environment()
    locale = environment.get("LC_ALL") or environment.get("LANG")
    page = LANGUAGE_CODE_PAGES.get(language_of_locale(locale), "cp1252")
    return text.encode("latin-1").decode(page, "replace")


def run_headless(env, driver_exe, screenshots, program, first_box):
    """Runs the program through the driver, which follows it and every
    process it starts, answering each box; returns the exit code (None if
    it did not end) and the number of the last box shown."""
    os.makedirs(screenshots, exist_ok=True)
    case = os.path.join(env.root, "demo-case.txt")
    Driver.case_file(case, program.cwd, program.cmdline, "winxp", step=True,
                     timeout=120, program=program.file_name)
    process = subprocess.Popen(
        ["wine", driver_exe, "run", windows_path(case)],
        env=env.environment(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL)
    number = first_box - 1
    exit_code = None
    # Read up to the exit event only: Wine's background programs may hold
    # the pipe open after the driver has ended.
    for line in process.stdout:
        events = Driver.events(line)
        if not events:
            continue
        event = events[0]
        if event["event"] == "box":
            number += 1
            time.sleep(0.5)  # let it paint
            path = os.path.join(screenshots, f"box-{number}.png")
            screenshot(env, event["rect"], path)
            print(f"Box {number}: caption "
                  f"\"{box_text(env, event['caption'])}\", buttons "
                  f"{' '.join(b.upper() for b in event['buttons'])}")
            for text_line in box_text(env, event["text"]).split("\n"):
                print(f"    {text_line}")
            print(f"  answered {event['answer'].upper()}; screenshot {path}")
            process.stdin.write(b"\n")
            process.stdin.flush()
        elif event["event"] in ("start", "process"):
            continue  # the program, and each process it starts
        elif event["event"] == "exit":
            exit_code = event["code"]
            break
        else:
            print("Driver:", event)
            break
    process.wait(timeout=60)
    return exit_code, number


def prefix_processes(env, file_name):
    """The host's process ids of the prefix's processes that run a program
    of that file name (Wine gives each process its Windows command line)."""
    wanted = b"WINEPREFIX=" + env.prefix.encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                program = f.read().split(b"\0")[0]
        except OSError:
            continue
        name = program.replace(b"/", b"\\").rsplit(b"\\", 1)[-1]
        if wanted in environment and name.lower() == file_name.lower().encode():
            found.append(int(pid))
    return found


def program_path(cmdline):
    """The program's path at the head of a command line, as Windows reads
    it: quoted, or up to the first space."""
    if cmdline.startswith('"'):
        return cmdline[1:].split('"', 1)[0]
    return cmdline.split(" ", 1)[0]


def run_on_display(env, program):
    """Starts the program with `wine` (which rebuilds the same command line
    from the program's path) and waits until no process of that name is
    left: the uninstaller's copy outlives the program that started it."""
    result = env.wine([program_path(program.cmdline)], timeout=None,
                      cwd=env.drive_c(*program.cwd[3:].split("\\")))
    while prefix_processes(env, program.file_name):
        time.sleep(0.2)
    return result.returncode


# The registry's value types that the demo names.
REG_TYPES = {1: "REG_SZ", 2: "REG_EXPAND_SZ", 3: "REG_BINARY", 4: "REG_DWORD",
             7: "REG_MULTI_SZ", 11: "REG_QWORD"}
# The number types, by their size in bytes.
REG_NUMBERS = {4: 4, 11: 8}


def printable(text):
    """text with each character that a terminal would act on (the C0 and
    C1 controls and DEL) written as \\xNN, so that whatever a value holds
    prints as one line of plain characters."""
    return "".join(c if " " <= c <= "~" or c >= "\xa0"
                   else f"\\x{ord(c):02x}" for c in text)


def value_text(kind, data):
    """How the demo shows a registry value of type kind holding data: a
    REG_DWORD or REG_QWORD of its size as a number, in hexadecimal and in
    decimal (REG_DWORD 0x2a (42)); a text with its size and its final NUL
    as \\0; anything else with its size and its bytes in hexadecimal."""
    name = REG_TYPES.get(kind, f"type {kind}")
    if REG_NUMBERS.get(kind) == len(data):
        number = int.from_bytes(data, "little")
        return f"{name} 0x{number:x} ({number})"
    head = f"{name}, {len(data)} byte{'' if len(data) == 1 else 's'}"
    if kind in (1, 2, 7):
        text = data.decode("latin-1")
        end = "\\0" if text.endswith("\0") else ""
        return f"{head}: {printable(text[:-1] if end else text)}{end}"
    return f"{head}: {data.hex(' ')}" if data else head


def saver_key(driver, saver):
    return driver.key(f"{UNINSTALL}\\{saver}")


def report(env, driver, source, saver):
    print("\nInstalled in the Windows folder (C:\\windows):")
    for name in saver_files(saver):
        target = os.path.join(env.windows_folder(), name)
        if not os.path.exists(target):
            print(f"  {name:28} missing")
            continue
        with open(target, "rb") as a, open(os.path.join(source, name),
                                           "rb") as b:
            same = a.read() == b.read()
        print(f"  {name:28} {os.path.getsize(target):7} bytes, "
              f"{'identical to' if same else 'DIFFERENT from'} its source")
    key_path = f"{UNINSTALL}\\{saver}"
    key = saver_key(driver, saver)
    print(f"\nRegistry key HKEY_LOCAL_MACHINE\\{key_path}:")
    if not key["exists"]:
        print("  missing")
        return
    print(f"  class \"{key['class']}\"")
    for name, (kind, data) in key["values"].items():
        print(f"  {printable(name):16} {value_text(kind, data)}")


def pending_deletions(env, driver):
    """What waits for the next restart to be deleted: the NT family's
    pending operations (pairs of paths, an empty target for a deletion) and
    the 95 family's WININIT.INI lines."""
    value = driver.key(PENDING_KEY)["values"].get(PENDING_VALUE)
    pending = []
    if value:
        paths = value[1].decode("latin-1").split("\0")
        pending += [source[len("\\??\\"):] if source.startswith("\\??\\")
                    else source for source, target in zip(paths[::2],
                                                          paths[1::2])
                    if source and not target]
    wininit = os.path.join(env.windows_folder(), "wininit.ini")
    if os.path.exists(wininit):
        with open(wininit, "rb") as f:
            pending += [line[len("NUL="):] for line in
                        f.read().decode("latin-1").split()
                        if line.upper().startswith("NUL=")]
    return pending


def report_removal(env, driver, saver):
    """Prints what is left of the saver; returns (the files left that no
    restart deletes, the files left that the next restart deletes, whether
    the key is still there)."""
    left = sorted(name for name in os.listdir(env.windows_folder())
                  if name.lower().startswith(saver.lower()))
    print(f"\nLeft of {saver} in the Windows folder (C:\\windows):")
    print("\n".join(f"  {name}" for name in left) or "  nothing")
    key_path = f"{UNINSTALL}\\{saver}"
    key = saver_key(driver, saver)
    print(f"\nRegistry key HKEY_LOCAL_MACHINE\\{key_path}:")
    print("  still there" if key["exists"] else "  gone")
    pending = pending_deletions(env, driver)
    print("\nWaiting for the next restart to be deleted (the uninstaller's "
          "copy and its folder):")
    print("\n".join(f"  {path}" for path in pending) or "  nothing")
    pending_names = {path.lower() for path in pending}
    at_restart = [name for name in left
                  if f"c:\\windows\\{name}".lower() in pending_names]
    return ([name for name in left if name not in at_restart], at_restart,
            key["exists"])


def removal_verdict(removal_code, left, at_restart, key_left, saver):
    """(worked, the verdict's words) for the removal's outcome."""
    if removal_code != 0:
        code = "did not end" if removal_code is None else \
            f"ended with exit code {removal_code}"
        return False, f"the removal {code}"
    faults = []
    if left:
        faults.append(f"the removal left {', '.join(left)} in the Windows "
                      "folder")
    if key_left:
        faults.append(f"the removal left the Uninstall key {saver}")
    if faults:
        return False, "; ".join(faults)
    words = f"{saver} was installed and removed"
    if at_restart:
        words += (f"; {', '.join(at_restart)} goes at the next restart, "
                  "which Windows deletes then (counted as removed)")
    return True, words


def run(distribution, driver_exe, screenshots, display, locale=None):
    """Lays out the distribution in a fresh prefix, runs its setup.exe and
    reports, then runs the removal from the key's UninstallString and
    reports what is left; returns (whether both ended with exit code 0 and
    the removal left nothing that the next restart does not delete, the
    verdict's words)."""
    if display:
        env = WineEnv.create_on_display(display, name="setup-demo-")
    else:
        print("No usable display: running on a private Xvfb, answering Yes "
              "and OK.")
        env = WineEnv.create(name="setup-demo-")
    if locale:
        in_locale(env, locale)
        print(f"The programs run in the locale {locale}: their boxes in "
              "its language.")
    try:
        print(f"Throwaway Wine prefix {env.prefix}\n")
        source = env.drive_c(DISK)
        distribution.lay_out(source)
        list_folder(source)
        setup = Program(f'"C:\\{DISK}\\setup.exe"', f"C:\\{DISK}", "setup.exe")
        print(f"\nRunning {setup.cmdline} under Wine\n")
        if display:
            print("The boxes of setup.exe appear on your display; answer "
                  "them.")
            exit_code, boxes = run_on_display(env, setup), 0
        else:
            exit_code, boxes = run_headless(env, driver_exe, screenshots,
                                            setup, 1)
        print(f"\nsetup.exe ended with exit code {exit_code}")
        if exit_code != 0:
            code = "did not end" if exit_code is None else \
                f"ended with exit code {exit_code}"
            setup_fault = f"setup.exe {code}"
        else:
            setup_fault = None
        driver = Driver(env, driver_exe)
        report(env, driver, source, distribution.name)
        key = saver_key(driver, distribution.name)
        command = key["values"].get("UninstallString") if key["exists"] \
            else None
        if command is None:
            print("\nNo UninstallString to start the removal from.")
            return False, (setup_fault or "setup.exe ended with exit code "
                           "0") + ", and wrote no UninstallString to start "\
                "the removal from"
        # As the list of removable programs starts it: the string is the
        # command line, byte for byte.
        removal = Program(command[1].rstrip(b"\0").decode("latin-1"), "C:\\",
                          f"{distribution.name}uninstall.exe")
        print(f"\nRemoving: running the UninstallString, {removal.cmdline}, "
              "under Wine, as the list of removable programs does\n")
        if display:
            print("The boxes of the uninstaller's copy appear on your "
                  "display; answer them.")
            removal_code = run_on_display(env, removal)
        else:
            removal_code, _ = run_headless(env, driver_exe, screenshots,
                                           removal, boxes + 1)
        print(f"\nThe removal ended with exit code {removal_code}")
        left, at_restart, key_left = report_removal(env, driver,
                                                    distribution.name)
    finally:
        env.stop()
    worked, words = removal_verdict(removal_code, left, at_restart, key_left,
                                    distribution.name)
    if setup_fault:
        return False, setup_fault + "; " + words
    return worked, words


def verdict(code, words):
    """The run's last line: its exit code and why; returns the code."""
    print(f"Verdict: exit {code}: {words}.")
    return code


class Options(argparse.ArgumentParser):
    """The demo's options; --help and a wrong option end with the verdict
    line too."""

    def exit(self, status=0, message=None):
        if message:
            sys.stderr.write(message)
        if status == 0:
            verdict(0, "printed the usage; nothing was installed, built or "
                    "run")
        else:
            verdict(EXIT_REFUSED, "a wrong option or argument (see above); "
                    "nothing was installed, built or run")
        sys.exit(status and EXIT_REFUSED)


def main():
    parser = Options(prog="scripts/demo", description="Runs a setup.exe "
                     "under Wine in a throwaway prefix, then the removal, "
                     "as a user would.")
    parser.add_argument("build", help=argparse.SUPPRESS)
    # Given by scripts/demo, which reads the options before it installs or
    # builds anything: only checks them.
    parser.add_argument("--check-options", action="store_true",
                        help=argparse.SUPPRESS)
    source = parser.add_mutually_exclusive_group()
    source.add_argument("--zip", help="a NAME-setup.zip: run its own "
                        "setup.exe beside its own files")
    source.add_argument("--payload", help="folder with the saver's files, "
                        "and maybe a setup.exe of its own to run (default: "
                        "the build's payload)")
    parser.add_argument("--screenshots",
                        help="where headless runs save the boxes")
    parser.add_argument("--headless", action="store_true",
                        help="use a private Xvfb even if a display exists")
    parser.add_argument("--lang", choices=sorted(LANGUAGE_LOCALES),
                        help="show the boxes in this language (default: "
                        "the locale's, where the programs have it)")
    # Given by scripts/demo: prints the language the demo shows, or
    # nothing for English.
    parser.add_argument("--print-lang", action="store_true",
                        help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.print_lang:
        print(demo_language(args) or "")
        return 0
    if args.check_options:
        return 0
    if MISSING is not None:
        print(f"demo: {MISSING} (scripts/install-deps installs it)",
              file=sys.stderr)
        return verdict(EXIT_REFUSED, "a module the demo needs is missing; "
                       "nothing ran under Wine")
    build = os.path.abspath(args.build)
    # The build's own end-to-end driver, or the one SETUP_E2E_DRIVER names
    # (the LLVM build's tests take the windows build's: see
    # docs/toolchains.md).
    driver_exe = os.environ.get("SETUP_E2E_DRIVER") or \
        os.path.join(build, "tests", "e2e", "driver.exe")
    screenshots = os.path.abspath(args.screenshots or
                                  os.path.join(build, "demo-screenshots"))
    language = demo_language(args)
    locale = LANGUAGE_LOCALES[language] if language else None
    with tempfile.TemporaryDirectory(prefix="setup-demo-check-") as work:
        try:
            if locale and not locale_generated(locale):
                raise Refused(f"the locale {locale} is not installed "
                              f"(localedef -i {locale.split('.')[0]} -f "
                              f"UTF-8 {locale})")
            if not os.path.isfile(driver_exe):
                raise Refused(f"the build {release.quoted(build)} holds no "
                              "tests/e2e/driver.exe: build it first "
                              "(cmake --build --preset windows)")
            distribution = choose(args, build, work)
            print(f"Runs {distribution.origin}")
            print(f"setup.exe: {describe_setup(distribution.setup)}")
            print(f"Saver: {release.quoted(distribution.name)} (string 1 "
                  "of that setup.exe)")
            if distribution.warning:
                print(distribution.warning)
        except (Refused, release.Failure, release.NotChecked) as error:
            lines = str(error).splitlines()
            for line in lines:
                print(f"demo: {line}", file=sys.stderr)
            return verdict(EXIT_REFUSED, "refused before Wine started ("
                           f"{lines[0] if lines else 'see above'}"
                           f"{', and more above' if len(lines) > 1 else ''})"
                           "; nothing ran")
        display = None if args.headless else display_usable()
        try:
            worked, words = run(distribution, driver_exe, screenshots,
                                display, locale)
        except WineError as error:
            print(f"demo: Wine did not run: {error}", file=sys.stderr)
            return verdict(1, "Wine did not run (see above)")
    return verdict(0 if worked else 1, words)


if __name__ == "__main__":
    sys.exit(main())
