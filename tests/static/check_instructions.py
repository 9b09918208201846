#!/usr/bin/env python3
"""Every instruction of setup.exe's own code is one that the 386 knows, the
first processor that ran Windows 95: no conditional move (Pentium Pro), no
byte swap or compare-and-exchange (486), no MMX or SSE register, no CPUID;
with two exceptions, each held to the one place that makes it safe:

- CPUID, only in a routine that first shows the processor has it, the way
  its makers document: the ID flag (bit 21 of EFLAGS) changed through
  PUSHF/POPF, and a branch on the outcome, before the first CPUID;
- the SHA-256 compression on the SHA extensions (Sha256CompressFast), which
  is the only routine that may hold later instructions, and which no code
  calls or names but the decision (Sha256CompressFor): the unit tests prove
  that the decision hands it out only where the processor has the
  instructions and the system saves their registers.

    check_instructions.py OBJDUMP [--without-fast-routine] OBJECT...

Only the code sections of the objects are disassembled: the read-only data
that the image keeps in .text too would read as instructions of any kind.
"""
import re
import subprocess
import sys
import unittest

# Mnemonics that a 386 refuses, by the processor that brought them;
# llvm-objdump adds the operand size to some (bswapl, cmpxchgl, xaddl), GNU
# objdump not.
LATER_MNEMONICS = re.compile(
    r'^(cmov\w+|fcmov\w+|f?u?comip?|'  # Pentium Pro
    r'cmpxchg8b|rdtsc|rdmsr|wrmsr|rdpmc|cpuid|'  # Pentium
    r'(bswap|cmpxchg|xadd)[bwlq]?|invd|wbinvd|invlpg|'  # 486
    r'sysenter|sysexit|ud2|prefetch\w*|[lms]fence|movnti|emms|'
    r'xgetbv|sha\w+|p\w+b|pshuf\w+|palignr|'
    r'vzero(upper|all))$')  # the last, AVX: no operands to give it away
LATER_REGISTERS = re.compile(r'%(x|y|z)?mm\d')

FAST_ROUTINE = 'Sha256CompressFast'
DECISION = 'Sha256CompressFor'
# Bit 21 of EFLAGS as an immediate, as GNU objdump and llvm-objdump print it.
EFLAGS_ID = ('$0x200000', '$2097152')
# An instruction line of either disassembler: the address and a colon, the
# bytes (GNU objdump ends them with a tab, llvm-objdump with spaces), then
# a tab, the mnemonic, and the operands after a tab or spaces.
INSTRUCTION = re.compile(r'^\s*[0-9a-f]+:\s*(?:[0-9a-f]{2} )*\s*\t(\S+)\s*(.*)$')


def instructions(disassembly):
    """(line, mnemonic, operands) of each instruction of the disassembly, GNU
    objdump's or llvm-objdump's."""
    found = []
    for line in disassembly.splitlines():
        match = INSTRUCTION.match(line)
        if match:
            found.append((line.strip(), match.group(1), match.group(2)))
    return found


def is_later(mnemonic, operands):
    return bool(LATER_MNEMONICS.match(mnemonic) or
                LATER_REGISTERS.search(operands))


def cpuid_guarded(code):
    """Whether every CPUID of a routine's `code` comes after the ID-flag
    test: PUSHF, an XOR of the flags with bit 21, POPF, PUSHF again (the
    flags read back) and a conditional branch."""
    steps = ['pushf', 'xor-id', 'popf', 'pushf', 'branch']
    at = 0
    for _, mnemonic, operands in code:
        if mnemonic == 'cpuid':
            return at == len(steps)
        if at == len(steps):
            continue
        step = steps[at]
        if (step == 'pushf' and mnemonic.startswith('pushf')) or \
                (step == 'popf' and mnemonic.startswith('popf')) or \
                (step == 'xor-id' and mnemonic.startswith('xor') and
                 operands.startswith(tuple(f'{flag},' for flag in
                                           EFLAGS_ID))) or \
                (step == 'branch' and re.match(r'^(j(?!mp)\w+|set\w+)$',
                                               mnemonic)):
            at += 1
    return True


