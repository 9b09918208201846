"""The programs' own texts in other languages: checks the language files of
res/languages/ for the languages a build lists, and writes what the build
makes of them.

    languages.py FOLDER LANGUAGES OUTPUT_FOLDER

FOLDER holds one file a language (CODE.txt, UTF-8; en.txt the English, whose
keys every other file translates: its head says the format). LANGUAGES is
the build's list (SAVER_LANGUAGES, ";" between codes). Every mistake found
is printed, one a line, naming the language, the key and what is wrong, and
the exit code is 1; without any, OUTPUT_FOLDER gets languages_setup.rc and
languages_uninstall.rc (each language's string table in its own LANGUAGE,
at strings of its own), languages_table.cpp (the build's table of
languages) and, for the host's tests, language_texts.h (every text of each
language in its code page), and the exit code is 0.

A language's texts are strings FIRST + number, FIRST = 32 * its place in
the list (English, the code's own, is not counted and has no table); the
number is the key's place among the shared keys, then among its program's,
in en.txt's order (core.h, setup.h and uninstall.h number them alike).
"""
import os
import re
import sys

PROGRAMS = ("setup", "uninstall")
# Formats whose text names paths whole: what a translation holds besides
# its "%s" may be this many bytes longer than the English one's, the room
# that its buffer has more in a build with languages
# (OWN_TEXT_FORMAT_ROOM, src/core/languages/own_text.h).
PATH_FORMATS = {"setup.copy_failure": 16}
STRIDE = 32  # strings a language takes: two blocks of 16
TEXT_BUFFER_SIZE = 256
HEADERS = ("langid", "codepage", "match")


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in "n\\":
            out.append("\n" if text[i + 1] == "n" else "\\")
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def read_language(path, code, mistakes):
    """The file's header values and its texts by key, in the file's order."""
    header, texts = {}, {}
    try:
        with open(path, encoding="utf-8") as file:
            lines = file.read().split("\n")
    except UnicodeDecodeError as error:
        mistakes.append(f"{code}: {os.path.basename(path)} is not UTF-8 "
                        f"({error.reason} at byte {error.start}).")
        return header, texts
    for number, line in enumerate(lines, 1):
        stripped = line.strip()
        if stripped == "" or stripped.startswith("#"):
            continue
        where = f"{code}: line {number}"
        if stripped.startswith("!"):
            name, _, value = stripped[1:].partition(" ")
            if name not in HEADERS:
                mistakes.append(f"{where}: \"!{name}\" is not one of "
                                f"!{', !'.join(HEADERS)}.")
            else:
                header[name] = value.strip()
            continue
        key, equals, text = line.partition(" = ")
        key = key.strip()
        if not equals or not re.fullmatch(r"[a-z]+\.[a-z0-9_]+", key):
            mistakes.append(f"{where}: not a \"key = text\" line.")
            continue
        if key in texts:
            mistakes.append(f"{code}: {key}: given twice (line {number}).")
            continue
        texts[key] = unescape(text)
    for name in HEADERS:
        if name not in header:
            mistakes.append(f"{code}: the header lacks \"!{name}\".")
    return header, texts


def language_facts(code, header, mistakes):
    """(LANGID, code page, the one other LANGID served or 0 for any)."""
    facts = []
    for name in HEADERS:
        value = header.get(name, "0")
        if name == "match" and value == "any":
            facts.append(0)
            continue
        try:
            number = int(value, 0)
        except ValueError:
            mistakes.append(f"{code}: !{name} \"{value}\" is not a number"
                            + (" or \"any\"." if name == "match" else "."))
            number = 0
        if not 0 <= number <= 0xFFFF:
            mistakes.append(f"{code}: !{name} {value} is out of range.")
            number = 0
        facts.append(number)
    if facts[1]:
        try:
            "".encode(f"cp{facts[1]}")
        except LookupError:
            mistakes.append(f"{code}: !codepage {facts[1]} is not a code "
                            "page this build knows.")
            facts[1] = 0
    return tuple(facts)


