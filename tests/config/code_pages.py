#!/usr/bin/env python3
"""cmake/name_code_pages.py, run as the configure runs it: for each name
of the table, the 95 family's code pages that hold it (one a line), the
configure's line that says where it installs, and saver_code_pages.h's
list; a name that is not UTF-8 refused with exit 2.

    code_pages.py PYTHON SCRIPT"""
import subprocess
import sys
import unittest

PYTHON = SCRIPT = None
EVERY_PAGE = [874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255,
              1256, 1257]

# (name, the pages that hold it exactly, the pages' part of the line).
CASES = [
    ('Quillaby', EVERY_PAGE, None),
    ('Aurore Boréale', [936, 1250, 1252, 1254, 1256, 1257],
     'only with the Simplified Chinese (936), Central European (1250), '
     'Western European (1252), Turkish (1254), Arabic (1256) or Baltic '
     '(1257) code pages.'),
    ('Nordlicht über Köln', [1250, 1252, 1254, 1257],
     'only with the Central European (1250), Western European (1252), '
     'Turkish (1254) or Baltic (1257) code pages.'),
    ('極光', [932, 936, 949, 950],
     'only with the Japanese (932), Simplified Chinese (936), Korean (949) '
     'or Traditional Chinese (950) code pages.'),
    # ½ is in four single-byte pages alone; Greek with its accents only in
    # Greek's page (the double-byte pages hold the letters without them);
    # Hebrew and Thai each in their own.
    ('Café ½', [1252, 1254, 1256, 1257],
     'only with the Western European (1252), Turkish (1254), Arabic (1256) '
     'or Baltic (1257) code pages.'),
    ('Ελληνικά', [1253], 'only with the Greek (1253) code page.'),
    ('שלום', [1255], 'only with the Hebrew (1255) code page.'),
    ('สวัสดี', [874], 'only with the Thai (874) code page.'),
    # The euro sign: in every single-byte page, and in the Korean and
    # Traditional Chinese tables; not in the Simplified Chinese one as
    # Python's codec has it (Windows later gave it 0x80 there): the list
    # is then the narrower, and such a name is refused on such a system
    # rather than shown as another character.
    ('Sky €', [874, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256,
               1257], None),
    # A character of two pages' scripts: no page holds both.
    ('Köln 極光', [], None),
    ('Sky 🌌', [], None),
]


def run(*arguments):
    """(exit code, output) of the script with arguments (str or bytes)."""
    result = subprocess.run([PYTHON, SCRIPT, *arguments],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            check=False)
    return result.returncode, result.stdout.decode('utf-8')


class CodePages(unittest.TestCase):
    def test_the_pages_that_hold_each_name(self):
        for name, pages, _ in CASES:
            with self.subTest(name=name):
                code, output = run(name)
                self.assertEqual(0, code)
                self.assertEqual([str(page) for page in pages],
                                 output.split())

    def test_the_header_lists_them_ending_in_0(self):
        for name, pages, _ in CASES:
            with self.subTest(name=name):
                code, output = run('--header', name)
                self.assertEqual(0, code)
                listed = ', '.join(str(page) for page in pages + [0])
                self.assertIn(f'\n#define SAVER_NAME_CODE_PAGES {listed}\n',
                              output)

    def test_the_configure_line(self):
        for name, pages, part in CASES:
            with self.subTest(name=name):
                code, output = run('--line', name)
                self.assertEqual(0, code)
                if name.isascii():
                    expected = ''
                elif not pages:
                    expected = (f'SAVER_NAME "{name}" installs on the NT '
                                'family only (Windows NT, 2000, XP and '
                                'later): no code page of Windows 95, 98 and '
                                'Me holds it.')
                elif part is None:
                    self.assertTrue(output.startswith(
                        f'SAVER_NAME "{name}" installs on every NT; on '
                        'Windows 95, 98 and Me only with the '), output)
                    continue
                else:
                    expected = (f'SAVER_NAME "{name}" installs on every NT; '
                                f'on Windows 95, 98 and Me {part}')
                self.assertEqual(expected, output.rstrip('\n'))

    def test_a_name_that_is_not_utf8_is_refused(self):
        # Windows-1252's é, which begins no UTF-8 character.
        code, output = run(b'Caf\xe9')
        self.assertEqual((2, ''), (code, output))


if __name__ == '__main__':
    PYTHON, SCRIPT = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
