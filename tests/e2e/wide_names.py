#!/usr/bin/python3
"""End-to-end cases of the wide build, savers named beyond ASCII, under Wine.

    wide_names.py build SOURCE_DIR WORK_DIR      build the three savers
    wide_names.py run STATE DRIVER_EXE WORK_DIR  run every case

"Aurore Boréale", "Nordlicht über Köln" and "極光" are each built (in
WORK_DIR/build/NAME, with a payload of their own), installed by setup.exe
interactively and with /S, and removed by the uninstaller started by hand
(copied under an ASCII name beside setup.exe: the driver's case file and
command line are ANSI), in the 10 mode under the Western locale
(en_US.UTF-8, code page 1252) and, for "極光", the Japanese one (ja_JP.UTF-8,
932). In the 98 mode the Western name installs and is removed, and "極光"
is refused before anything is touched: one box, or exit 3 when silent.
The Western name also installs unattended from a folder whose path the
Western code page cannot hold (C:\\users\\Юлия\\Downloads\\...).
"極光" is built once more with languages (SAVER_LANGUAGES "ja;fr"), and
installed and removed in the 10 mode under the Japanese locale with every
box in Japanese, and under the French one (fr_FR.UTF-8, 1252) in French.

What is read back: the files in the Windows folder by their names (Wine
keeps them in UTF-8 on the host), the key and its values through the
driver's wide calls (key-wide), each text value in UTF-16, and the boxes as
the driver reads them, in the locale's ANSI code page: a box whose text
that code page cannot hold (the Japanese name under the Western locale) is
read with '?' in place of what it lacks, which the driver's reading loses,
not the box; its texts are then compared where the page holds them. So
under the French locale the name in the French boxes is read as "??": that
the wide box shows it whole, the driver cannot tell.
"""

import importlib.util
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from wineenv import Driver, WineEnv, WineError  # noqa: E402

SAVERS = (("western", "Aurore Boréale"), ("german", "Nordlicht über Köln"),
          ("japanese", "極光"))
# The savers built with languages, and their languages.
LANGUAGE_SAVERS = (("japanese_languages", "極光", "ja;fr"),)
WESTERN, JAPANESE, FRENCH = "en_US.UTF-8", "ja_JP.UTF-8", "fr_FR.UTF-8"
CODE_PAGES = {WESTERN: "cp1252", JAPANESE: "cp932", FRENCH: "cp1252"}
# The language file whose texts each locale's user reads.
LOCALE_LANGUAGES = {JAPANESE: "ja", FRENCH: "fr"}
REFUSAL = ("This screen saver's name holds characters that this version of "
           "Windows cannot use with its language setting. It installs on "
           "Windows NT, 2000, XP and later.")
SUFFIXES = e2e.SUFFIXES
UNINSTALL = e2e.UNINSTALL


def build(source, work):
    for folder, name, *languages in SAVERS + LANGUAGE_SAVERS:
        payload = os.path.join(work, "payload", folder)
        shutil.rmtree(payload, ignore_errors=True)
        os.makedirs(payload)
        shutil.copyfile(os.path.join(source, "samples", "sample.scr"),
                        os.path.join(payload, name + ".scr"))
        with open(os.path.join(payload, name + ".dat"), "w",
                  encoding="utf-8") as data:
            data.write(f"the data of {name}\n")
        folder_path = os.path.join(work, "build", folder)
        preset = os.environ.get("SETUP_WINDOWS_PRESET", "windows")
        for command in (["cmake", "-S", source, "--preset", preset, "-B",
                         folder_path, "-DBUILD_TESTING=OFF",
                         "-DSAVER_NAME=" + name,
                         "-DSAVER_PAYLOAD_DIR=" + payload] +
                        [f"-DSAVER_LANGUAGES={codes}" for codes in languages],
                        ["cmake", "--build", folder_path, "-j4", "--target",
                         "setup", "uninstall", "payload"]):
            done = subprocess.run(command, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, check=False)
            if done.returncode != 0:
                print(done.stdout.decode("utf-8", "replace"))
                return 1
    return 0


def shown(text, locale):
    """A text as the driver reads it from a box under `locale`: the ANSI
    code page's bytes, each as one character."""
    return text.encode(CODE_PAGES[locale], "replace").decode("latin-1")


def wide_key(driver, path):
    """The key through the wide calls: None, or {name: (type, bytes)}."""
    hex_path = path.encode("utf-16-le").hex()
    result = driver.env.wine([driver.exe, "key-wide", hex_path], check=True)
    events = Driver.events(result.stdout)
    if not events[0]["exists"]:
        return None
    values = {}
    for event in events[1:]:
        name = bytes.fromhex(event["name"]).decode("utf-16-le")
        values[name] = (event["type"], bytes.fromhex(event["hex"]))
    return values


