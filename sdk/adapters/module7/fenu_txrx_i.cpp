// The 100G family's transmit and receive queues and data path. Until the transmit and receive queues are built, each operation answers
// HWX_STATUS_NOT_IMPLEMENTED (a query FALSE or 0) and touches nothing; the
// queue counts and current queues are the private record's (0 until queues
// exist).
#include "module7/fenu_txrx_i.h"

#include "hwx/hwxcodes.h"
#include "module7/fenu_i.h"

HWX_STATUS _HwxFenuSetupTxRxResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuSetMacAddress(HWX_ADAPTER_HANDLE, UINT32, UINT8*) { return HWX_STATUS_NOT_IMPLEMENTED; }

UINT32 _HwxFenuCalculateMaxPacketSize(HWX_ADAPTER_HANDLE) { return 0; }

HWX_STATUS _HwxFenuReadAdapterMacAddress(HWX_ADAPTER_HANDLE, UINT8*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuAllocateTransmitResources(HWX_ADAPTER_HANDLE, UINT32, void*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuAllocateReceiveResources(HWX_ADAPTER_HANDLE, UINT32, void*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuFreeTransmitResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuFreeReceiveResources(HWX_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuReleaseReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE, UINT32) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuGetTxResourceAllocation(HWX_ADAPTER_HANDLE, UINT32*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuGetRxResourceAllocation(HWX_ADAPTER_HANDLE, UINT32*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuGetTxControlStructure(HWX_ADAPTER_HANDLE, void*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuGetRxControlStructure(HWX_ADAPTER_HANDLE, void*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE, UINT32, void*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE, UINT32, void*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuSetRxDescriptorType(HWX_ADAPTER_HANDLE, HWX_DESCRIPTOR_TYPE) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_DESCRIPTOR_TYPE _HwxFenuGetRxDescriptorType(HWX_ADAPTER_HANDLE) { return HWX_DESC_LEGACY; }

UINT32 _HwxFenuGetTxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return _HwxFenuInterface(Handle)->TxQueueCount;
}

UINT32 _HwxFenuGetRxQueueCount(HWX_ADAPTER_HANDLE Handle) {
  return _HwxFenuInterface(Handle)->RxQueueCount;
}

UINT32 _HwxFenuGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle) {
  return _HwxFenuInterface(Handle)->CurrentTxQueue;
}

UINT32 _HwxFenuGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle) {
  return _HwxFenuInterface(Handle)->CurrentRxQueue;
}

HWX_STATUS _HwxFenuSetCurrentTxQueue(HWX_ADAPTER_HANDLE, UINT32) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuSetCurrentRxQueue(HWX_ADAPTER_HANDLE, UINT32) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuDisableRxQueue(HWX_ADAPTER_HANDLE, UINT32) { return HWX_STATUS_NOT_IMPLEMENTED; }

BOOLEAN _HwxFenuIsQueueEnabled(HWX_ADAPTER_HANDLE, UINT32, BOOLEAN) { return FALSE; }

// Transmit: write-back and completion queue; receive: write-back.
UINT32 _HwxFenuGetSupportedResourceMethods(HWX_ADAPTER_HANDLE, BOOLEAN Transmit) {
  return Transmit ? HWX_RESOURCE_WRITEBACK | HWX_RESOURCE_COMPLETION_Q : HWX_RESOURCE_WRITEBACK;
}

HWX_STATUS _HwxFenuSetResourceCalculationMethod(HWX_ADAPTER_HANDLE, HWX_RESOURCE_METHOD, BOOLEAN) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE, UINT32, UINT32*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuGetTransmitDescriptorCountOnQueueWb(HWX_ADAPTER_HANDLE, UINT32, UINT32*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuTransmitDataOnQueue(HWX_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE, UINT32, void*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32*, void*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE, UINT32, void*, UINT32, UINT32, UINT32*, void*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuReceiveDataOnQueue(HWX_ADAPTER_HANDLE, UINT32, void*, UINT32*, UINT32*) { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS _HwxFenuReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE, UINT32, void*, UINT32*, UINT32*, void*) { return HWX_STATUS_NOT_IMPLEMENTED; }
