// The traffic engine's dispatchers to the family's slots: the loopback
// body, transmit and receive, the external loopback set-up, the mailbox test
// and the default link settings.
#include "diaxengine.h"

// The slot takes a 16-bit length, so the cast keeps only the low 16 bits: 1500 passes unchanged,
// but 65541 would arrive as 5. Callers must keep userDataLength below 65536.
HWX_STATUS _DiaxLoopback(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                         HWX_LINK_SETTINGS* settings, UINT32 userDataLength, void* userData,
                         DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const DIAX_FUNC_LOOPBACK slot = node->FunctionTable.DiaxFuncLoopback;
  if (slot == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  return slot(node, parameters, settings, static_cast<UINT16>(userDataLength), userData, stopFlag);
}

// Narrows the length in the same way as _DiaxLoopback. _DiaxGenericTestTransmitAndReceive passes a
// length that is already 16 bits wide, so nothing is lost on that path.
HWX_STATUS _DiaxTransmitAndReceive(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                                   UINT8* destination, UINT32 userDataLength, void* userData,
                                   DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const DIAX_FUNC_TRANSMIT_AND_RECEIVE slot = node->FunctionTable.DiaxFuncTransmitAndReceive;
  if (slot == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  return slot(node, parameters, destination, static_cast<UINT16>(userDataLength), userData,
              stopFlag);
}

// Only the node is checked here, since the table is read from it; settings and parameters reach
// the family's slot as given.
HWX_STATUS _DiaxSetupExternalLoopback(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                                      DIAX_TXRX_PARAMETERS* parameters) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const DIAX_FUNC_SETUP_EXTERNAL_LOOPBACK slot = node->FunctionTable.DiaxFuncSetupExternalLoopback;
  return slot != nullptr ? slot(node, settings, parameters) : HWX_STATUS_NOT_IMPLEMENTED;
}

// The slot is taken from the first node's table, and the virtual function's node is passed along
// only as an argument.
HWX_STATUS _DiaxTestIovMailbox(DIAX_ADAPTER_NODE* node, DIAX_ADAPTER_NODE* virtualFunction,
                               DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || virtualFunction == nullptr || stopFlag == nullptr)
    return HWX_STATUS_INVALID_PARAMETER;
  const DIAX_FUNC_TEST_IOV_MAILBOX slot = node->FunctionTable.DiaxFuncTestIovMailbox;
  return slot != nullptr ? slot(node, virtualFunction, stopFlag) : HWX_STATUS_NOT_IMPLEMENTED;
}

// The settings are cleared before the slot is looked up. A family without the slot therefore
// returns HWX_STATUS_NOT_IMPLEMENTED with all-zero settings rather than the caller's old values.
HWX_STATUS _DiaxGetDefaultLinkSettings(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings) {
  if (node == nullptr || settings == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *settings = {};
  const DIAX_FUNC_GET_DEFAULT_LINK_SETTINGS slot =
      node->FunctionTable.DiaxFuncGetDefaultLinkSettings;
  return slot != nullptr ? slot(node, settings) : HWX_STATUS_NOT_IMPLEMENTED;
}
