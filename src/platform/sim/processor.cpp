// The processor of the simulated Windows: by default this machine's own, as
// its CPUID tells (so the host build runs the compression this processor
// allows), or the one a test set.
#include <cpuid.h>

#include "core.h"
#include "machine.h"

void ReadProcessorFacts(ProcessorFacts &facts) {
  using sim::machine;
  facts = ProcessorFacts{};
  if (!machine.realProcessor) {
    facts.HasCpuid = machine.hasCpuid;
    if (machine.hasCpuid) {
      facts.HighestLeaf = machine.cpuidWords[0];
      facts.Leaf1Ecx = machine.cpuidWords[1];
      facts.Leaf7Ebx = machine.cpuidWords[2];
    }
    return;
  }
  unsigned int a = 0, b = 0, c = 0, d = 0;
  facts.HasCpuid = true;  // every x86-64 processor has it
  facts.HighestLeaf = __get_cpuid_max(0, nullptr);
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    facts.Leaf1Ecx = c;
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    facts.Leaf7Ebx = b;
  }
}
