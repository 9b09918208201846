#!/usr/bin/python3
"""Runs a setup.exe under Wine in a throwaway prefix, from a distribution
folder, as a user would.

    demo.py BUILD_DIR [--zip ZIP | --payload DIR] [--screenshots DIR]
                      [--headless]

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

The folder or zip is checked before Wine starts: it must hold setup.exe and
the saver's three files (NAME.scr, NAME.dat, NAMEuninstall.exe), a zip
nothing else. The first lines say which setup.exe runs: its size, SHA-256
and signer (as the signature names it; scripts/verify-release checks the
signature itself), or that it is unsigned.

With a usable display ($DISPLAY) the real boxes appear there and you answer
them. Without one, the run happens on a private Xvfb: every box is answered
(Yes, then OK), printed and saved as a PNG. Either way the run ends by
listing the installed files and the saver's Uninstall key as the registry
holds it.

Exit code: 0 when setup.exe ran and ended with 0, 1 when it did not, 2 when
the folder, zip or build is refused before Wine starts (one line each).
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
from wineenv import (Driver, WineEnv, WineError, cache_value,  # noqa: E402
                     windows_path)
import verify_release as release  # noqa: E402

SUFFIXES = release.SUFFIXES
UNINSTALL = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
DISK = "Saver Disk"  # the distribution folder, on the prefix's C: drive
EXIT_REFUSED = 2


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


def run_headless(env, driver_exe, screenshots):
    os.makedirs(screenshots, exist_ok=True)
    case = os.path.join(env.root, "demo-case.txt")
    Driver.case_file(case, f"C:\\{DISK}", f'"C:\\{DISK}\\setup.exe"',
                     "winxp", step=True, timeout=120)
    process = subprocess.Popen(
        ["wine", driver_exe, "run", windows_path(case)],
        env=env.environment(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL)
    number = 0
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
            print(f"Box {number}: caption \"{event['caption']}\", buttons "
                  f"{' '.join(b.upper() for b in event['buttons'])}")
            for text_line in event["text"].split("\n"):
                print(f"    {text_line}")
            print(f"  answered {event['answer'].upper()}; screenshot {path}")
            process.stdin.write(b"\n")
            process.stdin.flush()
        elif event["event"] == "start":
            continue
        elif event["event"] == "exit":
            exit_code = event["code"]
            break
        else:
            print("Driver:", event)
            break
    process.wait(timeout=60)
    return exit_code


def run_on_display(env):
    print("The boxes of setup.exe appear on your display; answer them.")
    result = env.wine([f"C:\\{DISK}\\setup.exe"], timeout=None,
                      cwd=env.drive_c(DISK))
    return result.returncode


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
    key = driver.key(key_path)
    print(f"\nRegistry key HKEY_LOCAL_MACHINE\\{key_path}:")
    if not key["exists"]:
        print("  missing")
        return
    print(f"  class \"{key['class']}\"")
    types = {1: "REG_SZ"}
    for name, (kind, data) in key["values"].items():
        text = data.decode("latin-1")
        print(f"  {name:16} {types.get(kind, kind)}, {len(data)} bytes: "
              f"{text.rstrip(chr(0))}" + ("\\0" if text.endswith("\0")
                                          else ""))


def run(distribution, driver_exe, screenshots, display):
    """Lays out the distribution in a fresh prefix, runs its setup.exe and
    reports; returns setup.exe's exit code (None if it did not end)."""
    if display:
        env = WineEnv.create_on_display(display, name="setup-demo-")
    else:
        print("No usable display: running on a private Xvfb, answering Yes "
              "and OK.")
        env = WineEnv.create(name="setup-demo-")
    exit_code = None
    try:
        print(f"Throwaway Wine prefix {env.prefix}\n")
        source = env.drive_c(DISK)
        distribution.lay_out(source)
        list_folder(source)
        print(f"\nRunning \"C:\\{DISK}\\setup.exe\" under Wine\n")
        if display:
            exit_code = run_on_display(env)
        else:
            exit_code = run_headless(env, driver_exe, screenshots)
        print(f"\nsetup.exe ended with exit code {exit_code}")
        report(env, Driver(env, driver_exe), source, distribution.name)
    finally:
        env.stop()
    return exit_code


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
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
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    # The build's own end-to-end driver, or the one SETUP_E2E_DRIVER names
    # (the LLVM build's tests take the windows build's: see the README).
    driver_exe = os.environ.get("SETUP_E2E_DRIVER") or \
        os.path.join(build, "tests", "e2e", "driver.exe")
    screenshots = os.path.abspath(args.screenshots or
                                  os.path.join(build, "demo-screenshots"))
    with tempfile.TemporaryDirectory(prefix="setup-demo-check-") as work:
        try:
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
            for line in str(error).splitlines():
                print(f"demo: {line}", file=sys.stderr)
            return EXIT_REFUSED
        display = None if args.headless else display_usable()
        try:
            exit_code = run(distribution, driver_exe, screenshots, display)
        except WineError as error:
            print(f"demo: Wine did not run: {error}", file=sys.stderr)
            return 1
    return 0 if exit_code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