def check_text(code, key, english, text, code_page, mistakes):
    if text.count("%s") != english.count("%s"):
        mistakes.append(
            f"{code}: {key}: has {text.count('%s')} \"%s\" where English has "
            f"{english.count('%s')}: \"%s\" lost or added.")
    if text.count("\n") != english.count("\n") or (
            english.startswith("\n") != text.startswith("\n")):
        mistakes.append(f"{code}: {key}: its line breaks (\\n) are not "
                        "English's.")
    if text.strip() == "":
        mistakes.append(f"{code}: {key}: the text is empty.")
    if key in PATH_FORMATS:
        room = len(english.replace("%s", "")) + PATH_FORMATS[key]
        for name, encoding in ((f"code page {code_page}", f"cp{code_page}"),
                               ("UTF-8", "utf-8")):
            try:
                around = len(text.replace("%s", "").encode(encoding))
            except (UnicodeEncodeError, LookupError):
                continue
            if around > room:
                mistakes.append(
                    f"{code}: {key}: {around} bytes besides its \"%s\" in "
                    f"{name}, where the paths it names whole leave {room}.")
    # A build for names beyond ASCII holds every text in UTF-8, in the same
    # buffers.
    utf8 = len(text.encode("utf-8"))
    if utf8 >= TEXT_BUFFER_SIZE:
        mistakes.append(f"{code}: {key}: {utf8} bytes in UTF-8, as a build "
                        "for names beyond ASCII holds it; a text is at most "
                        f"{TEXT_BUFFER_SIZE - 1}.")
    if not code_page:
        return
    try:
        encoded = text.encode(f"cp{code_page}")
    except UnicodeEncodeError as error:
        mistakes.append(f"{code}: {key}: \"{text[error.start]}\" (U+"
                        f"{ord(text[error.start]):04X}) is not in code page "
                        f"{code_page}, which shows the language's texts.")
        return
    if len(encoded) >= TEXT_BUFFER_SIZE:
        mistakes.append(f"{code}: {key}: {len(encoded)} bytes in code page "
                        f"{code_page}; a text is at most "
                        f"{TEXT_BUFFER_SIZE - 1}.")


def check(folder, codes):
    mistakes = []
    known = sorted(name[:-4] for name in os.listdir(folder)
                   if name.endswith(".txt"))
    english_header, english = read_language(
        os.path.join(folder, "en.txt"), "en", mistakes)
    keys = list(english)
    languages, seen = [], set()
    for code in codes:
        if code in seen:
            mistakes.append(f"SAVER_LANGUAGES: \"{code}\" is listed twice.")
            continue
        seen.add(code)
        if code not in known:
            mistakes.append(
                f"SAVER_LANGUAGES: \"{code}\" is not a language of this build "
                f"(res/languages has {', '.join(known)}).")
            continue
        if code == "en":
            continue  # the code's own texts: no table
        header, texts = read_language(os.path.join(folder, f"{code}.txt"),
                                      code, mistakes)
        facts = language_facts(code, header, mistakes)
        for key in keys:
            if key not in texts:
                mistakes.append(f"{code}: {key}: missing (English: "
                                f"\"{english[key]}\").".replace("\n", "\\n"))
            else:
                check_text(code, key, english[key], texts[key], facts[1],
                           mistakes)
        for key in texts:
            if key not in english:
                mistakes.append(f"{code}: {key}: not a key of en.txt.")
        languages.append((code, facts, texts))
    return mistakes, keys, english, languages


def numbered(keys, program):
    """The keys that `program` shows, with their numbers."""
    shared = [key for key in keys if key.startswith("shared.")]
    own = [key for key in keys if key.startswith(program + ".")]
    return list(enumerate(shared + own))


def wide_literal(text):
    # Every character escaped: both resource compilers read four hex digits
    # after \x in a wide string, and none of the text is left to be taken
    # for a fifth.
    return 'L"' + "".join(f"\\x{ord(c):04x}" for c in text) + '"'


