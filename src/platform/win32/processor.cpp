// What the processor says of itself, read the way its makers document: a
// 386 and the early 486 have no CPUID instruction, and run into an
// invalid-opcode fault on one, so CPUID is only reached once the ID flag
// (bit 21 of EFLAGS) has been shown to change, which it does only on a
// processor that has CPUID.
#include "core.h"

static const DWORD EFLAGS_ID = 1U << 21;

// Whether the ID flag can be flipped; EFLAGS is put back as it was.
static inline __attribute__((always_inline)) bool IdFlagChanges() {
  DWORD before;
  DWORD after;
  asm volatile(
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl %2, %1\n\t"
      "pushl %1\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %1\n\t"
      "pushl %0\n\t"
      "popfl"
      : "=&r"(before), "=&r"(after)
      : "i"(EFLAGS_ID)
      : "cc");
  return ((before ^ after) & EFLAGS_ID) != 0;
}

// Leaf 0 (the highest leaf, in EAX), leaf 1 (ECX) and leaf 7, subleaf 0
// (EBX), in one go. Every processor with CPUID answers leaf 1; leaf 7 is
// asked of all of them too, and what one whose highest leaf is below 7
// answers there is not looked at (the decision checks the highest leaf
// first).
void ReadProcessorFacts(ProcessorFacts &facts) {
  DWORD highestLeaf = 0;
  DWORD leaf1Ecx = 0;
  DWORD leaf7Ebx = 0;
  facts.HasCpuid = IdFlagChanges();
  if (facts.HasCpuid) {
    asm volatile(
        "xorl %%eax, %%eax\n\t"
        "cpuid\n\t"
        "pushl %%eax\n\t"
        "movl $1, %%eax\n\t"
        "cpuid\n\t"
        "pushl %%ecx\n\t"
        "movl $7, %%eax\n\t"
        "xorl %%ecx, %%ecx\n\t"
        "cpuid\n\t"
        "popl %%ecx\n\t"
        "popl %%eax"
        : "=a"(highestLeaf), "=b"(leaf7Ebx), "=c"(leaf1Ecx)
        :
        : "edx");
  }
  facts.HighestLeaf = highestLeaf;
  facts.Leaf1Ecx = leaf1Ecx;
  facts.Leaf7Ebx = leaf7Ebx;
}