def utf16(text):
    return text.encode("utf-16-le") + b"\0\0"


class WideCase:
    def __init__(self, env, driver, work, folder, name, locale, version):
        self.setup_exe = os.path.join(work, "build", folder, "setup.exe")
        self.uninstaller = os.path.join(work, "build", folder,
                                        "uninstall.exe")
        label = f"wide_{folder}_{version}_{locale.split('.')[0]}"
        self.case = e2e.Case(env, driver, self.setup_exe, label)
        shutil.rmtree(self.case.folder, ignore_errors=True)
        self.name, self.locale, self.version = name, locale, version
        self.driver = driver
        self.env = env

    def check(self, condition, message):
        self.case.check(condition, f"{self.case.name}: {message}")

    def reset(self):
        for suffix in SUFFIXES:
            path = os.path.join(self.env.windows_folder(), self.name + suffix)
            if os.path.lexists(path):
                os.remove(path)
        hex_path = f"{UNINSTALL}\\{self.name}".encode("utf-16-le").hex()
        self.env.wine([self.driver.exe, "delete-key-wide", hex_path],
                      check=True)

    def run(self, program, tail, exits, answers=()):
        cmdline = f"{self.windows}\\{program}" + (f" {tail}" if tail else "")
        return self.case.run(self.windows, cmdline, self.version,
                             answers=answers, program=program, exits=exits,
                             locale=self.locale)

    def lay_out(self):
        self.unix, self.windows = self.case.lay_out("", self.name)
        shutil.copyfile(self.uninstaller, os.path.join(self.unix,
                                                       "uninst.exe"))

    def expect_boxes(self, boxes, expected):
        self.check(len(boxes) == len(expected),
                   f"{len(boxes)} boxes {boxes!r}, expected {len(expected)}")
        for got, want in zip(boxes, expected):
            want = (shown(want[0], self.locale), shown(want[1], self.locale),
                    want[2], want[3])
            self.check(tuple(got) == want, f"box {got!r}, expected {want!r}")

    def installed(self):
        return [os.path.isfile(os.path.join(self.env.windows_folder(),
                                            self.name + suffix))
                for suffix in SUFFIXES]

    def expect_installed(self):
        payload = e2e.payload_contents(self.setup_exe)
        for suffix in SUFFIXES:
            path = os.path.join(self.env.windows_folder(), self.name + suffix)
            self.check(os.path.isfile(path) and
                       e2e.read(path) == payload[suffix],
                       f"{self.name + suffix} is not installed")
        values = wide_key(self.driver, f"{UNINSTALL}\\{self.name}")
        if values is None:
            self.check(False, f"the key {self.name} is missing")
            return
        path = f"{e2e.WINDOWS}\\{self.name}uninstall.exe"
        command = f'"{path}"' if " " in path else path
        for value, text in (("DisplayName", self.name),
                            ("UninstallString", command),
                            ("QuietUninstallString", command + " /S"),
                            ("DisplayIcon", path)):
            self.check(values.get(value) == (1, utf16(text)),
                       f"{value} {values.get(value)!r}, expected {text!r} "
                       "in UTF-16")
        for suffix in SUFFIXES:
            record = values.get(self.name + suffix)
            self.check(record is not None and record[0] == 3 and
                       len(record[1]) == 32,
                       f"no install record under {self.name + suffix}")

    def expect_removed(self):
        self.check(self.installed() == [False] * 3,
                   f"files left: {self.installed()}")
        self.check(wide_key(self.driver, f"{UNINSTALL}\\{self.name}") is None,
                   f"the key {self.name} is left")


def installs_and_removes(c, silent):
    c.reset()
    c.lay_out()
    tail = "/S" if silent else ""
    boxes = c.run("setup.exe", tail, (0,))
    c.expect_boxes(boxes, [] if silent else [e2e.confirmation(c.name),
                                             e2e.success(c.name)])
    c.expect_installed()
    boxes = c.run("uninst.exe", tail, (0,))
    c.expect_boxes(boxes, [] if silent else [e2e.removal_question(c.name),
                                             e2e.removed(c.name)])
    c.expect_removed()


def refused(c, silent):
    """Nothing touched: no file, no key, the payload as it was laid out."""
    c.reset()
    c.lay_out()
    tail = "/S" if silent else ""
    for program, caption in (("setup.exe", f"{c.name} Setup"),
                             ("uninst.exe", f"{c.name} Uninstall")):
        boxes = c.run(program, tail, (3,) if silent else (0,))
        c.expect_boxes(boxes, [] if silent else
                       [(caption, REFUSAL, e2e.OK, e2e.ICON)])
        c.expect_removed()
    c.check(sorted(os.listdir(c.unix)) ==
            sorted(["case.txt", "setup.exe", "uninst.exe"] +
                   [c.name + suffix for suffix in SUFFIXES]),
            f"the case folder changed: {sorted(os.listdir(c.unix))}")


