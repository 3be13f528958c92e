// The 100G family's transmit and receive queues and data path: the operations the dispatch filler installs.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxdevice.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxtxrx.h"

// Programs the descriptor rings of the queues into the device.
HWX_STATUS _HwxFenuSetupTxRxResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuSetMacAddress(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address);
UINT32 _HwxFenuCalculateMaxPacketSize(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuReadAdapterMacAddress(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);
HWX_STATUS _HwxFenuAllocateTransmitResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData);
HWX_STATUS _HwxFenuAllocateReceiveResources(HWX_ADAPTER_HANDLE Handle, UINT32 AllocationAmount, void* CustomData);
HWX_STATUS _HwxFenuFreeTransmitResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuFreeReceiveResources(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuReleaseReceiveResourcesPerQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxFenuGetTxResourceAllocation(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS _HwxFenuGetRxResourceAllocation(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
HWX_STATUS _HwxFenuGetTxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS _HwxFenuGetRxControlStructure(HWX_ADAPTER_HANDLE Handle, void* Control);
HWX_STATUS _HwxFenuGetTxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Control);
HWX_STATUS _HwxFenuGetRxControlStructureForQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Control);
HWX_STATUS _HwxFenuSetRxDescriptorType(HWX_ADAPTER_HANDLE Handle, HWX_DESCRIPTOR_TYPE Type);
HWX_DESCRIPTOR_TYPE _HwxFenuGetRxDescriptorType(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxFenuGetTxQueueCount(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxFenuGetRxQueueCount(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxFenuGetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle);
UINT32 _HwxFenuGetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle);
HWX_STATUS _HwxFenuSetCurrentTxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxFenuSetCurrentRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
HWX_STATUS _HwxFenuDisableRxQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
BOOLEAN _HwxFenuIsQueueEnabled(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, BOOLEAN Transmit);
UINT32 _HwxFenuGetSupportedResourceMethods(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
HWX_STATUS _HwxFenuSetResourceCalculationMethod(HWX_ADAPTER_HANDLE Handle, HWX_RESOURCE_METHOD Method, BOOLEAN Transmit);
HWX_STATUS _HwxFenuGetReceiveResourceCountOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* Count);
HWX_STATUS _HwxFenuGetTransmitDescriptorCountOnQueueWb(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, UINT32* Count);
HWX_STATUS _HwxFenuTransmitDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32* TransmitFlags);
HWX_STATUS _HwxFenuTransmitDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* TxDescriptor);
HWX_STATUS _HwxFenuTransmitDataOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32 TimeoutMs, UINT32* TransmitFlags);
HWX_STATUS _HwxFenuTransmitDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32* TransmitFlags, void* TxDescriptor);
HWX_STATUS _HwxFenuTransmitDataAndDescOnQueueAndConfirm(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32 TimeoutMs, UINT32* TransmitFlags, void* TxDescriptor);
HWX_STATUS _HwxFenuReceiveDataOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32* DataLength, UINT32* ReceiveFlags);
HWX_STATUS _HwxFenuReceiveDataAndDescriptorOnQueue(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32* DataLength, UINT32* StatusFlags, void* RxDescriptor);
