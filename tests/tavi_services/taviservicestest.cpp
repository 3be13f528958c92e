/*
 * Puts one card at bus 3, starts the library, then opens the card's port.
 */
#include "taviservicestest.h"

namespace taviservicestest {

HWX_ADAPTER_HANDLE TaviServicesTest::Build(UINT16 device, UINT32 flags,
                                           hwxsim::TaviConfig config) {
  AddCard(device, 3, config);
  Start();
  return Open(3, flags);
}

}  // namespace taviservicestest