def later_instructions(section, disassembly):
    """The lines of one code section's disassembly that hold an instruction
    the 386 does not know and that the rules above do not allow there."""
    if FAST_ROUTINE in section:
        return []
    code = instructions(disassembly)
    guarded = cpuid_guarded(code)
    return [line for line, mnemonic, operands in code
            if is_later(mnemonic, operands) and
            not (mnemonic == 'cpuid' and guarded)]


def stray_references(relocations):
    """The relocations, as objdump -r lists them, that name the fast routine
    from any section but the decision's."""
    found = []
    section = None
    for line in relocations.splitlines():
        header = re.match(r'^RELOCATION RECORDS FOR \[(.*)\]:', line)
        if header:
            section = header.group(1)
            continue
        fields = line.split()
        if len(fields) == 3 and FAST_ROUTINE in fields[2] and \
                DECISION not in (section or '') and \
                FAST_ROUTINE not in (section or ''):
            found.append(f'{section}: {line.strip()}')
    return found


class Classifier(unittest.TestCase):
    """The check itself can tell a later instruction from a 386 one, a
    guarded CPUID from a bare one, and the decision from other callers."""

    def test_flags_each_kind_of_later_instruction(self):
        lines = ['   0:\t0f 45 c3             \tcmovne %ebx,%eax',
                 '   3:\t0f c9                \tbswap  %ecx',
                 '   5:\t0f a2                \tcpuid',
                 '   7:\t66 0f ef c0          \tpxor   %xmm0,%xmm0',
                 '   b:\tdf e9                \tfucomip %st(1),%st',
                 '   d:\t0f 38 cb cc          \tsha256rnds2 %xmm0,%xmm4,%xmm1',
                 '  11:\t0f 01 d0             \txgetbv',
                 '  14:\tc5 f8 77             \tvzeroupper']
        self.assertEqual(len(lines), len(later_instructions(
            '.text$f', '\n'.join(lines))))

    def test_passes_386_instructions(self):
        lines = ['   0:\t55                   \tpush   %ebp',
                 '   1:\tc1 c8 07             \tror    $0x7,%eax',
                 '   4:\t0f b6 00             \tmovzbl (%eax),%eax',
                 '   7:\t0f 94 c0             \tsete   %al',
                 '   a:\tff 15 00 00 00 00    \tcall   *0x0']
        self.assertEqual([], later_instructions('.text$f', '\n'.join(lines)))

    ID_TEST = ['   0:\t9c                   \tpushf',
               '   1:\t58                   \tpop    %eax',
               '   2:\t89 c2                \tmov    %eax,%edx',
               '   4:\t81 f2 00 00 20 00    \txor    $0x200000,%edx',
               '   a:\t52                   \tpush   %edx',
               '   b:\t9d                   \tpopf',
               '   c:\t9c                   \tpushf',
               '   d:\t5a                   \tpop    %edx',
               '   e:\t31 d0                \txor    %edx,%eax',
               '  10:\t0f 95 06             \tsetne  (%esi)',
               '  13:\t74 08                \tje     1d <f+0x1d>']
    CPUID = ['  15:\t0f a2                \tcpuid']

    def test_reads_llvm_objdump_lines_as_well(self):
        later = ['       0: 0f 45 c3                     \tcmovnel\t%ebx, %eax',
                 '       3: 0f c9                        \tbswapl\t%ecx',
                 '       5: 0f b1 0a                     \tcmpxchgl\t%ecx, (%edx)',
                 '       8: 66 0f ef c0                  \tpxor\t%xmm0, %xmm0']
        earlier = ['       c: 55                           \tpushl\t%ebp',
                   '       d: 0f 94 c0                     \tsete\t%al',
                   '      10: c3                           \tretl']
        text = '\n'.join(later + earlier)
        self.assertEqual(7, len(instructions(text)))
        self.assertEqual([line.strip() for line in later],
                         later_instructions('.text$f', text))

    def test_passes_cpuid_after_the_id_flag_test(self):
        self.assertEqual([], later_instructions(
            '.text$f', '\n'.join(self.ID_TEST + self.CPUID)))

    def test_flags_cpuid_without_or_before_the_id_flag_test(self):
        without_branch = self.ID_TEST[:-2]
        for code in (self.CPUID, self.CPUID + self.ID_TEST,
                     without_branch + self.CPUID):
            self.assertEqual(1, len(later_instructions('.text$f',
                                                       '\n'.join(code))))

    def test_lets_the_fast_routine_alone_hold_later_instructions(self):
        line = '   0:\t0f 38 cb cc          \tsha256rnds2 %xmm0,%xmm4,%xmm1'
        self.assertEqual([], later_instructions(
            '.text$_Z18Sha256CompressFastPmPKh', line))
        self.assertEqual(1, len(later_instructions(
            '.text$_Z22Sha256CompressPortablePmPKh', line)))

    def test_flags_every_reference_to_the_fast_routine_but_the_decision(self):
        relocations = '\n'.join([
            'RELOCATION RECORDS FOR '
            '[.text$_Z17Sha256CompressForRK14ProcessorFactsb]:',
            'OFFSET   TYPE              VALUE',
            '00000025 dir32             __Z18Sha256CompressFastPmPKh',
            '',
            'RELOCATION RECORDS FOR [.text$_Z9Sha256AddR6Sha256PKhj]:',
            'OFFSET   TYPE              VALUE',
            '00000010 DISP32            __Z18Sha256CompressFastPmPKh',
            '00000020 DISP32            .text$_Z18Sha256CompressFastPmPKh'])
        self.assertEqual(2, len(stray_references(relocations)))


