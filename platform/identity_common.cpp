// The identity both backends read the same way: the compiler's CPUID, on every x86 target.
#include <cpuid.h>

#include "platform/identity.h"

namespace qlm {

CpuidLeaf1 ReadCpuidLeaf1() {
  CpuidLeaf1 leaf;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx)) {
    leaf.eax = eax;
    leaf.edx = edx;
  }
  return leaf;
}

}  // namespace qlm
