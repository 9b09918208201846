#!/usr/bin/python3
"""Wine under each locale the end-to-end tests use, through the helper
that runs a program under a given locale (wineenv.locale_environment, the
`locale` and `ui_locale` arguments of WineEnv.wine and Driver.run): the
probe program and the copy of itself it starts report the ANSI code page,
the interface language and the system's default language of that locale,
whatever the locale variables of the caller, and in an order that goes
back and forth between the locales in the one running wineserver and
prefix; and with an interface language of another locale, that language
beside the system locale's code page.

    locales.py STATE PROBE_EXE

Exit 0 when every check holds, 1 with the failed checks named."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wineenv import WineEnv, WineError, locale_environment  # noqa: E402

# locale: (ANSI code page, OEM code page, language: the interface language,
# the system's default language and the user's locale alike).
LOCALES = {
    "en_US.UTF-8": (1252, 437, 0x0409),
    "fr_FR.UTF-8": (1252, 850, 0x040C),
    "de_DE.UTF-8": (1252, 850, 0x0407),
    "ja_JP.UTF-8": (932, 932, 0x0411),
    "ru_RU.UTF-8": (1251, 866, 0x0419),
}
# Back and forth: each locale after another whose code page differs.
ORDER = ["ja_JP.UTF-8", "en_US.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8",
         "ja_JP.UTF-8", "de_DE.UTF-8", "ru_RU.UTF-8", "en_US.UTF-8"]
# What a caller's environment might hold, which the helper must override.
CALLER = {"LANG": "de_DE.UTF-8", "LC_MESSAGES": "ja_JP.UTF-8",
          "LC_CTYPE": "ru_RU.UTF-8", "LANGUAGE": "fr"}

failures = []


def check(condition, what):
    print(("ok: " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)


def probe(env, exe, locale, ui_locale=None):
    """The probe's and its started copy's lines under locale (and
    ui_locale)."""
    result = env.wine([exe, "child"], locale=locale, ui_locale=ui_locale,
                      timeout=60)
    lines = [json.loads(line) for line in
             result.stdout.decode("latin-1").splitlines()
             if line.startswith("{")]
    check(result.returncode == 0, f"{locale}: the probe ran "
          f"(exit {result.returncode}, {lines})")
    return lines


def expect_seen(env, exe, locale, ui_locale, want):
    """Under locale (and ui_locale) the probe and the copy it started each
    report, and each sees want: the ANSI and OEM code pages, the interface
    language, the system's default language and the user's locale."""
    what = locale if ui_locale is None else (
        f"{locale} with the interface of {ui_locale}")
    lines = probe(env, exe, locale, ui_locale)
    check([line.get("who") for line in lines] == ["probe", "started"],
          f"{what}: the probe and the copy it started each report ({lines})")
    for line in lines:
        got = (line.get("acp"), line.get("oemcp"), line.get("ui_language"),
               line.get("system_language"), line.get("user_locale"))
        check(got == want, f"{what}: {line.get('who')} sees code pages "
              f"{want[0]}/{want[1]} and languages {want[2]:#06x} (interface), "
              f"{want[3]:#06x} (system), {want[4]:#06x} (locale): {got}")


def main(argv):
    env = WineEnv.load(argv[1])
    exe = argv[2]
    os.environ.update(CALLER)
    try:
        for locale in ORDER:
            acp, oemcp, language = LOCALES[locale]
            expect_seen(env, exe, locale, None,
                        (acp, oemcp, language, language, language))
        # An interface language of another locale than the system's: the
        # code pages and the system's language stay the system locale's.
        for system, interface in (("fr_FR.UTF-8", "ja_JP.UTF-8"),
                                  ("ja_JP.UTF-8", "de_DE.UTF-8")):
            acp, oemcp, system_language = LOCALES[system]
            ui_language = LOCALES[interface][2]
            expect_seen(env, exe, system, interface,
                        (acp, oemcp, ui_language, system_language,
                         ui_language))
        # A locale this machine lacks is refused, not run in English.
        try:
            locale_environment(dict(os.environ), "xx_XX.UTF-8")
            check(False, "a locale that is not generated is refused")
        except WineError as error:
            check("xx_XX.UTF-8 is not generated" in str(error),
                  f"a locale that is not generated is refused: {error}")
    except WineError as error:
        check(False, f"Wine: {error}")
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
