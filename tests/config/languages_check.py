"""The check of the language files (cmake/languages.py): a table of broken
French files, each of which must be refused with the lines given, every
mistake at once; the files as they are must be accepted.

    languages_check.py LANGUAGES_PY FOLDER SCRATCH
"""
import os
import shutil
import subprocess
import sys

# (what is wrong, how fr.txt is changed: (old, new) replacements, the
# lines the refusal must hold, all of them and in order)
CASES = [
    ("a text missing",
     [("setup.caption = Installation de %s\n", "")],
     ['fr: setup.caption: missing (English: "%s Setup").']),
    ("a %s lost",
     [("Voulez-vous installer %s", "Voulez-vous installer")],
     ['fr: setup.question: has 0 "%s" where English has 1: "%s" lost or '
      'added.']),
    ("a %s added",
     [("%s n'est pas installé.", "%s n'est pas installé (%s).")],
     ['fr: uninstall.not_installed: has 2 "%s" where English has 1: "%s" '
      'lost or added.']),
    ("a line break lost, and a key unknown",
     [("Installation réussie\u00a0!\\n", "Installation réussie\u00a0! "),
      ("setup.fatal_error =", "setup.fatal = Erreur\nsetup.fatal_error =")],
     ["fr: setup.installed: its line breaks (\\n) are not English's.",
      "fr: setup.fatal: not a key of en.txt."]),
    ("a character outside the code page",
     [("Erreur fatale", "Erreur fatale \u2713")],
     ['fr: setup.fatal_error: "\u2713" (U+2713) is not in code page 1252, '
      "which shows the language's texts."]),
    ("a text given twice, a line that is no text, no code page",
     [("!codepage 1252\n", ""),
      ("shared.error = Erreur\n",
       "shared.error = Erreur\nshared.error = Faute\nErreur\n")],
     ["fr: shared.error: given twice (line 9).",
      "fr: line 10: not a \"key = text\" line.",
      'fr: the header lacks "!codepage".']),
    ("a text too long for its buffer",
     [("Erreur fatale", "Erreur fatale " + "x" * 250)],
     ["fr: setup.fatal_error: 264 bytes in UTF-8, as a build for names "
      "beyond ASCII holds it; a text is at most 255.",
      "fr: setup.fatal_error: 264 bytes in code page 1252; a text is at "
      "most 255."]),
    ("a copy failure's format too long for the two paths it names",
     [("setup.copy_failure = %s vers %s",
       "setup.copy_failure = Copie impossible de %s vers %s")],
     ["fr: setup.copy_failure: 26 bytes besides its \"%s\" in code page "
      "1252, where the paths it names whole leave 20.",
      "fr: setup.copy_failure: 26 bytes besides its \"%s\" in UTF-8, where "
      "the paths it names whole leave 20."]),
    ("a text too long in UTF-8 alone",
     [("Erreur fatale", "Erreur fatale " + "é" * 130)],
     ["fr: setup.fatal_error: 274 bytes in UTF-8, as a build for names "
      "beyond ASCII holds it; a text is at most 255."]),
]


def run(script, folder, scratch):
    result = subprocess.run([sys.executable, script, folder, "en;fr",
                             os.path.join(scratch, "out")],
                            capture_output=True, text=True)
    return result.returncode, result.stdout.splitlines()


def main():
    script, folder, scratch = sys.argv[1:4]
    failures = []
    code, lines = run(script, folder, scratch)
    if code != 0 or lines:
        failures.append(f"the files as they are: exit {code}, {lines}")
    for what, edits, expected in CASES:
        shutil.rmtree(scratch, ignore_errors=True)
        shutil.copytree(folder, scratch)
        path = os.path.join(scratch, "fr.txt")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for old, new in edits:
            if old not in text:
                failures.append(f"{what}: fr.txt has no {old!r} to change")
            text = text.replace(old, new, 1)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        code, lines = run(script, scratch, scratch)
        if code != 1 or lines != expected:
            failures.append(f"{what}: exit {code}, lines {lines}, expected "
                            f"exit 1 and {expected}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