def c_literal(data):
    return '"' + "".join(f"\\{b:03o}" for b in data) + '"'


def write(path, text):
    # Written only when it changes, so that a configure again rebuilds
    # nothing.
    if os.path.exists(path):
        with open(path, encoding="utf-8") as file:
            if file.read() == text:
                return
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def generate(keys, english, languages, output):
    for program in PROGRAMS:
        lines = [f"// Made by the build (cmake/languages.py): {program}'s "
                 "own texts in the build's languages."]
        for place, (code, facts, texts) in enumerate(languages, 1):
            lines += ["", f"// {code}",
                      f"LANGUAGE 0x{facts[0] & 0x3FF:02x}, "
                      f"0x{facts[0] >> 10:02x}",
                      "STRINGTABLE", "BEGIN"]
            for number, key in numbered(keys, program):
                lines.append(f"  {STRIDE * place + number} "
                             f"{wide_literal(texts[key])}")
            lines.append("END")
        write(os.path.join(output, f"languages_{program}.rc"),
              "\n".join(lines) + "\n")
    rows = [f"    {{0x{facts[0]:04X}, {facts[1]}, 0x{facts[2]:04X}, "
            f"{STRIDE * place}}},  // {code}"
            for place, (code, facts, _) in enumerate(languages, 1)]
    write(os.path.join(output, "languages_table.cpp"),
          "// Made by the build (cmake/languages.py) from SAVER_LANGUAGES: "
          "each\n// language's identifier, code page, the other identifier "
          "it serves\n// (0: every variant) and its first string.\n"
          '#include "core.h"\n\n'
          "extern const BuildLanguage BUILD_LANGUAGES[] = {\n"
          + ("\n".join(rows) if rows else "    {0, 0, 0, 0}") + "\n};\n"
          f"extern const int BUILD_LANGUAGE_COUNT = {len(rows)};\n")
    # The tests' view: every language's texts as the system shows them,
    # in its code page, by program and number.
    entries = []
    for place, (code, facts, texts) in enumerate(languages, 1):
        for program in PROGRAMS:
            for number, key in numbered(keys, program):
                entries.append(
                    f'    {{"{code}", "{program}", "{key}", {number}, '
                    f"{STRIDE * place + number}, "
                    f"{c_literal(texts[key].encode(f'cp{facts[1]}'))}}},")
    for program in PROGRAMS:
        for number, key in numbered(keys, program):
            entries.append(f'    {{"en", "{program}", "{key}", {number}, 0, '
                           f"{c_literal(english[key].encode('cp1252'))}}},")
    write(os.path.join(output, "language_texts.h"),
          "// Made by the build (cmake/languages.py): each text of each "
          "language as\n// the system shows it (in the language's code page), "
          "for the tests.\n#ifndef LANGUAGE_TEXTS_H\n#define LANGUAGE_TEXTS_H\n"
          "\nstruct LanguageText {\n  const char *Code;\n  const char "
          "*Program;\n  const char *Key;\n  unsigned Number;\n  unsigned "
          "String;  // 0: English, the code's own\n  const char *Text;\n};\n"
          "\ninline const LanguageText LANGUAGE_TEXTS[] = {\n"
          + "\n".join(entries) + "\n};\n\n#endif\n")


def main():
    folder, listed, output = sys.argv[1:4]
    codes = [code.strip() for code in listed.replace(",", ";").split(";")
             if code.strip()]
    mistakes, keys, english, languages = check(folder, codes)
    if mistakes:
        print("\n".join(mistakes))
        return 1
    os.makedirs(output, exist_ok=True)
    # In the order of their codes, whatever the order listed: the images
    # then follow from the set of languages alone, which a published
    # setup.exe's string tables tell (the release check rebuilds from them).
    languages.sort(key=lambda language: language[0])
    generate(keys, english, languages, output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
