"""Both programs built with every language of res/languages, read back as
Windows reads them: each language's string table in its own LANGUAGE, its
texts those of its file, at its own strings; string 1 still the saver's
name alone in English (United States); and what the languages cost,
against the build's own images without them.

    check_languages.py SOURCE_DIR WORK_DIR PRESET DEFAULT_SETUP
                       DEFAULT_UNINSTALL [-DSETTING=VALUE...]

Builds the tree in WORK_DIR with the toolchain's preset PRESET and
SAVER_LANGUAGES set to every language; DEFAULT_SETUP and DEFAULT_UNINSTALL
are the images of the build without languages that runs the test, and
the settings after them (its SAVER_NAME, SAVER_PAYLOAD_DIR) are its own,
given to this build too, so that both images name the same saver.
"""
import importlib.util
import os
import struct
import subprocess
import sys
import unittest

import pefile

RT_STRING = 6
ENGLISH_US = 0x0409
STRIDE = 32
# What a language may add to each program's resources: its strings, with
# their blocks' part of the resource directory. setup.exe's texts fit;
# the uninstaller's do not, as its English texts alone take 1,636 bytes in
# UTF-16: its bound is two blocks of 512 bytes more, until the texts are
# shorter (docs/size.md).
LANGUAGE_BUDGET = {"setup": 1536, "uninstall": 2560}
# The layer's code and table, once, in .text and .data.
LAYER_BUDGET = 1024


def load_languages_module(source):
    found = importlib.util.spec_from_file_location(
        "languages", os.path.join(source, "cmake", "languages.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def string_blocks(image):
    """{(block, language): (bytes, resource directory bytes of the block)}"""
    blocks = {}
    for kind in image.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != RT_STRING:
            continue
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                blocks[(name.id, language.id)] = image.get_data(
                    data.OffsetToData, data.Size)
    return blocks


def block_strings(block):
    offset, strings = 0, []
    for _ in range(16):
        (length,) = struct.unpack_from("<H", block, offset)
        strings.append(block[offset + 2:offset + 2 + 2 * length]
                       .decode("utf-16-le"))
        offset += 2 + 2 * length
    return strings


def section_sizes(image):
    """Each section's bytes in the file, and in memory."""
    return {section.Name.rstrip(b"\0").decode():
            (section.SizeOfRawData, section.Misc_VirtualSize)
            for section in image.sections}


class Images(unittest.TestCase):
    maxDiff = None

    def check_program(self, program, image, default):
        blocks = string_blocks(image)
        # String 1: the name, in English (United States), as without
        # languages.
        self.assertEqual(string_blocks(default)[(1, ENGLISH_US)],
                         blocks.pop((1, ENGLISH_US)), program)
        costs = {}
        for place, (code, facts, texts) in enumerate(LANGUAGES, 1):
            numbered = MODULE.numbered(KEYS, program)
            first_block = STRIDE * place // 16 + 1
            last_block = (STRIDE * place + len(numbered) - 1) // 16 + 1
            found = {}
            cost = 0
            for block in range(first_block, last_block + 1):
                data = blocks.pop((block, facts[0]), None)
                self.assertIsNotNone(
                    data, f"{program}: {code}: block {block} in language "
                    f"0x{facts[0]:04X}")
                if data is None:
                    continue
                for index, text in enumerate(block_strings(data)):
                    found[(block - 1) * 16 + index] = text
                # The block's data (aligned to 4 bytes) and its directory:
                # its name entry, a language directory with one entry and
                # the data entry.
                cost += (len(data) + 3) // 4 * 4 + 8 + 16 + 8 + 16
            for number, key in numbered:
                self.assertEqual(texts[key], found.pop(STRIDE * place + number),
                                 f"{program}: {code}: {key}")
            self.assertEqual({}, {k: v for k, v in found.items() if v},
                             f"{program}: {code}: strings of no key")
            costs[code] = cost
        self.assertEqual({}, blocks, f"{program}: blocks of no language")
        print(f"{program}: bytes of resources a language: {costs}")
        for code, cost in costs.items():
            with self.subTest(program=program, language=code):
                self.assertLessEqual(cost, LANGUAGE_BUDGET[program])
        sizes, default_sizes = section_sizes(image), section_sizes(default)
        print(f"{program}: sections {sizes}, without languages "
              f"{default_sizes}")
        # The languages' strings in .rsrc; .text and .data only the layer
        # (its code, its look-up's name, its table), once: what they hold,
        # whatever file blocks that takes.
        grown = (sizes[".text"][1] - default_sizes[".text"][1] +
                 sizes[".data"][1] - default_sizes[".data"][1])
        print(f"{program}: the layer: {grown} bytes in .text and .data")
        self.assertLessEqual(grown, LAYER_BUDGET, program)
        self.assertLessEqual(sizes[".rsrc"][0] - default_sizes[".rsrc"][0],
                             sum(costs.values()) + 511, program)

    def test_setup(self):
        self.check_program("setup", pefile.PE(SETUP), pefile.PE(DEFAULT_SETUP))

    def test_uninstaller(self):
        self.check_program("uninstall", pefile.PE(UNINSTALL),
                           pefile.PE(DEFAULT_UNINSTALL))


def build(source, work, preset, codes, settings):
    build_folder = os.path.join(work, "build")
    subprocess.run(["cmake", "-S", source, "--preset", preset, "-B",
                    build_folder, "-DBUILD_TESTING=OFF",
                    "-DSAVER_LANGUAGES=" + ";".join(codes)] + settings,
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_folder, "-j4", "--target",
                    "setup", "uninstall"], check=True,
                   stdout=subprocess.DEVNULL)
    return (os.path.join(build_folder, "setup.exe"),
            os.path.join(build_folder, "uninstall.exe"))


if __name__ == "__main__":
    SOURCE, WORK, PRESET, DEFAULT_SETUP, DEFAULT_UNINSTALL = sys.argv[1:6]
    MODULE = load_languages_module(SOURCE)
    FOLDER = os.path.join(SOURCE, "res", "languages")
    CODES = sorted(name[:-4] for name in os.listdir(FOLDER)
                   if name.endswith(".txt"))
    MISTAKES, KEYS, ENGLISH, LANGUAGES = MODULE.check(FOLDER, CODES)
    if MISTAKES:
        sys.exit("\n".join(MISTAKES))
    SETUP, UNINSTALL = build(SOURCE, WORK, PRESET, CODES, sys.argv[6:])
    unittest.main(argv=[sys.argv[0], "-v"])