def language_texts(code):
    """The texts of language `code`, by key, as the build's check of the
    language files reads them."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          os.pardir, os.pardir)
    found = importlib.util.spec_from_file_location(
        "languages", os.path.join(source, "cmake", "languages.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    mistakes, _, _, languages = module.check(
        os.path.join(source, "res", "languages"), [code])
    if mistakes:
        raise WineError("\n".join(mistakes))
    return languages[0][2]


def in_the_users_language(c, silent):
    """The saver built with languages, installed and removed with every box
    in the locale's language (the boxes are wide); no box when silent."""
    if silent:
        return
    words = language_texts(LOCALE_LANGUAGES[c.locale])

    def box(key, caption, buttons, icon, filled=c.name):
        return (caption.replace("%s", c.name),
                words[key].replace("%s", filled), buttons, icon)
    c.reset()
    c.lay_out()
    boxes = c.run("setup.exe", "", (0,))
    c.expect_boxes(boxes, [
        box("setup.question", words["setup.caption"], e2e.YES_NO,
            e2e.NO_ICON),
        box("setup.installed", "%s", e2e.OK, e2e.ICON)])
    c.expect_installed()
    boxes = c.run("uninst.exe", "", (0,))
    c.expect_boxes(boxes, [
        box("uninstall.question", words["uninstall.caption"], e2e.YES_NO,
            e2e.NO_ICON),
        # Its "%s" is the line of a removal that waits for a restart:
        # none here.
        box("uninstall.removed", "%s", e2e.OK, e2e.ICON, filled="")])
    c.expect_removed()


def from_a_folder_beyond_the_code_page(c, silent):
    """Started unattended from C:\\users\\Юлия\\Downloads\\...\\ under the
    Western locale, whose code page cannot hold the folder: the command
    line and the sources through the wide calls. Started by Wine itself
    (its command line from the host is Unicode), not through the driver,
    whose case file and command line are ANSI; unattended, so no box
    needs answering."""
    if not silent:
        return
    c.reset()
    folder = c.env.drive_c("users", "Юлия", "Downloads", "Quillaby-setup")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copyfile(c.setup_exe, os.path.join(folder, "setup.exe"))
    payload = e2e.payload_contents(c.setup_exe)
    for suffix in SUFFIXES:
        with open(os.path.join(folder, c.name + suffix), "wb") as f:
            f.write(payload[suffix])
    program = "C:\\users\\Юлия\\Downloads\\Quillaby-setup\\setup.exe"
    # The Windows version Wine reports to setup.exe, as the driver sets it
    # (an earlier case may have left the 98 mode).
    c.env.wine(["reg", "add", "HKCU\\Software\\Wine\\AppDefaults\\setup.exe",
                "/v", "Version", "/d", c.version, "/f"], check=True)
    result = c.env.wine([program, "/S"], locale=c.locale)
    c.check(result.returncode == 0, f"exit code {result.returncode}")
    c.expect_installed()
    c.reset()
    shutil.rmtree(c.env.drive_c("users", "Юлия"), ignore_errors=True)


def cases():
    """(folder, name, locale, version, body) of each case."""
    table = []
    for folder, name in SAVERS:
        table.append((folder, name, WESTERN, "win10", installs_and_removes))
    table.append(("japanese", "極光", JAPANESE, "win10", installs_and_removes))
    table.append(("western", "Aurore Boréale", WESTERN, "win98",
                  installs_and_removes))
    table.append(("japanese", "極光", WESTERN, "win98", refused))
    table.append(("western", "Aurore Boréale", WESTERN, "win10",
                  from_a_folder_beyond_the_code_page))
    for locale in (JAPANESE, FRENCH):
        table.append(("japanese_languages", "極光", locale, "win10",
                      in_the_users_language))
    return table


def run(state, driver_exe, work):
    env = WineEnv.load(state)
    driver = Driver(env, driver_exe)
    failed = 0
    for folder, name, locale, version, body in cases():
        for silent in (False, True):
            c = WideCase(env, driver, work, folder, name, locale, version)
            print(f"{c.case.name} {'/S' if silent else 'interactive'}")
            try:
                body(c, silent)
            except WineError as error:
                c.case.failures.append(f"{c.case.name}: {error}")
            for message in c.case.failures:
                print("FAIL:", message)
            failed += 1 if c.case.failures else 0
    return 1 if failed else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "build":
        return build(argv[2], argv[3])
    if len(argv) == 5 and argv[1] == "run":
        return run(argv[2], argv[3], argv[4])
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
