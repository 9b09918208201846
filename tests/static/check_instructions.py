#!/usr/bin/env python3
"""Every instruction of setup.exe's own code is one that the 386 knows, the
first processor that ran Windows 95: no conditional move (Pentium Pro), no
byte swap or compare-and-exchange (486), no MMX or SSE register, no CPUID.

    check_instructions.py OBJDUMP OBJECT...

Only the code sections of the objects are disassembled: the read-only data
that the image keeps in .text too would read as instructions of any kind.
"""
import re
import subprocess
import sys
import unittest

# Mnemonics that a 386 refuses, by the processor that brought them; llvm-objdump
# adds the operand size to some (bswapl, cmpxchgl, xaddl), GNU objdump not.
LATER_MNEMONICS = re.compile(
    r'^(cmov\w+|fcmov\w+|f?u?comip?|'  # Pentium Pro
    r'cmpxchg8b|rdtsc|rdmsr|wrmsr|rdpmc|cpuid|'  # Pentium
    r'(bswap|cmpxchg|xadd)[bwlq]?|invd|wbinvd|invlpg|'  # 486
    r'sysenter|sysexit|ud2|prefetch\w*|[lms]fence|movnti|emms)$')
LATER_REGISTERS = re.compile(r'%(x|y|z)?mm\d')
# An instruction line of either disassembler: the address and a colon, the
# bytes (GNU objdump ends them with a tab, llvm-objdump with spaces), then
# a tab, the mnemonic, and the operands after a tab or spaces.
INSTRUCTION = re.compile(r'^\s*[0-9a-f]+:\s*(?:[0-9a-f]{2} )*\s*\t(\S+)\s*(.*)$')


def instructions(disassembly):
    """(line, mnemonic, operands) for each instruction of the disassembly."""
    found = []
    for line in disassembly.splitlines():
        match = INSTRUCTION.match(line)
        if match:
            found.append((line.strip(), match.group(1), match.group(2)))
    return found


def later_instructions(disassembly):
    """The lines of the disassembly that hold a later instruction."""
    return [line for line, mnemonic, operands in instructions(disassembly)
            if LATER_MNEMONICS.match(mnemonic) or
            LATER_REGISTERS.search(operands)]


class Classifier(unittest.TestCase):
    """The check itself can tell a later instruction from a 386 one."""

    def test_flags_each_kind_of_later_instruction(self):
        lines = ['   0:\t0f 45 c3             \tcmovne %ebx,%eax',
                 '   3:\t0f c9                \tbswap  %ecx',
                 '   5:\t0f a2                \tcpuid',
                 '   7:\t66 0f ef c0          \tpxor   %xmm0,%xmm0',
                 '   b:\tdf e9                \tfucomip %st(1),%st']
        self.assertEqual(len(lines), len(later_instructions('\n'.join(lines))))

    def test_passes_386_instructions(self):
        lines = ['   0:\t55                   \tpush   %ebp',
                 '   1:\tc1 c8 07             \tror    $0x7,%eax',
                 '   4:\t0f b6 00             \tmovzbl (%eax),%eax',
                 '   7:\t0f 94 c0             \tsete   %al',
                 '   a:\tff 15 00 00 00 00    \tcall   *0x0']
        self.assertEqual(5, len(instructions('\n'.join(lines))))
        self.assertEqual([], later_instructions('\n'.join(lines)))

    def test_reads_llvm_objdump_lines_as_well(self):
        later = ['       0: 0f 45 c3                     \tcmovnel\t%ebx, %eax',
                 '       3: 0f c9                        \tbswapl\t%ecx',
                 '       5: 0f b1 0a                     \tcmpxchgl\t%ecx, (%edx)',
                 '       8: 66 0f ef c0                  \tpxor\t%xmm0, %xmm0']
        earlier = ['       c: 55                           \tpushl\t%ebp',
                   '       d: 0f 94 c0                     \tsete\t%al',
                   '      10: c3                           \tretl']
        self.assertEqual([line.strip() for line in later],
                         later_instructions('\n'.join(later + earlier)))
        self.assertEqual(7, len(instructions('\n'.join(later + earlier))))


def check(objdump, objects):
    failures = []
    for path in objects:
        headers = subprocess.run([objdump, '-h', path], check=True,
                                 capture_output=True, text=True).stdout
        sections = re.findall(r'^\s*\d+\s+(\.text\S*)', headers, re.M)
        for section in sections:
            disassembly = subprocess.run(
                [objdump, '-d', '-j', section, path], check=True,
                capture_output=True, text=True).stdout
            # A disassembler whose lines this check cannot read must not
            # pass for one that found nothing later than the 386.
            if not instructions(disassembly) and \
                    re.search(r'^\s*[0-9a-f]+:', disassembly, re.M):
                failures.append(f'{path} {section}: no instruction read '
                                'from the disassembly')
            failures += [f'{path} {section}: {line}'
                         for line in later_instructions(disassembly)]
    return failures


def main():
    objdump, objects = sys.argv[1], sys.argv[2:]
    result = unittest.main(argv=sys.argv[:1], exit=False, verbosity=1).result
    if not result.wasSuccessful():
        return 1
    failures = check(objdump, objects)
    for failure in failures:
        print('not a 386 instruction:', failure)
    print(f'{len(objects)} objects checked, '
          f'{len(failures)} instructions later than the 386')
    return 1 if failures or not objects else 0


if __name__ == '__main__':
    sys.exit(main())
