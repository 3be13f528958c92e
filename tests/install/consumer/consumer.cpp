// Calls into both installed libraries through their public headers only.
#include <cstdio>

#include "diax/diax.h"
#include "hwx/hwx.h"

int main() {
  const CHAR* description = HwxGetStatusCodeDescription(HWX_STATUS_SUCCESS);
  const CHAR* test = DiaxGetTestNameString(1);
  if (description == nullptr || test == nullptr) return 1;
  std::printf("%s / %s\n", description, test);
  return 0;
}
