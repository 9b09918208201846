#!/usr/bin/python3
"""Both programs built with languages, under Wine in the user's locale: the
confirmation of setup.exe and the uninstaller's question in French, German
and Japanese under those locales, and in English under an English one, read
from the box as the end-to-end driver reads every box (in the locale's ANSI
code page).

    languages.py build SOURCE_DIR WORK_DIR PRESET
    languages.py run STATE SOURCE_DIR WORK_DIR DRIVER_EXE

The first builds the programs in WORK_DIR with PRESET and SAVER_LANGUAGES
"fr;de;ja" (a fixture of its own, which needs no Wine machine); the second
runs them. STATE is the end-to-end tests' Wine machine. Each run goes through
the driver under its locale (Driver.run's `locale`: wineenv's
locale_environment), which Wine reads at each program's start: one machine
and its running wineserver serve every locale. A locale this machine has
not generated makes the test report itself skipped.
"""
import importlib.util
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wineenv import Driver, WineEnv, locale_generated  # noqa: E402

SKIPPED = 77
LANGUAGES = "fr;de;ja"
# (locale, the language file whose texts it shows, the locale's ANSI code
# page)
LOCALES = [("fr_FR.UTF-8", "fr", 1252), ("de_DE.UTF-8", "de", 1252),
           ("ja_JP.UTF-8", "ja", 932), ("en_US.UTF-8", "en", 1252)]
NAME = "Quillaby"


def texts(source):
    found_module = importlib.util.spec_from_file_location(
        "languages", os.path.join(source, "cmake", "languages.py"))
    module = importlib.util.module_from_spec(found_module)
    found_module.loader.exec_module(module)
    folder = os.path.join(source, "res", "languages")
    mistakes, _, english, languages = module.check(folder,
                                                   LANGUAGES.split(";"))
    if mistakes:
        sys.exit("\n".join(mistakes))
    found = {"en": english}
    found.update({code: texts for code, _, texts in languages})
    return found


def build(source, work, preset):
    folder = os.path.join(work, "build")
    subprocess.run(["cmake", "-S", source, "--preset", preset, "-B", folder,
                    "-DBUILD_TESTING=OFF", "-DSAVER_LANGUAGES=" + LANGUAGES],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "-j4", "--target", "setup",
                    "uninstall"], check=True, stdout=subprocess.DEVNULL)
    return 0


def run(state, source, work, driver_exe):
    missing = [locale for locale, _, _ in LOCALES
               if not locale_generated(locale)]
    if missing:
        print(f"SKIPPED: the locales {missing} are not installed "
              "(scripts/install-deps)")
        return SKIPPED
    language_texts = texts(source)
    built = os.path.join(work, "build")
    env = WineEnv.load(state)
    driver = Driver(env, driver_exe)
    folder = env.drive_c("cases", "languages")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    programs = {"setup": "setup.exe", "uninstall": NAME + "uninstall.exe"}
    for program, file_name in programs.items():
        shutil.copyfile(os.path.join(built, program + ".exe"),
                        os.path.join(folder, file_name))
    failures = []
    for locale, code, code_page in LOCALES:
        for program, file_name in programs.items():
            case = os.path.join(folder, "case.txt")
            Driver.case_file(case, "C:\\cases\\languages",
                             f"C:\\cases\\languages\\{file_name}", "", ["no"],
                             program=file_name)
            events = driver.run(case, locale=locale)
            boxes = [(e["caption"].encode("latin-1"),
                      e["text"].encode("latin-1"))
                     for e in events if e["event"] == "box"]
            words = language_texts[code]
            expected = [(words[f"{program}.caption"].replace("%s", NAME)
                         .encode(f"cp{code_page}"),
                         words[f"{program}.question"].replace("%s", NAME)
                         .encode(f"cp{code_page}"))]
            exits = [e["code"] for e in events if e["event"] == "exit"]
            print(f"{locale} {program}: {boxes}, exit {exits}")
            if boxes != expected or exits != [0]:
                failures.append(f"{locale} {program}: boxes {boxes}, exit "
                                f"{exits}; expected {expected}, exit [0]")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


def main(argv):
    if len(argv) == 5 and argv[1] == "build":
        return build(argv[2], argv[3], argv[4])
    if len(argv) == 6 and argv[1] == "run":
        return run(argv[2], argv[3], argv[4], argv[5])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