def run(objdump, *arguments):
    return subprocess.run([objdump, *arguments], check=True,
                          capture_output=True, text=True).stdout


def check(objdump, objects, expected_fast_routines=1):
    failures = []
    fast_routines = 0
    for path in objects:
        headers = run(objdump, '-h', path)
        sections = re.findall(r'^\s*\d+\s+(\.text\S*)', headers, re.M)
        for section in sections:
            fast_routines += FAST_ROUTINE in section
            disassembly = run(objdump, '-d', '-j', section, path)
            # A disassembler whose lines this check cannot read must not
            # pass for one that found nothing later than the 386.
            if not instructions(disassembly) and \
                    re.search(r'^\s*[0-9a-f]+:', disassembly, re.M):
                failures.append(f'no instruction read: {path} {section}')
            failures += [f'not a 386 instruction: {path} {section}: {line}'
                         for line in later_instructions(section,
                                                        disassembly)]
        failures += [f'the fast routine reached past the decision: {path} '
                     f'{reference}'
                     for reference in stray_references(run(objdump, '-r',
                                                           path))]
    if fast_routines != expected_fast_routines:
        failures.append(f'{fast_routines} sections of {FAST_ROUTINE}, '
                        f'expected {expected_fast_routines}: the check would '
                        'not know the fast routine')
    return failures


def main():
    objdump, objects = sys.argv[1], sys.argv[2:]
    # --without-fast-routine: code that must hold no fast routine at all (the
    # uninstaller's, as its link-time optimiser made it: it hashes with the
    # portable routine only, and the optimiser drops the other).
    expected_fast_routines = 1
    if objects[:1] == ['--without-fast-routine']:
        objects, expected_fast_routines = objects[1:], 0
    result = unittest.main(argv=sys.argv[:1], exit=False, verbosity=1).result
    if not result.wasSuccessful():
        return 1
    failures = check(objdump, objects, expected_fast_routines)
    for failure in failures:
        print(failure)
    print(f'{len(objects)} objects checked, {len(failures)} failures')
    return 1 if failures or not objects else 0


if __name__ == '__main__':
    sys.exit(main())
