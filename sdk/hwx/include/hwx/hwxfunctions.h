// The adapter's dispatch tables. Every adapter record carries one
// HWX_NDI_FUNCTION_TABLE: one function pointer per device operation, in a
// fixed order that is the contract between the core, whose device API calls
// the slots, and the family modules, whose fillers store their
// implementations in them. An empty (NULL) slot means the family lacks the
// operation. A second, private table of 28 slots (queue control, the
// virtual-function adapter, two NVM-update services) hangs off the record's
// private part.
//
// Each slot has its own pointer type, named after the operation in upper
// case (HWX_READ_EEPROM_16 for HwxFuncReadEeprom16). A slot takes the adapter
// handle first and then the arguments of its public wrapper, and returns the
// wrapper's result; the slots that differ say so above their type.
#pragma once

#include "hwx/hwxdevice.h"
#include "hwx/hwxtypes.h"

// The adapter record and its handle. The record embeds these tables, so the
// header that defines it (hwx/hwxadapter.h) includes this one, not the other
// way round.
struct HWX_ADAPTER_STRUCTURE;
// The record is only declared here, so this header can pass the handle along but cannot look
// inside it; code that reads a field, the embedded dispatch table included, needs
// hwx/hwxadapter.h. The handle is the record's own address and not an index, so it is good only
// while that record exists.
typedef HWX_ADAPTER_STRUCTURE* HWX_ADAPTER_HANDLE;

// ---------------------------------------------------------------------------
// Scalar types of the slot arguments.

// A MAC register offset in bytes from the start of the register window, or a
// PHY, mPHY or sideband register number.
typedef UINT32 HWX_REGISTER;
// A physical or bus address.
typedef UINT64 HWX_PHYSICAL_ADDRESS;
// An I/O port address.
typedef UINT16 PORT_ADDR;
// A link mode number, defined by each family; 0 is "Unknown".
typedef UINT32 HWX_LINK_MODE;
// Progress of a long flash, NVM or PHY-NVM operation, 0 to 100 percent.
typedef void (*HWX_WRITE_FLASH_CALLBACK)(UINT32 Percentage);

// ---------------------------------------------------------------------------
// Records the slots pass by pointer (or, for the timesync period, by value),
// completed with the operations that own them.

struct HWX_LINK_SETTINGS;        // requested link configuration
// Incomplete here, which is enough for the pointers that slots 74 and 75 take. A caller that
// declares one of its own, or a family that fills it in, needs the full definition.
struct HWX_LINK_STATE;           // current link state
// Slot 112 fills one of these in the caller's storage, so a caller must see the complete type to
// have room for it. Its size must be the same in the core and in the family module, or the copy
// runs past the caller's record.
struct HWX_FLASH_INFORMATION;    // an adapter's flash identity, sizes and register maps
// Passed to slot 238 by pointer, apart from the packet data, which goes through the transmit slots
// with a length and flags of its own.
struct HWX_PACKET_CONTEXT_INFO;  // offload context of the packet being sent
// Both directions of the mailbox use this one record: slot 231 sends it and slot 232 receives into
// it. The constness of the pointer does not tell them apart, so the two slots have the same C++
// type.
struct HWX_VIRTUAL_MAIL_MSG;     // PF/VF mailbox message
// Filled by slot 311 in one call, so the three readings come back together and not through a
// sensor index.
struct HWX_THERMAL_DATA;         // the adapter's three temperature sensors
// Slot 216 fills it in. It is an output although the pointer type alone would also allow an input.
struct HWX_ULT_DATA;             // the unit's manufacturing identification
// Slot 275 takes this one by value. C++ lets a function pointer type name an incomplete parameter
// type, so this header compiles without the definition, but code that calls or implements the slot
// must include it first.
struct HWX_TIMESYNC_PERIOD;      // a period: value and unit
// A virtual-function adapter created on top of a physical function, and its
// handle.
struct HWX_VF_ADAPTER_STRUCTURE;
// A type of its own, unrelated to HWX_ADAPTER_HANDLE, so the compiler rejects a physical
// function's handle passed to a virtual-function slot and the other way round. Casting between
// them would defeat the one check that keeps the two records apart.
typedef HWX_VF_ADAPTER_STRUCTURE* HWX_VF_ADAPTER_HANDLE;

// ---------------------------------------------------------------------------
// Enumerations the slots pass or return, 32 bits wide, completed with the
// operations that own them.

enum HWX_IO_MODE : UINT32;                // register and flash access: automatic, ports, memory
// The enumerations can be passed by value without their enumerators because the fixed UINT32 base
// gives them a known size. The full definition must repeat that base, since a different one is a
// compile error.
enum HWX_TX_MODE : UINT32;                // transmit mode: pull, push, unsupported
// Slots 68 to 71 set and get it separately for receive and transmit, so the two directions need
// not use the same format. Code that builds raw descriptors has to ask about the direction it is
// working on.
enum HWX_DESCRIPTOR_TYPE : UINT32;        // descriptor format: legacy, advanced
// A set of bits, not a plain choice. Slot 73 returns the supported ones as a UINT32, while slot 72
// takes this type, so a caller masks out one bit and casts it back before passing it on.
enum HWX_RESOURCE_METHOD : UINT32;        // bits: how finished descriptors are counted
// Several bits can be set at once, as slot 79 does when it reports capabilities. Test with a mask
// and not with ==, and cast after combining, because the OR of two enumerators is an integer in
// C++.
enum HWX_SPEED_DUPLEX : UINT32;           // bits: link speed and duplex
// Returned directly by slot 168. The 0xFFFF value lies outside the small consecutive numbers, so a
// table indexed by media type needs a separate case for it.
enum HWX_MEDIA_TYPE : UINT32;             // copper, fiber, QSFP, SerDes ... 0xFFFF none
enum HWX_SFP_TYPE : UINT32;               // optical module: copper, fiber, not present, unknown
// A bit set like the speeds, stored through a pointer by slot 169. One port may report more than
// one layer, so a switch over the whole value misses combinations.
enum HWX_PHYSICAL_LAYER_TYPE : UINT32;    // bits: physical layers of the port
enum HWX_EEE_PARAMS : UINT32;             // Energy Efficient Ethernet parameter identifier
// Also serves, under a second name, as the wake-up status, so the same bit constants are used to
// arm a filter and to recognise it after the wake-up.
enum HWX_WAKEUP_FILTERS : UINT32;         // bits: wake-up filters
enum HWX_MAC_ADDRESS_TYPE : UINT32;       // LAN, SAN, BMC, port, PF, PCI serial, alternate
enum HWX_ASF_SUPPORT : UINT32;            // manageability: none, ASF1, ASF2, both
// Completed in hwx/hwxflash.h, where the values run from 0 to 30 with 65535 for an invalid module.
// The last of these still fits the 32-bit base declared here, but would also be the largest value
// if the base were cut to 16 bits.
enum HWX_FLASH_MODULES : UINT32;          // NVM module identifier
enum HWX_FIFO_TYPE : UINT32;              // packet buffer: receive, transmit, switch, manageability
enum HWX_DESCRIPTOR_CACHE_TYPE : UINT32;  // descriptor cache: receive, transmit, switch
// Slot 185 takes it to choose which kind of filter is counted, so a filter count has no meaning
// without the kind it was asked for.
enum HWX_HW_FILTER_TYPE : UINT32;         // receive filter kind: ethertype, five-tuple, Pathmark
enum HWX_PROMISCUOUS_MODE : UINT32;       // bits: unicast, multicast, broadcast
// Bits that slot 218 takes as a mask. Slot 280 takes the same type for a single offload, so a
// value that is valid for the first may hold too many bits for the second.
enum HWX_OFFLOAD_CAPABILITIES : UINT32;   // bits: offload features
// What slot 233 answers. It is a number for comparing and not an index into the dispatch table.
enum HWX_DEVICE_FAMILY : UINT32;          // the family (module) number of an adapter
enum HWX_OVH_MITIGATION_TYPES : UINT32;   // what the adapter does when it overheats
enum HWX_FIRMWARE_STATUS : UINT32;        // firmware image: valid, invalid
// Slots 312 and 315 use it as a key: the bypass mode is kept per event, so setting one event's
// mode says nothing about the mode of another.
enum HWX_BYPASS_EVENT : UINT32;           // bypass adapter: event whose mode is set or read
enum HWX_BYPASS_MODE : UINT32;            // bypass adapter: auto, normal, bypass, isolate, none
// A code and not a time. A caller that has seconds or milliseconds must choose the matching
// enumerator before it calls slot 313.
enum HWX_BYPASS_WD_TIMEOUT : UINT32;      // bypass adapter: watchdog time-out code
enum HWX_FW_MODULE_TYPE : UINT32;         // PHY firmware module: SBus, SerDes, Yorl
// Queue numbers are qualified by this direction in the private table, where receive queue 3 and
// transmit queue 3 are different queues and are enabled by separate calls.
enum HWX_QUEUE_TYPE : UINT32;             // queue direction: receive, transmit
// How the flash part may be programmed (the answer of HwxGetFlashProgrammingMode).
enum HWX_FLASH_MODE : UINT32 {
  // Has the value 0, so a zeroed variable reads as "protected" before anyone has asked the device.
  // Set the variable from the call before testing it.
  HWX_PROTECTED_FLASH_MODE = 0,
  // Also what HwxGetFlashProgrammingMode answers for an invalid handle, so this value alone does
  // not prove that a device was consulted.
  HWX_UNPROTECTED_FLASH_MODE = 1,
  // Tells apart an absent part from one that is present but empty, which has its own value, 4.
  // Both leave nothing useful to read, but only the second can be programmed.
  HWX_NO_FLASH_DETECTED = 2,
  // The fallback when the family has no answer in slot 113. It says that the question does not
  // apply, not that the part refuses writes.
  HWX_FLASH_SECURITY_NOT_SUPPORTED = 3,
  HWX_BLANK_FLASH_MODE = 4,
};
// The wake-up status reports the filter bits that woke the adapter.
typedef HWX_WAKEUP_FILTERS HWX_WAKEUP_STATUS;

// ---------------------------------------------------------------------------
// The slot types of HWX_NDI_FUNCTION_TABLE, in slot order.

// Slots 0-19.
// Has the shape of HwxInitializeAdapter: DeviceInfo is NULL, an HWX_DEVICE or a PCI_DEVICE.
typedef HWX_STATUS (*HWX_INITIALIZE_ADAPTER)(HWX_DEVICE_LOCATION Location, void* DeviceInfo,
                                             HWX_ADAPTER_HANDLE* Handle, UINT32 InitFlags);
// The type names no calling convention, as none of these types do, so the core and the family
// modules must be compiled with the same default. The handle goes in by value: the slot cannot
// clear the caller's copy, which must not be used once the record is gone.
typedef HWX_STATUS (*HWX_RELEASE_ADAPTER)(HWX_ADAPTER_HANDLE Handle);
// Identical in C++ to the stop, reset and PHY reset types, since a typedef only gives a signature
// another name. Storing a stop function in the start slot therefore compiles, and only the
// member's name shows which operation belongs there.
typedef HWX_STATUS (*HWX_START_ADAPTER)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_STOP_ADAPTER)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_RESET_ADAPTER)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_RESET_PHY)(HWX_ADAPTER_HANDLE Handle);
// Two modes in one call, one for the registers and one for the flash, both of the same type.
// Swapping them compiles without a word, so check the order at the call: registers first.
typedef HWX_STATUS (*HWX_SET_IO_MODE)(HWX_ADAPTER_HANDLE Handle, HWX_IO_MODE RegisterSet,
                                      HWX_IO_MODE Flash);
typedef HWX_STATUS (*HWX_TOGGLE_ADAPTER_LED)(HWX_ADAPTER_HANDLE Handle, BOOLEAN LedOn);
// QueueLength is fixed here, before commands are sent through slot 10. The later send and receive
// slots have no length parameter for the queue itself, only for a descriptor and a buffer.
typedef HWX_STATUS (*HWX_INITIALIZE_ADMIN_Q)(HWX_ADAPTER_HANDLE Handle, UINT32 QueueLength);
typedef HWX_STATUS (*HWX_SHUTDOWN_ADMIN_Q)(HWX_ADAPTER_HANDLE Handle);
// Descriptor and Buffer have separate sizes because a command consists of a fixed descriptor and
// optional data beside it. The descriptor travels as raw bytes, so its layout is agreed between
// the caller and the family and is not checked by the compiler.
typedef HWX_STATUS (*HWX_SEND_ADMIN_Q_CMD)(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor,
                                           UINT32 DescriptorSize, UINT8* Buffer, UINT32 BufferSize,
                                           BOOLEAN Postpone);
typedef HWX_STATUS (*HWX_CLEAR_SEND_ADMIN_Q)(HWX_ADAPTER_HANDLE Handle);
// Has the send type's four descriptor and buffer arguments in the same order, but ends in a
// pointer. PendingCommands returns a count to the caller, so a caller can go on receiving while
// commands remain.
typedef HWX_STATUS (*HWX_RECEIVE_ADMIN_Q_CMD)(HWX_ADAPTER_HANDLE Handle, UINT8* Descriptor,
                                              UINT32 DescriptorSize, UINT8* Buffer,
                                              UINT32 BufferSize, UINT32* PendingCommands);
// Returns the mapped register window and stores its physical address when asked.
typedef void* (*HWX_GET_REGISTER_SET_ADDRESS)(HWX_ADAPTER_HANDLE Handle,
                                              HWX_PHYSICAL_ADDRESS* PhysicalAddress);
// The value comes back through the pointer because the return value is taken by the status. Look
// at the status before using Value, since a failed read may have left it as it was.
typedef HWX_STATUS (*HWX_READ_MAC_REGISTER_32)(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                               UINT32* Value);
// The offset still counts bytes in the narrow accesses: the upper half of the 32-bit register at
// offset 0x100 is reached as a 16-bit access at 0x102 on a little-endian window, not at 0x101.
typedef HWX_STATUS (*HWX_READ_MAC_REGISTER_16)(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                               UINT16* Value);
typedef HWX_STATUS (*HWX_READ_MAC_REGISTER_8)(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                              UINT8* Value);
// Value is a UINT32 here, and the two narrower write types take narrower values. An integer
// argument is converted silently, so sending 0x12345 through the 16-bit slot writes 0x2345.
typedef HWX_STATUS (*HWX_WRITE_MAC_REGISTER_32)(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                                UINT32 Value);
typedef HWX_STATUS (*HWX_WRITE_MAC_REGISTER_16)(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                                UINT16 Value);
typedef HWX_STATUS (*HWX_WRITE_MAC_REGISTER_8)(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Offset,
                                               UINT8 Value);

// Slots 20-39.
typedef PORT_ADDR (*HWX_GET_REGISTER_SET_IO_ADDRESS)(HWX_ADAPTER_HANDLE Handle);
// The index counts 32-bit words and not bytes: index 3 is the word at byte offset 12. Passing a
// byte offset reaches four times too far.
typedef HWX_STATUS (*HWX_READ_MSIX_MEMORY_32)(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex,
                                              UINT32* Value);
typedef HWX_STATUS (*HWX_WRITE_MSIX_MEMORY_32)(HWX_ADAPTER_HANDLE Handle, UINT32 DwordIndex,
                                               UINT32 Value);
// Returns the size directly and has no status, so a family cannot report a failure apart from a
// size of its choice. Its unit is not part of the type; do not assume that it matches the word
// index of the two slots before it.
typedef UINT32 (*HWX_GET_MSIX_MEMORY_SIZE)(HWX_ADAPTER_HANDLE Handle);
// The address is the return value, whereas the PHY identifier beside it comes through a pointer
// with a status. Code that treats this result as a status would take a nonzero address for an
// error.
typedef UINT32 (*HWX_GET_PHY_ADDRESS)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_GET_PHY_ID)(HWX_ADAPTER_HANDLE Handle, UINT32* PhyId);
// The register number is 32 bits wide although the data is 16, which leaves room for more than the
// number of a register in one page. The Ex type takes the page as an argument of its own.
typedef HWX_STATUS (*HWX_READ_PHY_REGISTER_16)(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                               UINT16* Value);
// Page and Register are both UINT32 underneath, since HWX_REGISTER is only a typedef. Exchanging
// them compiles, so keep to page first and register second, as in the write.
typedef HWX_STATUS (*HWX_READ_PHY_REGISTER_16_EX)(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                                  HWX_REGISTER Register, UINT16* Value);
typedef HWX_STATUS (*HWX_WRITE_PHY_REGISTER_16)(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                                UINT16 Data);
typedef HWX_STATUS (*HWX_WRITE_PHY_REGISTER_16_EX)(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                                   HWX_REGISTER Register, UINT16 Data);
typedef HWX_STATUS (*HWX_READ_MPHY_REGISTER_32)(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                                UINT32* Value);
// Has one argument more than the read. LineOverride must be passed explicitly, as function
// pointers cannot carry default arguments, even if a wrapper offers one.
typedef HWX_STATUS (*HWX_WRITE_MPHY_REGISTER_32)(HWX_ADAPTER_HANDLE Handle, HWX_REGISTER Register,
                                                 UINT32 Value, BOOLEAN LineOverride);
// Answers with a BOOLEAN and stores the page through the pointer, so the usual test for status 0
// would read its meaning backwards: here 0 is FALSE and not success.
typedef BOOLEAN (*HWX_EXTRACT_PHY_PAGE)(HWX_ADAPTER_HANDLE Handle, UINT32 PhyRegister,
                                        UINT16* PhyPage);
typedef HWX_STATUS (*HWX_GET_PHY_FIRMWARE_VERSION)(HWX_ADAPTER_HANDLE Handle, UINT16* Version);
// The offset is a UINT8, so 0 to 255 can be addressed; a larger value wraps when converted, and
// 256 would read byte 0.
typedef HWX_STATUS (*HWX_READ_I2C_EEPROM_8)(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset,
                                            UINT8* Value);
typedef HWX_STATUS (*HWX_WRITE_I2C_EEPROM_8)(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset,
                                             UINT8 Value);
// ByteOffset and DeviceAddress are both UINT8 and can be exchanged without a warning. Asking for
// offset 0x10 of device 0xA0 is written (Handle, 0x10, 0xA0, &Value).
typedef HWX_STATUS (*HWX_READ_I2C_BYTE)(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset,
                                        UINT8 DeviceAddress, UINT8* Value);
// Puts the output before the device address, the reverse of the byte read. The pointer makes a
// mix-up here a compile error, but the matching write has no such help.
typedef HWX_STATUS (*HWX_READ_I2C_COMBINED)(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16* Value,
                                            UINT8 DeviceAddress);
// Three UINT8 arguments stand in a row: offset, device address, then port. The port is the only
// addition to the plain byte read and goes between the device address and the output.
typedef HWX_STATUS (*HWX_READ_I2C_BYTE_BY_MDIO_PORT)(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset,
                                                     UINT8 DeviceAddress, UINT8 MdioPort,
                                                     UINT8* Value);
// All three values are UINT8, so the compiler accepts them in any order. Offset, device address,
// value is the order, with the data last.
typedef HWX_STATUS (*HWX_WRITE_I2C_BYTE)(HWX_ADAPTER_HANDLE Handle, UINT8 ByteOffset,
                                         UINT8 DeviceAddress, UINT8 Value);

// Slots 40-59.
typedef HWX_STATUS (*HWX_WRITE_I2C_COMBINED)(HWX_ADAPTER_HANDLE Handle, UINT16 Offset, UINT16 Value,
                                             UINT8 DeviceAddress);
typedef HWX_STATUS (*HWX_READ_ANALOG_REG_8)(HWX_ADAPTER_HANDLE Handle, UINT32 Page, UINT32 Register,
                                            UINT8* Value);
// Page and register are 32 bits wide but the data is 8: a value such as 0x1FF is cut to 0xFF on
// the way in. To change single bits, read the register first and write the combined byte back.
typedef HWX_STATUS (*HWX_WRITE_ANALOG_REG_8)(HWX_ADAPTER_HANDLE Handle, UINT32 Page,
                                             UINT32 Register, UINT8 Value);
typedef HWX_STATUS (*HWX_SET_MPHY_GBE_MODE)(HWX_ADAPTER_HANDLE Handle);
// Same signature as the mode setters around it, with no argument to select a mode. The choice lies
// entirely in which slot is called.
typedef HWX_STATUS (*HWX_SET_MPHY_TOLVAR_MODE)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_SET_MPHY_LOOPBACK_IN_TOLVAR_MODE)(HWX_ADAPTER_HANDLE Handle);
// CustomData is an untyped pointer that the core cannot interpret, so its meaning is between the
// caller and the family. The amount is passed by value, so nothing tells the caller here whether
// fewer resources were set up; slot 187 reports the count.
typedef HWX_STATUS (*HWX_ALLOCATE_TRANSMIT_RESOURCES)(HWX_ADAPTER_HANDLE Handle,
                                                      UINT32 AllocationAmount, void* CustomData);
// NumberOfPackets is a pointer, unlike the amount in the ordinary allocation, so the number can be
// changed by the call. Use the value after the call, not the one passed in.
typedef HWX_STATUS (*HWX_ALLOCATE_TX_BLAST_RESOURCES)(HWX_ADAPTER_HANDLE Handle,
                                                      UINT32 MaxPacketSize,
                                                      UINT32* NumberOfPackets);
typedef HWX_STATUS (*HWX_ALLOCATE_RECEIVE_RESOURCES)(HWX_ADAPTER_HANDLE Handle,
                                                     UINT32 AllocationAmount, void* CustomData);
// Carries no queue number, so it cannot be limited to one queue. Memory handed out by slots 175
// and 176 must not be used after the matching free.
typedef HWX_STATUS (*HWX_FREE_TRANSMIT_RESOURCES)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_FREE_RECEIVE_RESOURCES)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_RELEASE_RECEIVE_RESOURCES_PER_QUEUE)(HWX_ADAPTER_HANDLE Handle,
                                                              UINT32 Queue);
// Two queue numbers of the same type: the queue that gets the resources comes first and the one
// that gives them up second. Moving from queue 1 to queue 4 is (Handle, 4, 1), the reverse of the
// usual reading order.
typedef HWX_STATUS (*HWX_MOVE_AND_SETUP_RX_RESOURCES_TO_QUEUE)(HWX_ADAPTER_HANDLE Handle,
                                                               UINT32 AllocateQueue,
                                                               UINT32 ReleaseQueue);
typedef HWX_STATUS (*HWX_DISABLE_RX_QUEUE)(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// One slot covers both directions of the change, so a caller that stops the unit for a while must
// pass FALSE and later TRUE, also on its error paths.
typedef HWX_STATUS (*HWX_SET_TRANSMIT_UNIT)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
typedef HWX_STATUS (*HWX_SET_RECEIVE_UNIT)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
typedef HWX_STATUS (*HWX_SET_INTERRUPTS)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The flags go by pointer although the data length goes by value, so the callee can write them. A
// caller that reuses one flags variable for several packets should set it again before each call.
typedef HWX_STATUS (*HWX_TRANSMIT_DATA_ON_QUEUE)(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 void* Data, UINT32 DataLength,
                                                 UINT32* TransmitFlags);
// Adds TimeoutMs in front of the flags. It is in milliseconds, so a two-second wait is 2000.
typedef HWX_STATUS (*HWX_TRANSMIT_DATA_ON_QUEUE_AND_CONFIRM)(HWX_ADAPTER_HANDLE Handle,
                                                             UINT32 Queue, void* Data,
                                                             UINT32 DataLength, UINT32 TimeoutMs,
                                                             UINT32* TransmitFlags);
// The same seven arguments in a fixed order, with the descriptor last. The descriptor is untyped
// and has no size, so the caller's structure must have exactly the layout and length that the
// family uses.
typedef HWX_STATUS (*HWX_TRANSMIT_DATA_AND_DESC_ON_QUEUE_AND_CONFIRM)(
    HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data, UINT32 DataLength, UINT32 TimeoutMs,
    UINT32* TransmitFlags, void* TxDescriptor);

// Slots 60-79.
typedef HWX_STATUS (*HWX_TRANSMIT_DESCRIPTOR_ON_QUEUE)(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                       void* TxDescriptor);
// DataLength is a pointer here where the transmit types take a value, because the length of a
// received packet is known only after the call. Set it again before each receive if one variable
// is reused in a loop.
typedef HWX_STATUS (*HWX_RECEIVE_DATA_ON_QUEUE)(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                                UINT32* DataLength, UINT32* ReceiveFlags);
// The flags come before the descriptor, as in the transmit type. Both Data and RxDescriptor are
// void pointers, so exchanging them compiles and puts packet bytes into the descriptor buffer.
typedef HWX_STATUS (*HWX_RECEIVE_DATA_AND_DESCRIPTOR_ON_QUEUE)(HWX_ADAPTER_HANDLE Handle,
                                                               UINT32 Queue, void* Data,
                                                               UINT32* DataLength,
                                                               UINT32* StatusFlags,
                                                               void* RxDescriptor);
typedef HWX_STATUS (*HWX_GET_TRANSMIT_RESOURCE_COUNT_ON_QUEUE)(HWX_ADAPTER_HANDLE Handle,
                                                               UINT32 Queue, UINT32* Count);
typedef HWX_STATUS (*HWX_GET_RECEIVE_RESOURCE_COUNT_ON_QUEUE)(HWX_ADAPTER_HANDLE Handle,
                                                              UINT32 Queue, UINT32* Count);
// Differs from the confirming variant by the missing timeout only. With five values after the
// handle instead of six, a call written for one does not compile for the other.
typedef HWX_STATUS (*HWX_TRANSMIT_DATA_AND_DESCRIPTOR_ON_QUEUE)(HWX_ADAPTER_HANDLE Handle,
                                                                UINT32 Queue, void* Data,
                                                                UINT32 DataLength,
                                                                UINT32* TransmitFlags,
                                                                void* TxDescriptor);
typedef HWX_TX_MODE (*HWX_GET_TX_MODE)(HWX_ADAPTER_HANDLE Handle);
// The getter returns the mode bare, while this one returns a status, so a refused mode shows up
// here and not in a later get. Compare the status with 0 and not with a mode.
typedef HWX_STATUS (*HWX_SET_TX_MODE)(HWX_ADAPTER_HANDLE Handle, HWX_TX_MODE Mode);
typedef HWX_STATUS (*HWX_SET_RX_DESCRIPTOR_TYPE)(HWX_ADAPTER_HANDLE Handle,
                                                 HWX_DESCRIPTOR_TYPE Type);
typedef HWX_STATUS (*HWX_SET_TX_DESCRIPTOR_TYPE)(HWX_ADAPTER_HANDLE Handle,
                                                 HWX_DESCRIPTOR_TYPE Type);
typedef HWX_DESCRIPTOR_TYPE (*HWX_GET_RX_DESCRIPTOR_TYPE)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_DESCRIPTOR_TYPE (*HWX_GET_TX_DESCRIPTOR_TYPE)(HWX_ADAPTER_HANDLE Handle);
// Transmit selects the direction, TRUE for transmit and FALSE for receive. The slot that lists the
// supported methods takes the same selector, and both calls must use the same one for the check to
// mean anything.
typedef HWX_STATUS (*HWX_SET_RESOURCE_CALCULATION_METHOD)(HWX_ADAPTER_HANDLE Handle,
                                                          HWX_RESOURCE_METHOD Method,
                                                          BOOLEAN Transmit);
// Returns the bits as a plain UINT32 because a combination is not one enumerator. Before setting a
// method, test (supported & method) != 0.
typedef UINT32 (*HWX_GET_SUPPORTED_RESOURCE_METHODS)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit);
// Settings goes in and State comes out, in one call, so a caller sees the link that resulted from
// its request. The two record types are unrelated, which makes an exchange of the pointers a
// compile error.
typedef HWX_STATUS (*HWX_RESET_LINK)(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings,
                                     HWX_LINK_STATE* State);
typedef HWX_STATUS (*HWX_GET_LINK_STATE)(HWX_ADAPTER_HANDLE Handle, HWX_LINK_STATE* State);
typedef HWX_STATUS (*HWX_GET_LINK_SETTINGS)(HWX_ADAPTER_HANDLE Handle, HWX_LINK_SETTINGS* Settings);
typedef HWX_STATUS (*HWX_GET_FLOW_CONTROL_PAUSE_TIME)(HWX_ADAPTER_HANDLE Handle, UINT32* PauseTime);
typedef HWX_STATUS (*HWX_SET_FLOW_CONTROL_PAUSE_TIME)(HWX_ADAPTER_HANDLE Handle, UINT32 PauseTime);
typedef HWX_STATUS (*HWX_GET_LINK_CAPABILITIES)(HWX_ADAPTER_HANDLE Handle,
                                                HWX_SPEED_DUPLEX* Capabilities);

// Slots 80-99.
typedef BOOLEAN (*HWX_HAS_LINK_CHANGED)(HWX_ADAPTER_HANDLE Handle);
// Line is an index of 8 bits and HostSide picks one of its two sides, so a mode is identified by
// both together. FecMode is a bare UINT32 and not one of the enumerations above.
typedef HWX_STATUS (*HWX_GET_FEC_MODE)(HWX_ADAPTER_HANDLE Handle, UINT8 Line, BOOLEAN HostSide,
                                       UINT32* FecMode);
typedef HWX_STATUS (*HWX_SET_FEC_MODE)(HWX_ADAPTER_HANDLE Handle, UINT8 Line, BOOLEAN HostSide,
                                       UINT32 FecMode);
// A MAC address is six bytes, and no length is passed, so the caller's buffer must hold at least
// six.
typedef HWX_STATUS (*HWX_READ_ADAPTER_MAC_ADDRESS)(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress);
// The size is in 16-bit words: a part of 16 KB reports 8192. Double it before allocating a byte
// buffer.
typedef HWX_STATUS (*HWX_GET_EEPROM_SIZE)(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInWords);
typedef HWX_STATUS (*HWX_CALCULATE_EEPROM_SIZE_WORD)(HWX_ADAPTER_HANDLE Handle, UINT16* SizeWord);
// Works on an image in memory and tells through Updated whether it changed anything, which the
// status does not say. The image size is in words, so an array of 4096 UINT16 is passed as 4096
// and not as 8192.
typedef HWX_STATUS (*HWX_UPDATE_EEPROM_SIZE_WORD)(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                                  UINT32 ImageSizeInWords, BOOLEAN* Updated);
// Has no output for the word it finds, only a status. A caller that wants to show the expected
// value must get it from slot 85.
typedef HWX_STATUS (*HWX_VERIFY_EEPROM_SIZE_WORD)(HWX_ADAPTER_HANDLE Handle);
typedef BOOLEAN (*HWX_IS_EEPROM_SIZE_WORD_READ_ONLY)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_READ_EEPROM_16)(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                         UINT16* Value);
// Index and count are both in words: reading 8 words from index 0x10 covers bytes 0x20 to 0x2F and
// needs a Data array of 8 UINT16. The two are of the same type and are easy to exchange.
typedef HWX_STATUS (*HWX_READ_EEPROM_BUFFER_16)(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                                UINT32 WordCount, UINT16* Data);
typedef HWX_STATUS (*HWX_WRITE_EEPROM_16)(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex, UINT16 Data);
// The same shape as the buffer read, so the compiler cannot tell the two types apart. A read
// function stored in this slot by mistake would compile and then overwrite the caller's data.
typedef HWX_STATUS (*HWX_WRITE_EEPROM_BUFFER_16)(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex,
                                                 UINT32 WordCount, UINT16* Data);
// Writes the device, while the next two only look at it: validating returns just a status, and
// calculating hands back the value. After changing words, update first and then validate, because
// validating earlier compares against the old checksum.
typedef HWX_STATUS (*HWX_UPDATE_EEPROM_CHECKSUM)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_VALIDATE_EEPROM_CHECKSUM)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_CALCULATE_EEPROM_CHECKSUM)(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum);
// Update FALSE checks the CRCs, TRUE rewrites them; a NULL image means the device's NVM.
typedef HWX_STATUS (*HWX_EVALUATE_MANAGEABILITY_CRCS)(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                                      UINT32 ImageSize, BOOLEAN Update);
// Returns the support value itself and no status, so a bad image cannot be told apart from one
// without support unless the caller has checked the image before.
typedef HWX_ASF_SUPPORT (*HWX_GET_ASF_EEPROM_SUPPORT)(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                                      UINT32 ImageSize);
// Takes both the new image and CurrentHardwareEepromData, so the family can carry over contents of
// the present EEPROM. WriteMacAddress decides whether the image's own address is used; TRUE on a
// fleet of adapters would give them all the address in the file.
typedef HWX_STATUS (*HWX_WRITE_EEPROM_IMAGE)(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                             UINT32 ImageSizeInWords, BOOLEAN WriteMacAddress,
                                             UINT16* CurrentHardwareEepromData);
// ProtectedBlocks is untyped and is described by ProtectedBlocksCount, a number of blocks and not
// of bytes. The count has 16 bits, so 65536 would become 0. WriteToEeprom sits where the plain
// image write has its MAC address choice.
typedef HWX_STATUS (*HWX_WRITE_EEPROM_IMAGE_KEEP_CONFIG)(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                                         UINT32 ImageSize, BOOLEAN WriteToEeprom,
                                                         UINT16* CurrentHardwareEepromData,
                                                         UINT32 BlockTypeMask,
                                                         void* ProtectedBlocks,
                                                         UINT16 ProtectedBlocksCount);

// Slots 100-119.
typedef HWX_STATUS (*HWX_WRITE_SHARED_EEPROM_IMAGE)(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                                    UINT32 ImageSize, BOOLEAN WriteMacAddress,
                                                    BOOLEAN WriteFirmwarePointers,
                                                    UINT16* CurrentHardwareEepromData);
// Writes to Target instead of the device, so the result can be inspected first. Target has a size
// of its own, which lets the family bound its writes even when the image is larger than the
// target.
typedef HWX_STATUS (*HWX_WRITE_EEPROM_IMAGE_TO_BUFFER)(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                                       UINT32 ImageSize, BOOLEAN WriteMacAddress,
                                                       UINT16* Target, UINT32 TargetSize);
typedef HWX_STATUS (*HWX_MANUALLY_DETECT_EEPROM)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_ERASE_EEPROM_IMAGE)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_READ_PART_NUMBER)(HWX_ADAPTER_HANDLE Handle, UINT32* PartNumber);
// Size belongs to the text buffer and is a pointer, so it can bring a length back. Set it to the
// buffer's capacity before every call, not just the first.
typedef HWX_STATUS (*HWX_READ_PART_NUMBER_STRING)(HWX_ADAPTER_HANDLE Handle, CHAR* PartNumber,
                                                  UINT32* Size);
typedef HWX_STATUS (*HWX_READ_RELTAG_ID)(HWX_ADAPTER_HANDLE Handle, UINT32* ReltagId);
typedef HWX_STATUS (*HWX_WRITE_RELTAG_ID)(HWX_ADAPTER_HANDLE Handle, UINT32 ReltagId);
// VirtualAddress is a pointer to a pointer, because the answer is the window's own address and not
// a copy of its contents. The window belongs to the adapter, so the caller must not free it or use
// it after the adapter is released.
typedef HWX_STATUS (*HWX_GET_FLASH_ADDRESS)(HWX_ADAPTER_HANDLE Handle, void** VirtualAddress,
                                            HWX_PHYSICAL_ADDRESS* PhysicalAddress);
typedef HWX_STATUS (*HWX_GET_FLASH_SIZE)(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
typedef HWX_STATUS (*HWX_GET_FLASH_CHIP_ID)(HWX_ADAPTER_HANDLE Handle, UINT16* ChipId);
// The length is a pointer here too, and in some answers it stays as it was, so it is not a
// dependable text length unless the status is 0.
typedef HWX_STATUS (*HWX_GET_FLASH_CHIP_ID_STRING)(HWX_ADAPTER_HANDLE Handle, CHAR* IdString,
                                                   UINT32* IdStringLength);
// The callee writes a whole record into the caller's storage, which gives a snapshot: ownership or
// size fields that change later are not seen through it.
typedef HWX_STATUS (*HWX_GET_FLASH_INFO_STRUCTURE)(HWX_ADAPTER_HANDLE Handle,
                                                   HWX_FLASH_INFORMATION* FlashInfo);
// Has no way to return a status. A family that cannot tell should use the enumeration's own "not
// supported" value rather than an error code, which would be read as a mode.
typedef HWX_FLASH_MODE (*HWX_GET_FLASH_PROGRAMMING_MODE)(HWX_ADAPTER_HANDLE Handle);
typedef BOOLEAN (*HWX_IS_FLASH_MODULE_SUPPORTED)(HWX_ADAPTER_HANDLE Handle,
                                                 HWX_FLASH_MODULES Module);
typedef BOOLEAN (*HWX_IS_FLASH_MODULE_SIGNED)(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module);
// Works on the image alone: no adapter handle.
typedef HWX_STATUS (*HWX_UPDATE_CHECKSUM_IN_IMAGE)(UINT8* Image);
// The size is measured for the device's own module. The next type measures a module in a buffer
// instead, and the two can differ when the buffer holds another release of it.
typedef HWX_STATUS (*HWX_GET_FLASH_MODULE_SIZE)(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                                UINT32* Size);
typedef HWX_STATUS (*HWX_GET_FLASH_MODULE_SIZE_FROM_BUFFER)(HWX_ADAPTER_HANDLE Handle,
                                                            HWX_FLASH_MODULES Module, UINT8* Buffer,
                                                            UINT32 BufferSize, UINT32* Size);
// Stores a pointer into the combined image and not a copy. It stays good only as long as
// ComboBuffer does, must not be freed, and writing through it changes the combined image.
typedef HWX_STATUS (*HWX_GET_MODULE_FROM_COMBO_IMAGE)(HWX_ADAPTER_HANDLE Handle,
                                                      HWX_FLASH_MODULES Module, UINT8* ComboBuffer,
                                                      UINT32 ComboBufferSize, UINT8** ModuleBuffer,
                                                      UINT32* ModuleBufferSize);

// Slots 120-139.
typedef HWX_STATUS (*HWX_GET_FLASH_MODULE_POINTER_OFFSET)(HWX_ADAPTER_HANDLE Handle,
                                                          HWX_FLASH_MODULES Module,
                                                          UINT8* PointerWord);
// The offset is a full UINT32, whereas the pointer-word type before it stores a single UINT8 and
// so cannot exceed 255. Passing the address of one variable to the other is rejected by the
// compiler.
typedef HWX_STATUS (*HWX_GET_FLASH_MODULE_OFFSET)(HWX_ADAPTER_HANDLE Handle,
                                                  HWX_FLASH_MODULES Module, UINT32* Offset);
// The 32-, 16- and 8-bit types differ in their output pointer, so putting a function of the wrong
// width into a slot fails to compile. The index counts bytes in all three: the second 32-bit word
// is at 4.
typedef HWX_STATUS (*HWX_READ_FLASH_32)(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value);
typedef HWX_STATUS (*HWX_READ_FLASH_16)(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value);
typedef HWX_STATUS (*HWX_READ_FLASH_8)(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value);
// DataSize is read and written. Ask with a NULL buffer, allocate what comes back and call again;
// passing the same variable twice is right only when it still holds the size of the new buffer.
typedef HWX_STATUS (*HWX_READ_FLASH_IMAGE)(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                           UINT32* DataSize, HWX_WRITE_FLASH_CALLBACK Callback);
// Offset and BufferSize are both UINT32 but stand on either side of the buffer pointer, so they
// cannot be exchanged unnoticed. BufferSize goes by value, so a short read can be reported only
// through the status.
typedef HWX_STATUS (*HWX_READ_FLASH_MODULE)(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                            UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
// Takes just the handle, so the opening of the part for writing is device state and not something
// the caller holds. Pair it with the disable slot on all paths, failures included.
typedef HWX_STATUS (*HWX_FLASH_WRITE_ENABLE)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_FLASH_WRITE_DISABLE)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_WRITE_FLASH_32)(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Data);
typedef HWX_STATUS (*HWX_WRITE_FLASH_16)(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16 Data);
// The matching write of each width has Data by value, so a UINT32 argument is narrowed silently:
// 0x1FF sent through this type programs 0xFF.
typedef HWX_STATUS (*HWX_WRITE_FLASH_8)(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8 Data);
typedef HWX_STATUS (*HWX_ERASE_FLASH_IMAGE)(HWX_ADAPTER_HANDLE Handle);
// Offset comes first and size second, both in bytes and of one type. To erase the 4 KB that begin
// at 128 KB, pass 0x20000 and then 0x1000.
typedef HWX_STATUS (*HWX_ERASE_FLASH_REGION)(HWX_ADAPTER_HANDLE Handle, UINT32 RegionOffset,
                                             UINT32 RegionSize);
// Offset is the byte offset inside the module; the public update passes 0.
typedef HWX_STATUS (*HWX_UPDATE_FLASH_MODULE)(HWX_ADAPTER_HANDLE Handle, HWX_FLASH_MODULES Module,
                                              UINT32 Offset, UINT8* Buffer, UINT32 BufferSize);
typedef HWX_STATUS (*HWX_UPDATE_FLASH_MODULE_CHECKSUM)(HWX_ADAPTER_HANDLE Handle,
                                                       HWX_FLASH_MODULES Module);
// Has no Flags argument. Callers that must suppress the erase or choose the MAC address need the
// Ex type, which takes the flags just before the callback.
typedef HWX_STATUS (*HWX_WRITE_FLASH_IMAGE)(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                            UINT32 ImageSize, HWX_WRITE_FLASH_CALLBACK Callback);
typedef HWX_STATUS (*HWX_WRITE_FLASH_IMAGE_EX)(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                               UINT32 ImageSize, UINT32 Flags,
                                               HWX_WRITE_FLASH_CALLBACK Callback);
// ImageSize comes before RegionOffset, the reverse of the erase, which takes the offset first.
// Both are UINT32, so a call copied from one to the other compiles with the values exchanged.
typedef HWX_STATUS (*HWX_WRITE_FLASH_REGION)(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                             UINT32 ImageSize, UINT32 RegionOffset,
                                             HWX_WRITE_FLASH_CALLBACK Callback);
// Three UINT32 values follow each other: size, offset, flags. Flags of 0 asks for the default
// treatment, while an offset passed in its place would be read as a set of option bits.
typedef HWX_STATUS (*HWX_WRITE_FLASH_REGION_EX)(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                                UINT32 ImageSize, UINT32 RegionOffset, UINT32 Flags,
                                                HWX_WRITE_FLASH_CALLBACK Callback);

// Slots 140-159.
typedef HWX_STATUS (*HWX_WRITE_SHARED_FLASH_IMAGE_EX)(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                                      UINT32 ImageSize, UINT32 Flags,
                                                      HWX_WRITE_FLASH_CALLBACK Callback);
typedef HWX_STATUS (*HWX_GET_FLASH_WRITE_PERCENTAGE)(HWX_ADAPTER_HANDLE Handle, UINT32* Percentage);
typedef HWX_STATUS (*HWX_SELECT_FLASH_CHIP)(HWX_ADAPTER_HANDLE Handle, UINT32 ChipIndex);
// Write chooses the kind of ownership. Reading and writing are different claims on the firmware,
// so a caller that wants to write must not go ahead with ownership it took with FALSE.
typedef HWX_STATUS (*HWX_ACQUIRE_FLASH_OWNERSHIP)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Write);
typedef HWX_STATUS (*HWX_RELEASE_FLASH_OWNERSHIP)(HWX_ADAPTER_HANDLE Handle);
// FailOffset is meaningful only when the comparison found a difference. Starting offset and buffer
// size are separated by the buffer pointer, so an exchange of the two is easier to see than in the
// erase type.
typedef HWX_STATUS (*HWX_VERIFY_FLASH)(HWX_ADAPTER_HANDLE Handle, UINT32 StartingOffset,
                                       UINT8* Buffer, UINT32 BufferSize, UINT32* FailOffset,
                                       HWX_WRITE_FLASH_CALLBACK Callback);
typedef UINT32 (*HWX_GET_EEPROM_FLASH_SIZE)(HWX_ADAPTER_HANDLE Handle);
// Adds to the offset that the caller gives. With a family start of 0x1000 and a StartingOffset of
// 0x200, the first byte of the buffer is compared with flash byte 0x1200.
typedef HWX_STATUS (*HWX_GET_FLASH_VERIFY_START_OFFSET)(HWX_ADAPTER_HANDLE Handle,
                                                        UINT32* ImageStart);
typedef HWX_STATUS (*HWX_VERIFY_NVM)(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer, UINT32 BufferSize,
                                     HWX_FLASH_MODULES* FailModule, UINT32* FailOffset,
                                     HWX_WRITE_FLASH_CALLBACK Callback);
// Takes the module as an input in the place where the whole-NVM type has a pointer that receives
// the failing module, so one tells the check where to look and the other learns where it failed.
typedef HWX_STATUS (*HWX_VERIFY_NVM_MODULE)(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                            UINT32 BufferSize, HWX_FLASH_MODULES Module,
                                            UINT32* FailOffset, HWX_WRITE_FLASH_CALLBACK Callback);
// Puts the flags in front of the image, unlike the image writes, where they follow the size. The
// callback is absent, as nothing is programmed.
typedef HWX_STATUS (*HWX_VALIDATE_IMAGE_FOR_UPDATE)(HWX_ADAPTER_HANDLE Handle,
                                                    UINT32 SecurityCheckFlags, UINT8* Image,
                                                    UINT32 ImageSize);
// Register and Target are both 32-bit integers; the register comes first and Target second. The
// write keeps that order, so one pair of values serves for a read, change and write back.
typedef HWX_STATUS (*HWX_READ_SIDE_BAND_OCFX_REGISTER_32)(HWX_ADAPTER_HANDLE Handle,
                                                          HWX_REGISTER Register, UINT32 Target,
                                                          UINT32* Value);
typedef HWX_STATUS (*HWX_WRITE_SIDE_BAND_OCFX_REGISTER_32)(HWX_ADAPTER_HANDLE Handle,
                                                           HWX_REGISTER Register, UINT32 Target,
                                                           UINT32 Value);
// FilterIndex comes back through the pointer and is the key for the removal, which does not take
// the port. Keep it for as long as the tunnel is configured, or it cannot be removed by this pair.
typedef HWX_STATUS (*HWX_ADD_UDP_TUNNEL)(HWX_ADAPTER_HANDLE Handle, UINT16 UdpPort, UINT8 Protocol,
                                         UINT8* FilterIndex);
typedef HWX_STATUS (*HWX_DEL_UDP_TUNNEL)(HWX_ADAPTER_HANDLE Handle, UINT8 FilterIndex);
typedef HWX_STATUS (*HWX_RUN_OEM_POST_UPDATE)(HWX_ADAPTER_HANDLE Handle);
// One slot for both directions of the change. HwxUnprotectFlash passes TRUE and then waits 10 ms
// itself, so an implementation called from there need not add that wait.
typedef HWX_STATUS (*HWX_WRITE_FLASH_STATUS_REGISTER)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Answers yes or no and has no status, so the caller cannot tell "no interrupt" from "could not
// look". An interrupt test should set up interrupts through the next slot first.
typedef BOOLEAN (*HWX_HAS_INTERRUPT_OCCURRED)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_INITIALIZE_INTERRUPTS)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_UNINITIALIZE_INTERRUPTS)(HWX_ADAPTER_HANDLE Handle);

// Slots 160-179.
typedef HWX_STATUS (*HWX_GET_ADAPTER_STATISTICS)(HWX_ADAPTER_HANDLE Handle, void* Buffer,
                                                 UINT32 BufferSizeInBytes);
typedef HWX_STATUS (*HWX_CLEAR_ADAPTER_STATISTICS)(HWX_ADAPTER_HANDLE Handle);
// Two independent choices: TRUE, FALSE updates the transmit side alone. Both are BOOLEAN, so the
// order, transmit before receive, must be kept by the caller.
typedef HWX_STATUS (*HWX_UPDATE_TX_RX_STATISTICS)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Transmit,
                                                  BOOLEAN Receive);
typedef UINT32 (*HWX_GET_HW_STAT_FAILURES)(HWX_ADAPTER_HANDLE Handle);
// Pairs with the unload and reload slots after it. A caller that unloads the driver should
// remember whether it was loaded, so that it reloads only what it took away.
typedef BOOLEAN (*HWX_IS_DEVICE_DRIVER_LOADED)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_UNLOAD_DEVICE_DRIVER)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_RELOAD_DEVICE_DRIVER)(HWX_ADAPTER_HANDLE Handle);
typedef UINT32 (*HWX_GET_LAN_PORT)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_MEDIA_TYPE (*HWX_GET_MEDIA_TYPE)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_GET_SUPPORTED_PHYSICAL_LAYER_TYPE)(HWX_ADAPTER_HANDLE Handle,
                                                            HWX_PHYSICAL_LAYER_TYPE* Type);
typedef HWX_SFP_TYPE (*HWX_GET_SFP_TYPE)(HWX_ADAPTER_HANDLE Handle);
// Control is untyped and comes without a size, so the caller must supply storage for the largest
// structure that the family copies there.
typedef HWX_STATUS (*HWX_GET_RX_CONTROL_STRUCTURE)(HWX_ADAPTER_HANDLE Handle, void* Control);
typedef HWX_STATUS (*HWX_GET_RX_CONTROL_STRUCTURE_FOR_QUEUE)(HWX_ADAPTER_HANDLE Handle,
                                                             UINT32 Queue, void* Control);
typedef HWX_STATUS (*HWX_GET_TX_CONTROL_STRUCTURE)(HWX_ADAPTER_HANDLE Handle, void* Control);
typedef HWX_STATUS (*HWX_GET_TX_CONTROL_STRUCTURE_FOR_QUEUE)(HWX_ADAPTER_HANDLE Handle,
                                                             UINT32 Queue, void* Control);
// Returns an address inside the queue's buffers and no status. NULL is the natural way to say that
// there is none, so test the pointer before use; the next transmit may move on to another buffer.
typedef void* (*HWX_GET_CURRENT_TX_HW_BUFFER)(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
typedef void* (*HWX_GET_CURRENT_RX_HW_BUFFER)(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
// Gives the buffer back to the hardware, which may overwrite it with the next packet. Finish
// reading or copy the contents before this call.
typedef HWX_STATUS (*HWX_GIVE_CURRENT_RX_RESOURCE_BACK_TO_HW)(HWX_ADAPTER_HANDLE Handle,
                                                              UINT32 Queue);
// Sets a queue that later calls without a queue number can use. It is state in the adapter, so
// code that changes it for a while should read the old value through slot 181 and restore it.
typedef HWX_STATUS (*HWX_SET_CURRENT_TX_QUEUE)(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);
typedef HWX_STATUS (*HWX_SET_CURRENT_RX_QUEUE)(HWX_ADAPTER_HANDLE Handle, UINT32 Queue);

// Slots 180-199.
typedef HWX_STATUS (*HWX_ENABLE_TX_ROUND_ROBIN_QUEUE)(HWX_ADAPTER_HANDLE Handle);
typedef UINT32 (*HWX_GET_CURRENT_TX_QUEUE)(HWX_ADAPTER_HANDLE Handle);
typedef UINT32 (*HWX_GET_CURRENT_RX_QUEUE)(HWX_ADAPTER_HANDLE Handle);
typedef UINT32 (*HWX_GET_TX_QUEUE_COUNT)(HWX_ADAPTER_HANDLE Handle);
typedef UINT32 (*HWX_GET_RX_QUEUE_COUNT)(HWX_ADAPTER_HANDLE Handle);
typedef UINT32 (*HWX_GET_FILTER_COUNT)(HWX_ADAPTER_HANDLE Handle, HWX_HW_FILTER_TYPE Type);
// The queue number alone is not enough: Transmit tells which direction is meant, as both
// directions count their queues separately.
typedef BOOLEAN (*HWX_IS_QUEUE_ENABLED)(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, BOOLEAN Transmit);
typedef HWX_STATUS (*HWX_GET_TX_RESOURCE_ALLOCATION)(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
typedef HWX_STATUS (*HWX_GET_RX_RESOURCE_ALLOCATION)(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
// The first number is in seconds and the second in milliseconds. Blinking for 5 seconds with a
// change each half second is (Handle, 5, 500).
typedef HWX_STATUS (*HWX_BLINK_ADAPTER_LED)(HWX_ADAPTER_HANDLE Handle, UINT32 Seconds,
                                            UINT32 IntervalMs);
typedef HWX_STATUS (*HWX_BLINK_ADAPTER_LEDS)(HWX_ADAPTER_HANDLE Handle, UINT32 TimeInterval,
                                             UINT32 BlinkInterval);
// BufferSize is the size of the whole buffer and PacketSize that of one packet, so 6000 bytes hold
// at most four packets of 1500. PacketCount is a pointer and can return a number different from
// the one asked for.
typedef HWX_STATUS (*HWX_LOAD_PACKETS)(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                       UINT32 BufferSize, UINT32 PacketSize, UINT32* PacketCount);
typedef HWX_STATUS (*HWX_LOAD_BLAST_PACKET)(HWX_ADAPTER_HANDLE Handle, UINT8* Packet,
                                            UINT32 PacketSize);
typedef HWX_STATUS (*HWX_TRANSMIT_PACKETS)(HWX_ADAPTER_HANDLE Handle, UINT32 Queue, void* Data,
                                           UINT32 BufferSize, UINT32 PacketSize,
                                           UINT32* PacketCount);
// Takes no data and no size, since the packet has been given beforehand through slot 192. Calling
// it first leaves it without a packet from this pair of slots.
typedef HWX_STATUS (*HWX_BLAST_TRANSMIT_PACKETS)(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                                 UINT32* PacketCount);
// Takes the address first and the entry second, the reverse of the getter. An integer and a
// pointer do not convert into each other, so copying the wrong order is caught at compile time.
typedef HWX_STATUS (*HWX_SET_RAR_ENTRY)(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress, UINT32 Entry);
// An entry can hold an address and still be unused, which is why Valid comes back separately.
// Check it before relying on the address or on the pool bits.
typedef HWX_STATUS (*HWX_GET_RAR_ENTRY)(HWX_ADAPTER_HANDLE Handle, UINT32 Entry, UINT8* MacAddress,
                                        UINT64* PoolBits, BOOLEAN* Valid);
// No length is passed, so the family must know the size of its own microcode and the caller must
// provide at least that much.
typedef HWX_STATUS (*HWX_LOAD_MICRO_CODE)(HWX_ADAPTER_HANDLE Handle, UINT8* MicroCode);
// The instruction index comes before the handle.
typedef HWX_STATUS (*HWX_READ_MICRO_CODE_INSTRUCTION)(UINT32 Index, HWX_ADAPTER_HANDLE Handle,
                                                      UINT64* Instruction);
typedef HWX_STATUS (*HWX_GET_MICRO_CODE_DIAGNOSTIC_RESULTS)(HWX_ADAPTER_HANDLE Handle,
                                                            UINT16* Results);

// Slots 200-219.
// The family's table filler: takes the adapter record itself and a register-access mode.
typedef void (*HWX_INITIALIZE_ADAPTER_FUNCTIONS)(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);
// Takes an identifier, while the next type takes an address, both as UINT32. The two C++ types are
// the same, so only the member name keeps the setters apart.
typedef HWX_STATUS (*HWX_SET_PHY_DEVICE)(HWX_ADAPTER_HANDLE Handle, UINT32 PhyId);
typedef HWX_STATUS (*HWX_SET_PHY_ADDRESS)(HWX_ADAPTER_HANDLE Handle, UINT32 PhyAddress);
// BufferSizeInBytes is a pointer also in the setter, where a plain value would do for an input.
// Pass the address of a variable, and expect that it may be changed.
typedef HWX_STATUS (*HWX_GET_CONFIGURATION_BYTE_MAP)(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                                     UINT32* BufferSizeInBytes);
typedef HWX_STATUS (*HWX_SET_CONFIGURATION_BYTE_MAP)(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                                     UINT32* BufferSizeInBytes);
typedef UINT32 (*HWX_GET_FIFO_SIZE)(HWX_ADAPTER_HANDLE Handle);
// Recomputes the largest frame, keeps it in the adapter record and returns it.
typedef UINT32 (*HWX_CALCULATE_MAX_PACKET_SIZE)(HWX_ADAPTER_HANDLE Handle);
// Offsets count 32-bit words, so dword 0x10 is byte 0x40. The ranges that slot 210 returns are in
// the same unit and can be used as offsets without conversion.
typedef HWX_STATUS (*HWX_READ_FIFO_32)(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset,
                                       UINT32* Value);
typedef HWX_STATUS (*HWX_WRITE_FIFO_32)(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset,
                                        UINT32 Value);
typedef HWX_STATUS (*HWX_READ_SELECTED_FIFO_32)(HWX_ADAPTER_HANDLE Handle, UINT32 DwordOffset,
                                                HWX_FIFO_TYPE Type, UINT32* Value);
typedef HWX_STATUS (*HWX_GET_FIFO_RANGE)(HWX_ADAPTER_HANDLE Handle, HWX_FIFO_TYPE Type,
                                         UINT32* StartDword, UINT32* EndDword);
// Presence is reported apart from the status: the call may succeed and still say that the
// capability is absent. The three location outputs are of use only when Present is TRUE.
typedef HWX_STATUS (*HWX_GET_MSI_X_CAPABILITIES)(HWX_ADAPTER_HANDLE Handle, UINT32* InterruptMask,
                                                 HWX_PHYSICAL_ADDRESS* TableBarAddress,
                                                 UINT32* TableOffset, UINT32* CapabilityOffset,
                                                 BOOLEAN* Present);
typedef HWX_STATUS (*HWX_GET_PEP_NUMBER)(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber);
typedef HWX_STATUS (*HWX_READ_PEP_NUMBER)(HWX_ADAPTER_HANDLE Handle, UINT8* PepNumber);
typedef HWX_STATUS (*HWX_CONFIGURE_VXLAN_UDP_PORT)(HWX_ADAPTER_HANDLE Handle, UINT16 Port);
typedef HWX_STATUS (*HWX_GET_MSI_CAPABILITIES)(HWX_ADAPTER_HANDLE Handle, UINT32* CapabilityOffset,
                                               BOOLEAN* Present);
// The record is complete only in its own header, so implementations and callers both have to
// include that before they touch a field.
typedef HWX_STATUS (*HWX_GET_ULT_DATA)(HWX_ADAPTER_HANDLE Handle, HWX_ULT_DATA* UltData);
typedef HWX_STATUS (*HWX_INITIALIZE_OFFLOAD_CAPABILITIES)(HWX_ADAPTER_HANDLE Handle);
// Mask is one value for the whole set of offloads and not a change to it, so to add one feature a
// caller combines its bit with those it wants to keep.
typedef HWX_STATUS (*HWX_SET_OFFLOAD_MODE)(HWX_ADAPTER_HANDLE Handle,
                                           HWX_OFFLOAD_CAPABILITIES Mask);
typedef BOOLEAN (*HWX_IS_VLAN_ID_ENABLED)(HWX_ADAPTER_HANDLE Handle, UINT32 VlanId);

// Slots 220-239.
typedef HWX_STATUS (*HWX_SETUP_VLAN_FILTERING)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
typedef HWX_STATUS (*HWX_SET_HW_MAC_ADDRESS_PACKET_CLASSIFICATION)(HWX_ADAPTER_HANDLE Handle,
                                                                   BOOLEAN Enable);
// NumberOfUserPriorities is a pointer although Enable is a plain input, so the number can be
// adjusted by the call and should be read again afterwards.
typedef HWX_STATUS (*HWX_SET_HW_DCE_ARBITER_CONFIGURATION)(HWX_ADAPTER_HANDLE Handle,
                                                           BOOLEAN Enable,
                                                           UINT32* NumberOfUserPriorities);
typedef UINT32 (*HWX_GET_ADAPTER_MSI_X_INTERRUPT_MASK)(HWX_ADAPTER_HANDLE Handle);
typedef UINT32 (*HWX_GET_NUMBER_OF_RAR_ENTRIES)(HWX_ADAPTER_HANDLE Handle);
typedef BOOLEAN (*HWX_IS_WIRESAFE_CAPABLE)(HWX_ADAPTER_HANDLE Handle);
typedef UINT32 (*HWX_GET_IP_SEC_MAX_SA_COUNT)(HWX_ADAPTER_HANDLE Handle);
typedef BOOLEAN (*HWX_IS_RSC_CAPABLE)(HWX_ADAPTER_HANDLE Handle);
typedef UINT32 (*HWX_GET_USED_SA_COUNT)(HWX_ADAPTER_HANDLE Handle);
// The number comes before Enable, and both are needed in the disabling call too, because a
// function pointer has no optional arguments.
typedef HWX_STATUS (*HWX_ENABLE_VIRTUAL_DEVICES)(HWX_ADAPTER_HANDLE Handle,
                                                 UINT32 NumberOfVirtualDevices, BOOLEAN Enable);
// Count belongs to the array of locations. The caller owns the array and must set Count afresh
// before each scan, since the last answer would otherwise be taken for the array's size.
typedef HWX_STATUS (*HWX_SCAN_FOR_ENABLED_VIRTUAL_DEVICES)(HWX_ADAPTER_HANDLE Handle,
                                                           HWX_DEVICE_LOCATION* Locations,
                                                           UINT32* Count);
typedef HWX_STATUS (*HWX_SEND_VIRTUAL_MAIL)(HWX_ADAPTER_HANDLE Handle,
                                            HWX_VIRTUAL_MAIL_MSG* Message);
typedef HWX_STATUS (*HWX_RCV_VIRTUAL_MAIL)(HWX_ADAPTER_HANDLE Handle,
                                           HWX_VIRTUAL_MAIL_MSG* Message);
typedef HWX_DEVICE_FAMILY (*HWX_GET_ADAPTER_FAMILY)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_SET_STORE_BAD_PACKET)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
typedef HWX_STATUS (*HWX_GET_VF_DEVICE_COUNT)(HWX_ADAPTER_HANDLE Handle, UINT32* Count);
typedef HWX_STATUS (*HWX_SET_LINE_LOOPBACK)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The queue and the filter number are both UINT8 and follow each other, queue first. The ethertype
// is 16 bits, in which IPv4 is 0x0800.
typedef HWX_STATUS (*HWX_ENABLE_ETH2_FILTER_RX)(HWX_ADAPTER_HANDLE Handle, UINT8 RxQueue,
                                                UINT8 FilterNumber, UINT16 Ethertype,
                                                BOOLEAN Enable);
typedef HWX_STATUS (*HWX_UPDATE_PACKET_CONTEXT_INFO)(HWX_ADAPTER_HANDLE Handle,
                                                     HWX_PACKET_CONTEXT_INFO* PacketContextInfo);
typedef UINT32 (*HWX_GET_DESCRIPTOR_CACHE_SIZE)(HWX_ADAPTER_HANDLE Handle);

// Slots 240-259.
typedef HWX_STATUS (*HWX_GET_DESCRIPTOR_CACHE_RANGE)(HWX_ADAPTER_HANDLE Handle,
                                                     HWX_DESCRIPTOR_CACHE_TYPE Type,
                                                     UINT32* StartDword, UINT32* EndDword);
typedef HWX_STATUS (*HWX_READ_DESCRIPTOR_CACHE_32)(HWX_ADAPTER_HANDLE Handle, UINT32 Index,
                                                   UINT32* Value);
typedef HWX_STATUS (*HWX_GET_TRANSMIT_DESCRIPTOR_COUNT_ON_QUEUE)(HWX_ADAPTER_HANDLE Handle,
                                                                 UINT32 Queue, UINT32* Count);
// Three answers at once: with 16 pools of 8 queues there are 128 in total. Contiguity is reported
// separately, because pool p begins at queue p * 8 only if the queues of a pool lie side by side.
typedef HWX_STATUS (*HWX_GET_NO_OF_QPART_POOLS_SUPPORTED)(HWX_ADAPTER_HANDLE Handle, UINT32* Pools,
                                                          UINT32* QueuesPerPool,
                                                          BOOLEAN* ContiguousQueuesInPool);
typedef HWX_STATUS (*HWX_CHECK_VALID_TIME_STAMP)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_SET_PROMISCUOUS_MODE)(HWX_ADAPTER_HANDLE Handle,
                                               HWX_PROMISCUOUS_MODE Mode);
// Puts the index before the address, unlike slot 195, which takes the address first. The mixed
// integer and pointer types make a wrong order fail to compile.
typedef HWX_STATUS (*HWX_SET_MAC_ADDRESS)(HWX_ADAPTER_HANDLE Handle, UINT32 Index, UINT8* Address);
typedef HWX_STATUS (*HWX_START_INTERRUPT_THROTTLE_TIMER)(HWX_ADAPTER_HANDLE Handle, UINT32 Vector,
                                                         UINT32 TimerValue);
// Returns the count itself, so 0 means that none are supported and is not to be read as a
// successful status.
typedef UINT32 (*HWX_GET_NUM_OF_SUPPORTED_VFS)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_GET_RSS_HW_SPECS)(HWX_ADAPTER_HANDLE Handle, UINT32* QueueCount,
                                           UINT32* RdTableEntries);
typedef HWX_STATUS (*HWX_CONFIGURE_RSS_FOR_TEST)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
typedef UINT32 (*HWX_GET_QUEUE_FROM_RD_TABLE)(HWX_ADAPTER_HANDLE Handle, UINT32 Index);
// A BOOLEAN answer about one pair of address and queue. FALSE for one queue does not say that the
// address is unknown to the adapter, as another queue may match it.
typedef BOOLEAN (*HWX_CHECK_MAC_ADR_FOR_QUEUE)(HWX_ADAPTER_HANDLE Handle, UINT8* MacAddress,
                                               UINT32 Queue);
typedef HWX_LINK_MODE (*HWX_GET_LINK_MODE)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_SET_LINK_MODE)(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE Mode);
// The modes are numbers that each family defines, so take them from this list before calling slot
// 254. A number that was valid on one family may mean another mode on the next.
typedef HWX_STATUS (*HWX_GET_SUPPORTED_LINK_MODES)(HWX_ADAPTER_HANDLE Handle, HWX_LINK_MODE* Modes,
                                                   UINT32* Count);
typedef HWX_STATUS (*HWX_ENABLE_RX_FCOE_FILTERING)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
typedef HWX_STATUS (*HWX_SET_LEGACY_RX_FCOE_FILTERING)(HWX_ADAPTER_HANDLE Handle,
                                                       BOOLEAN SetLegacy);
// The address type selects which of several stored addresses is read, and the buffer must have
// room for six bytes. The type comes before the buffer in the read and in the write.
typedef HWX_STATUS (*HWX_READ_MAC_ADDRESS_FROM_EEPROM)(HWX_ADAPTER_HANDLE Handle,
                                                       HWX_MAC_ADDRESS_TYPE Type,
                                                       UINT8* MacAddress);
typedef HWX_STATUS (*HWX_WRITE_MAC_ADDRESS_TO_EEPROM)(HWX_ADAPTER_HANDLE Handle,
                                                      HWX_MAC_ADDRESS_TYPE Type, UINT8* MacAddress);

// Slots 260-279.
typedef HWX_STATUS (*HWX_READ_MAC_ADDRESS_FROM_EEPROM_BY_INDEX)(HWX_ADAPTER_HANDLE Handle,
                                                                HWX_MAC_ADDRESS_TYPE Type,
                                                                UINT8* MacAddress, UINT32 Index);
// The index follows the address, after the type. It distinguishes several addresses of one type,
// so the same index under another type names another address.
typedef HWX_STATUS (*HWX_WRITE_MAC_ADDRESS_TO_EEPROM_BY_INDEX)(HWX_ADAPTER_HANDLE Handle,
                                                               HWX_MAC_ADDRESS_TYPE Type,
                                                               UINT8* MacAddress, UINT32 Index);
// The indexed pair declares the write before the read, the reverse of the ordinary register slots.
// The offset is a UINT32 and HWX_REGISTER is the same type, so the compiler does not tell the two
// kinds of offset apart.
typedef HWX_STATUS (*HWX_WRITE_INDEXED_MAC_REGISTER_32)(HWX_ADAPTER_HANDLE Handle, UINT32 Offset,
                                                        UINT32 Value);
typedef HWX_STATUS (*HWX_READ_INDEXED_MAC_REGISTER_32)(HWX_ADAPTER_HANDLE Handle, UINT32 Offset,
                                                       UINT32* Value);
// The text buffer has no size argument, so the caller must give it room for the longest version
// text, its terminating zero included.
typedef HWX_STATUS (*HWX_GET_EEPROM_VERSION)(HWX_ADAPTER_HANDLE Handle, CHAR* Version);
typedef HWX_STATUS (*HWX_GET_OTP_VERSION)(HWX_ADAPTER_HANDLE Handle, CHAR* Version);
typedef BOOLEAN (*HWX_IS_EEPROM_WORD_POINTER)(HWX_ADAPTER_HANDLE Handle, UINT32 WordIndex);
typedef HWX_STATUS (*HWX_TIMESYNC_GET_SYSTEM_TIME)(HWX_ADAPTER_HANDLE Handle, UINT64* SystemTime);
// Reading and clearing a timestamp are separate calls. Read it before clearing, because this type
// returns a value and the clearing type returns none.
typedef HWX_STATUS (*HWX_TIMESYNC_GET_TX_PACKET_TIMESTAMP)(HWX_ADAPTER_HANDLE Handle,
                                                           UINT64* Timestamp);
typedef HWX_STATUS (*HWX_TIMESYNC_GET_RX_PACKET_TIMESTAMP)(HWX_ADAPTER_HANDLE Handle,
                                                           UINT64* Timestamp);
typedef HWX_STATUS (*HWX_TIMESYNC_CLEAR_TX_PACKET_TIMESTAMP)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_TIMESYNC_CLEAR_RX_PACKET_TIMESTAMP)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_TIMESYNC_GET_RX_SEQUENCE_ID)(HWX_ADAPTER_HANDLE Handle,
                                                      UINT16* SequenceId);
// The time that passed is unsigned, the correction signed, so a clock that runs fast can be slowed
// with a negative value. Both are 64 bits wide, so keep the order: elapsed time, then correction.
typedef HWX_STATUS (*HWX_TIMESYNC_ADJUST_FOR_CLOCK_RATE_ERROR)(HWX_ADAPTER_HANDLE Handle,
                                                               UINT64 TimeLapsed, INT64 Adjustment);
typedef HWX_STATUS (*HWX_TIMESYNC_UPDATE_TARGET_TIME_CLOCK)(HWX_ADAPTER_HANDLE Handle);
// Resolution is copied in whole, value and unit together, so the number cannot reach the family
// without its unit.
typedef HWX_STATUS (*HWX_TIMESYNC_SETUP_SYSTEM_TIMER)(HWX_ADAPTER_HANDLE Handle,
                                                      HWX_TIMESYNC_PERIOD Resolution);
typedef HWX_STATUS (*HWX_TIMESYNC_WRITE_TIME_ADJUSTMENT)(HWX_ADAPTER_HANDLE Handle,
                                                         INT64 TimeAdjustment);
// Sets the filters for the next sleep. Clear the old status as well, or a bit left from an earlier
// wake-up cannot be told from a new one.
typedef HWX_STATUS (*HWX_SET_WAKE_UP_FILTERS)(HWX_ADAPTER_HANDLE Handle,
                                              HWX_WAKEUP_FILTERS Filters);
typedef HWX_STATUS (*HWX_CLEAR_WAKE_UP_STATUS)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_GET_WAKE_UP_STATUS)(HWX_ADAPTER_HANDLE Handle, HWX_WAKEUP_STATUS* Status);

// Slots 280-299.
typedef HWX_STATUS (*HWX_GET_CTS_SIA_HEADER_INFO)(HWX_ADAPTER_HANDLE Handle,
                                                  HWX_OFFLOAD_CAPABILITIES Offload,
                                                  UINT32* LowRegisterValue,
                                                  UINT32* HighRegisterValue, UINT32* SkipOffset,
                                                  UINT32* GreOffset, UINT32* NibbleOffset);
typedef HWX_STATUS (*HWX_ENABLE_DOUBLE_VLAN_TAG)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// Takes the two register values by value where slot 280 returns them through pointers. The pair
// fits together: compute with the first and pass the low and high words on in the same order.
typedef HWX_STATUS (*HWX_UPDATE_SIA_HEADER_INFO)(HWX_ADAPTER_HANDLE Handle, UINT32 LowRegisterValue,
                                                 UINT32 HighRegisterValue);
typedef BOOLEAN (*HWX_IS_PCI_CSR_SUPPORTED)(HWX_ADAPTER_HANDLE Handle);
// The parameter number decides what Data means, so the UINT32 has no fixed unit. The getter
// differs only in taking a pointer.
typedef HWX_STATUS (*HWX_SET_EEE_PARAMETER)(HWX_ADAPTER_HANDLE Handle, HWX_EEE_PARAMS ParamId,
                                            UINT32 Data);
typedef HWX_STATUS (*HWX_GET_EEE_PARAMETER)(HWX_ADAPTER_HANDLE Handle, HWX_EEE_PARAMS ParamId,
                                            UINT32* Data);
typedef HWX_STATUS (*HWX_GET_EEE_STATUS)(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Active);
typedef HWX_STATUS (*HWX_SET_EEE_PARAMETERS_DEFAULTS)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_SET_EEE_SUPPORT)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enabled);
typedef HWX_STATUS (*HWX_CONFIGURE_K1)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
typedef HWX_STATUS (*HWX_CONFIGURE_ECC)(HWX_ADAPTER_HANDLE Handle, BOOLEAN EnableEcc);
typedef HWX_STATUS (*HWX_CONFIGURE_JUMBO_FRAMES)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
// The answer comes through the pointer, apart from the status. A status of 0 says that the check
// worked, not that the adapter is cool.
typedef HWX_STATUS (*HWX_CHECK_OVERHEATING)(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Overheated);
typedef HWX_STATUS (*HWX_RELOAD_PHY_IMAGE)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_GET_OVERHEATING_MITIGATION)(HWX_ADAPTER_HANDLE Handle,
                                                     HWX_OVH_MITIGATION_TYPES* Mitigation);
// Image and size are both given, unlike the microcode loader, so a family can refuse an image of
// the wrong length before it loads anything.
typedef HWX_STATUS (*HWX_LOAD_FIRMWARE)(HWX_ADAPTER_HANDLE Handle, UINT8* Buffer,
                                        UINT32 BufferSize);
typedef HWX_STATUS (*HWX_GET_FIRMWARE_VERSION)(HWX_ADAPTER_HANDLE Handle, CHAR* Buffer);
typedef HWX_STATUS (*HWX_GET_FIRMWARE_STATUS)(HWX_ADAPTER_HANDLE Handle,
                                              HWX_FIRMWARE_STATUS* Status);
// Returns TRUE when a reset is blocked, so the sense is negative: the caller may go on when the
// answer is FALSE.
typedef BOOLEAN (*HWX_CHECK_IF_PHY_RESET_IS_BLOCKED)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_INITIALIZE_OTP)(HWX_ADAPTER_HANDLE Handle);

// Slots 300-319.
typedef HWX_STATUS (*HWX_IS_OTP_AVAILABLE)(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Available);
// This size is in bytes, while the EEPROM's is in 16-bit words. Code shared by both must convert
// one of them.
typedef HWX_STATUS (*HWX_GET_OTP_SIZE)(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInBytes);
// Data and lock bits are two arrays with a length each, and both lengths are pointers. LockBits
// has one BOOLEAN per element and is not a packed bit mask.
typedef HWX_STATUS (*HWX_READ_OTP)(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* DataSize,
                                   BOOLEAN* LockBits, UINT32* LockBitCount);
// The same signature as the read, so only the slot's name tells them apart. OTP memory is
// programmed once: a wrong function in this place cannot be undone by another write.
typedef HWX_STATUS (*HWX_WRITE_OTP)(HWX_ADAPTER_HANDLE Handle, UINT8* Data, UINT32* DataSize,
                                    BOOLEAN* LockBits, UINT32* LockBitCount);
// Copies the OTP just written (the data and size given to the OTP write) into the shadow RAM.
typedef HWX_STATUS (*HWX_WRITE_OTP_TO_SHADOW_RAM)(HWX_ADAPTER_HANDLE Handle, UINT8* Data,
                                                  UINT32* DataSize);
typedef HWX_STATUS (*HWX_READ_OTP_32)(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32* Value);
typedef HWX_STATUS (*HWX_WRITE_OTP_32)(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset, UINT32 Value);
// Located by a byte offset and not by the number of the lock bit. One lock may cover more than the
// addressed byte, so the answer is about the place and not a bit index.
typedef HWX_STATUS (*HWX_GET_OTP_LOCK_BIT)(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset,
                                           BOOLEAN* Locked);
typedef HWX_STATUS (*HWX_SET_OTP_LOCK_BIT)(HWX_ADAPTER_HANDLE Handle, UINT32 ByteOffset,
                                           BOOLEAN Lock);
typedef HWX_STATUS (*HWX_GET_OTP_PROTECTION_STATUS)(HWX_ADAPTER_HANDLE Handle,
                                                    BOOLEAN* ProtectionEnabled);
typedef HWX_STATUS (*HWX_GET_AVAILABLE_OTP_SIZE)(HWX_ADAPTER_HANDLE Handle, UINT32* SizeInBytes);
typedef HWX_STATUS (*HWX_READ_THERMAL_DATA)(HWX_ADAPTER_HANDLE Handle,
                                            HWX_THERMAL_DATA* ThermalData);
// The event comes first and the mode second. They are different enumerations, so the compiler
// rejects an exchange, which two UINT32 arguments would hide.
typedef HWX_STATUS (*HWX_SET_BYPASS_MODE)(HWX_ADAPTER_HANDLE Handle, HWX_BYPASS_EVENT Event,
                                          HWX_BYPASS_MODE Mode);
// Setting the time-out and starting the watchdog are separate slots. Set it first, so that the
// watchdog does not start with an earlier time-out.
typedef HWX_STATUS (*HWX_SET_BYPASS_WATCHDOG_TIMER)(HWX_ADAPTER_HANDLE Handle,
                                                    HWX_BYPASS_WD_TIMEOUT Timeout);
typedef HWX_STATUS (*HWX_ENABLE_BYPASS_WATCHDOG_TIMER)(HWX_ADAPTER_HANDLE Handle, BOOLEAN Enable);
typedef HWX_STATUS (*HWX_GET_BYPASS_MODE)(HWX_ADAPTER_HANDLE Handle, HWX_BYPASS_EVENT Event,
                                          HWX_BYPASS_MODE* Mode);
typedef HWX_STATUS (*HWX_GET_BYPASS_WATCHDOG_SETTINGS)(HWX_ADAPTER_HANDLE Handle, BOOLEAN* Enabled,
                                                       HWX_BYPASS_WD_TIMEOUT* Timeout);
typedef HWX_STATUS (*HWX_CLEAR_BYPASS_LOG)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_READ_ALT_RAM_32)(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32* Value);
typedef HWX_STATUS (*HWX_WRITE_ALT_RAM_32)(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 Value);

// Slots 320-339.
typedef HWX_STATUS (*HWX_READ_ALT_RAM)(HWX_ADAPTER_HANDLE Handle, UINT32 Address, UINT32 BufferSize,
                                       UINT32* Buffer);
// Size comes before the buffer here, although most buffer slots have the buffer first. The buffer
// is an array of UINT32, so it must also be aligned for one.
typedef HWX_STATUS (*HWX_WRITE_ALT_RAM)(HWX_ADAPTER_HANDLE Handle, UINT32 Address,
                                        UINT32 BufferSize, UINT32* Buffer);
typedef HWX_STATUS (*HWX_GET_ALT_RAM_SIZE)(HWX_ADAPTER_HANDLE Handle, UINT32* Size);
// Has no read or write argument, unlike the ownership of the adapter's own flash. It is a separate
// claim on a separate part: holding one gives no right to the other.
typedef HWX_STATUS (*HWX_ACQUIRE_PHY_FLASH_OWNERSHIP)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_RELEASE_PHY_FLASH_OWNERSHIP)(HWX_ADAPTER_HANDLE Handle);
typedef HWX_STATUS (*HWX_WRITE_PHY_FLASH_8)(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value);
typedef HWX_STATUS (*HWX_WRITE_PHY_FLASH_16)(HWX_ADAPTER_HANDLE Handle, UINT32 Offset,
                                             UINT16 Value);
typedef HWX_STATUS (*HWX_WRITE_PHY_FLASH_32)(HWX_ADAPTER_HANDLE Handle, UINT32 Offset,
                                             UINT32 Value);
// IsEraseRequired is TRUE to erase, whereas bit 0x1 in the flags of the main flash writes means
// not to erase. Passing one on as the other turns the request round.
typedef HWX_STATUS (*HWX_WRITE_PHY_FLASH_IMAGE)(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                                UINT32 Length, BOOLEAN IsEraseRequired,
                                                HWX_WRITE_FLASH_CALLBACK Callback);
typedef HWX_STATUS (*HWX_READ_PHY_FLASH_8)(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value);
typedef HWX_STATUS (*HWX_READ_PHY_FLASH_16)(HWX_ADAPTER_HANDLE Handle, UINT32 Offset,
                                            UINT16* Value);
typedef HWX_STATUS (*HWX_READ_PHY_FLASH_32)(HWX_ADAPTER_HANDLE Handle, UINT32 Offset,
                                            UINT32* Value);
// The length goes by value, so this read cannot be used to ask for the size as slot 125 can. The
// caller must know the length from elsewhere.
typedef HWX_STATUS (*HWX_READ_PHY_FLASH_IMAGE)(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                               UINT32 Length, HWX_WRITE_FLASH_CALLBACK Callback);
typedef HWX_STATUS (*HWX_ERASE_PHY_FLASH)(HWX_ADAPTER_HANDLE Handle);
// Detects the part and records it in the adapter record, where the caller reads it.
typedef HWX_STATUS (*HWX_DETECT_PHY_FLASH)(HWX_ADAPTER_HANDLE Handle);
// Size goes by value and progress is reported; in the download, Size is a pointer and there is no
// callback. Upload goes to the device and download comes from it.
typedef HWX_STATUS (*HWX_UPLOAD_PHY_FIRMWARE_MODULE)(HWX_ADAPTER_HANDLE Handle,
                                                     HWX_FW_MODULE_TYPE Type, UINT8* Image,
                                                     UINT32 Size,
                                                     HWX_WRITE_FLASH_CALLBACK Callback);
typedef HWX_STATUS (*HWX_DOWNLOAD_PHY_FIRMWARE_MODULE)(HWX_ADAPTER_HANDLE Handle,
                                                       HWX_FW_MODULE_TYPE Type, UINT8* Buffer,
                                                       UINT32* Size);
typedef HWX_STATUS (*HWX_WRITE_PHY_EEPROM_8)(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8 Value);
// The same signature as the PHY flash image write, so a function for one part fits the slot of the
// other without a compiler message.
typedef HWX_STATUS (*HWX_WRITE_PHY_EEPROM_IMAGE)(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                                 UINT32 Length, BOOLEAN IsEraseRequired,
                                                 HWX_WRITE_FLASH_CALLBACK Callback);
typedef HWX_STATUS (*HWX_READ_PHY_EEPROM_8)(HWX_ADAPTER_HANDLE Handle, UINT32 Offset, UINT8* Value);

// Slots 340-352.
typedef HWX_STATUS (*HWX_READ_PHY_EEPROM_IMAGE)(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                                UINT32 Length, HWX_WRITE_FLASH_CALLBACK Callback);
typedef HWX_STATUS (*HWX_ERASE_PHY_EEPROM)(HWX_ADAPTER_HANDLE Handle);
// Detects the part and records it in the adapter record, where the caller reads it.
typedef HWX_STATUS (*HWX_DETECT_PHY_EEPROM)(HWX_ADAPTER_HANDLE Handle);
typedef BOOLEAN (*HWX_IS_ANVM_SUPPORTED)(HWX_ADAPTER_HANDLE Handle);
// FieldId selects what is read, BufferSize limits ConfigData, and ItemCount returns how many items
// were found. The size is 16 bits wide, so a buffer of 65536 bytes would be passed as 0.
typedef HWX_STATUS (*HWX_READ_NVM_IMMEDIATE_FIELDS)(HWX_ADAPTER_HANDLE Handle, UINT32 FieldId,
                                                    UINT8* ConfigData, UINT16 BufferSize,
                                                    UINT16* ItemCount);
// Gets no field identifier, so ConfigData itself must say which fields it holds. ItemCount is a
// number of items and BufferSize the bytes they take, both UINT16 and easily exchanged.
typedef HWX_STATUS (*HWX_WRITE_NVM_IMMEDIATE_FIELDS)(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                                     UINT16 BufferSize, UINT16 ItemCount);
typedef HWX_STATUS (*HWX_WRITE_NVM_FEATURE_CONFIG)(HWX_ADAPTER_HANDLE Handle, UINT8* ConfigData,
                                                   UINT16 BufferSize, UINT16 ItemCount);
typedef HWX_STATUS (*HWX_READ_NVM_FEATURE_CONFIG)(HWX_ADAPTER_HANDLE Handle, UINT32 FeatureId,
                                                  UINT8* ConfigData, UINT16 BufferSize,
                                                  UINT16* ItemCount);
typedef BOOLEAN (*HWX_IS_PHY_ID_NVM_SUPPORTED)(HWX_ADAPTER_HANDLE Handle);
// Index and data differ in width, 32 and 8 bits, but both are integers, so an exchange still
// compiles and cuts the index down to one byte.
typedef HWX_STATUS (*HWX_WRITE_PHY_ID_NVM_8)(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                             UINT8 Data);
typedef HWX_STATUS (*HWX_READ_PHY_ID_NVM_8)(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex,
                                            UINT8* Data);
typedef HWX_STATUS (*HWX_WRITE_PHY_ID_NVM_IMAGE)(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                                 UINT32 Size, HWX_WRITE_FLASH_CALLBACK Callback);
typedef HWX_STATUS (*HWX_READ_PHY_ID_NVM_IMAGE)(HWX_ADAPTER_HANDLE Handle, UINT8* Image,
                                                UINT32 Size, HWX_WRITE_FLASH_CALLBACK Callback);

// ---------------------------------------------------------------------------
// The dispatch table: slot n is the n-th member. Zeroed when the adapter is
// created, filled by the family that initialises it.

constexpr UINT32 HWX_NDI_FUNCTION_SLOT_COUNT = 353;

// Members are read by name in C++, yet their positions must match in all modules built against
// this header: slot 133 lies 1064 bytes in with 8-byte pointers, and a member inserted before it
// moves it to 1072. Test a slot for NULL before calling through it. Many slots have the same
// signature, so the compiler cannot catch an exchange of two of them.
struct HWX_NDI_FUNCTION_TABLE {
  // Slots 0-19.
  HWX_INITIALIZE_ADAPTER HwxFuncInitializeAdapter;
  // Slot 1 undoes slot 0. Because the table is embedded in the adapter record, copy anything still
  // needed before calling it, and do not read another slot through the handle afterwards.
  HWX_RELEASE_ADAPTER HwxFuncReleaseAdapter;
  HWX_START_ADAPTER HwxFuncStartAdapter;
  HWX_STOP_ADAPTER HwxFuncStopAdapter;
  HWX_RESET_ADAPTER HwxFuncResetAdapter;
  // Slot 5 resets the PHY alone, apart from the adapter reset before it. Slot 298 can say that
  // such a reset is blocked, so ask there first where a family fills it.
  HWX_RESET_PHY HwxFuncResetPhy;
  HWX_SET_IO_MODE HwxFuncSetIoMode;
  HWX_TOGGLE_ADAPTER_LED HwxFuncToggleAdapterLed;
  // Slots 8 to 12 form the admin queue. Initialise it before sending or receiving and shut it down
  // last. These members carry "Hwx" twice in their names, which a filler has to repeat exactly.
  HWX_INITIALIZE_ADMIN_Q HwxFuncHwxInitializeAdminQ;
  HWX_SHUTDOWN_ADMIN_Q HwxFuncHwxShutdownAdminQ;
  HWX_SEND_ADMIN_Q_CMD HwxFuncHwxSendAdminQCmd;
  HWX_CLEAR_SEND_ADMIN_Q HwxFuncHwxClearSendAdminQ;
  HWX_RECEIVE_ADMIN_Q_CMD HwxFuncHwxReceiveAdminQCmd;
  // Slot 13 gives the mapped register window for direct access, while slots 14 to 19 reach
  // registers one at a time. Accesses made straight through the window skip whatever a family does
  // in those six slots.
  HWX_GET_REGISTER_SET_ADDRESS HwxFuncGetRegisterSetAddress;
  // The widths run 32, 16, 8, first for the three reads and then for the three writes, so slot 14
  // + 3 = 17 is the write that belongs to this read.
  HWX_READ_MAC_REGISTER_32 HwxFuncReadMacRegister32;
  HWX_READ_MAC_REGISTER_16 HwxFuncReadMacRegister16;
  HWX_READ_MAC_REGISTER_8 HwxFuncReadMacRegister8;
  HWX_WRITE_MAC_REGISTER_32 HwxFuncWriteMacRegister32;
  HWX_WRITE_MAC_REGISTER_16 HwxFuncWriteMacRegister16;
  HWX_WRITE_MAC_REGISTER_8 HwxFuncWriteMacRegister8;

  // Slots 20-39.
  HWX_GET_REGISTER_SET_IO_ADDRESS HwxFuncGetRegisterSetIoAddress;
  // Slots 21 to 23 belong together: the third gives the size of the memory that the first two
  // address, and a loop over it needs that size before the first access.
  HWX_READ_MSIX_MEMORY_32 HwxFuncReadMsixMemory32;
  HWX_WRITE_MSIX_MEMORY_32 HwxFuncWriteMsixMemory32;
  HWX_GET_MSIX_MEMORY_SIZE HwxFuncGetMsixMemorySize;
  HWX_GET_PHY_ADDRESS HwxFuncGetPhyAddress;
  HWX_GET_PHY_ID HwxFuncGetPhyId;
  HWX_READ_PHY_REGISTER_16 HwxFuncReadPhyRegister16;
  // Slot 27 is followed by a plain write at 28 and its paged form at 29, so each paged slot is one
  // after its plain partner. A family may fill the plain ones and leave the paged ones empty, so
  // test them separately.
  HWX_READ_PHY_REGISTER_16_EX HwxFuncReadPhyRegister16Ex;
  HWX_WRITE_PHY_REGISTER_16 HwxFuncWritePhyRegister16;
  HWX_WRITE_PHY_REGISTER_16_EX HwxFuncWritePhyRegister16Ex;
  HWX_READ_MPHY_REGISTER_32 HwxFuncReadMphyRegister32;
  HWX_WRITE_MPHY_REGISTER_32 HwxFuncWriteMphyRegister32;
  HWX_EXTRACT_PHY_PAGE HwxFuncExtractPhyPage;
  HWX_GET_PHY_FIRMWARE_VERSION HwxFuncGetPhyFirmwareVersion;
  // Slots 34 and 35 reach an I2C EEPROM without naming a device, while the slots that follow take
  // the device's address. A family with the general slots need not have these two.
  HWX_READ_I2C_EEPROM_8 HwxFuncReadI2CEeprom8;
  HWX_WRITE_I2C_EEPROM_8 HwxFuncWriteI2CEeprom8;
  HWX_READ_I2C_BYTE HwxFuncReadI2CByte;
  HWX_READ_I2C_COMBINED HwxFuncReadI2CCombined;
  HWX_READ_I2C_BYTE_BY_MDIO_PORT HwxFuncReadI2CByteByMdioPort;
  // Slot 39 ends the block, and its 16-bit partner opens the next at slot 40. The two take value
  // and device address in opposite order, so a call cannot be moved between them just by changing
  // the name.
  HWX_WRITE_I2C_BYTE HwxFuncWriteI2CByte;

  // Slots 40-59.
  HWX_WRITE_I2C_COMBINED HwxFuncWriteI2CCombined;
  HWX_READ_ANALOG_REG_8 HwxFuncReadAnalogReg8;
  HWX_WRITE_ANALOG_REG_8 HwxFuncWriteAnalogReg8;
  // Slots 43 to 45 switch the mPHY between modes and share one signature. None of them has an undo
  // argument: going back means calling the slot of the other mode.
  HWX_SET_MPHY_GBE_MODE HwxFuncSetMphyGbeMode;
  HWX_SET_MPHY_TOLVAR_MODE HwxFuncSetMphyTolvarMode;
  HWX_SET_MPHY_LOOPBACK_IN_TOLVAR_MODE HwxFuncSetMphyLoopbackInTolvarMode;
  // Slot 46 pairs with the free at slot 49, and slot 48 with slot 50. Freeing is split by
  // direction, so releasing the receive side leaves the transmit side allocated.
  HWX_ALLOCATE_TRANSMIT_RESOURCES HwxFuncAllocateTransmitResources;
  HWX_ALLOCATE_TX_BLAST_RESOURCES HwxFuncAllocateTxBlastResources;
  HWX_ALLOCATE_RECEIVE_RESOURCES HwxFuncAllocateReceiveResources;
  HWX_FREE_TRANSMIT_RESOURCES HwxFuncFreeTransmitResources;
  HWX_FREE_RECEIVE_RESOURCES HwxFuncFreeReceiveResources;
  // Slot 51 releases one receive queue where slot 50 takes no queue number. Slot 52 combines a
  // release and a setup, naming one queue for each.
  HWX_RELEASE_RECEIVE_RESOURCES_PER_QUEUE HwxFuncReleaseReceiveResourcesPerQueue;
  HWX_MOVE_AND_SETUP_RX_RESOURCES_TO_QUEUE HwxFuncMoveAndSetupRxResourcesToQueue;
  HWX_DISABLE_RX_QUEUE HwxFuncDisableRxQueue;
  // Slots 54 to 56 turn the transmit unit, the receive unit and the interrupts on or off. Queue
  // resources should be in place before the units are enabled, since the hardware works from them.
  HWX_SET_TRANSMIT_UNIT HwxFuncSetTransmitUnit;
  HWX_SET_RECEIVE_UNIT HwxFuncSetReceiveUnit;
  HWX_SET_INTERRUPTS HwxFuncSetInterrupts;
  HWX_TRANSMIT_DATA_ON_QUEUE HwxFuncTransmitDataOnQueue;
  // Slots 57 to 60 and 65 are the transmit variants: with or without a caller's descriptor, and
  // with or without waiting. Slots 58 and 59 take the timeout and are the ones that can hold the
  // caller up for its length.
  HWX_TRANSMIT_DATA_ON_QUEUE_AND_CONFIRM HwxFuncTransmitDataOnQueueAndConfirm;
  HWX_TRANSMIT_DATA_AND_DESC_ON_QUEUE_AND_CONFIRM HwxFuncTransmitDataAndDescOnQueueAndConfirm;

  // Slots 60-79.
  HWX_TRANSMIT_DESCRIPTOR_ON_QUEUE HwxFuncTransmitDescriptorOnQueue;
  HWX_RECEIVE_DATA_ON_QUEUE HwxFuncReceiveDataOnQueue;
  HWX_RECEIVE_DATA_AND_DESCRIPTOR_ON_QUEUE HwxFuncReceiveDataAndDescriptorOnQueue;
  // Slots 63 and 64 report counts for one queue at a given moment. The hardware changes them while
  // it works, so a count is good for deciding when to try and not as a promise.
  HWX_GET_TRANSMIT_RESOURCE_COUNT_ON_QUEUE HwxFuncGetTransmitResourceCountOnQueue;
  HWX_GET_RECEIVE_RESOURCE_COUNT_ON_QUEUE HwxFuncGetReceiveResourceCountOnQueue;
  HWX_TRANSMIT_DATA_AND_DESCRIPTOR_ON_QUEUE HwxFuncTransmitDataAndDescriptorOnQueue;
  HWX_GET_TX_MODE HwxFuncGetTxMode;
  HWX_SET_TX_MODE HwxFuncSetTxMode;
  // Slots 68 and 69 set the formats and slots 70 and 71 read them, receive before transmit in both
  // pairs. Choose the format before building descriptors, as one made for the other format has a
  // different layout.
  HWX_SET_RX_DESCRIPTOR_TYPE HwxFuncSetRxDescriptorType;
  HWX_SET_TX_DESCRIPTOR_TYPE HwxFuncSetTxDescriptorType;
  HWX_GET_RX_DESCRIPTOR_TYPE HwxFuncGetRxDescriptorType;
  HWX_GET_TX_DESCRIPTOR_TYPE HwxFuncGetTxDescriptorType;
  // Slot 72 picks the method behind the resource counts of slots 63 and 64; slot 73 lists what can
  // be picked. Ask slot 73 for the same direction first.
  HWX_SET_RESOURCE_CALCULATION_METHOD HwxFuncSetResourceCalculationMethod;
  HWX_GET_SUPPORTED_RESOURCE_METHODS HwxFuncGetSupportedResourceMethods;
  // Slot 74 takes the requested settings and slot 76 reports settings, while slot 75 reports the
  // state. The two may differ, for example when the partner does not agree to the requested speed.
  HWX_RESET_LINK HwxFuncResetLink;
  HWX_GET_LINK_STATE HwxFuncGetLinkState;
  HWX_GET_LINK_SETTINGS HwxFuncGetLinkSettings;
  HWX_GET_FLOW_CONTROL_PAUSE_TIME HwxFuncGetFlowControlPauseTime;
  HWX_SET_FLOW_CONTROL_PAUSE_TIME HwxFuncSetFlowControlPauseTime;
  HWX_GET_LINK_CAPABILITIES HwxFuncGetLinkCapabilities;

  // Slots 80-99.
  HWX_HAS_LINK_CHANGED HwxFuncHasLinkChanged;
  // Slots 81 and 82 take the same line and side, so the mode that the first returns can be saved
  // and handed back to the second.
  HWX_GET_FEC_MODE HwxFuncGetFecMode;
  HWX_SET_FEC_MODE HwxFuncSetFecMode;
  HWX_READ_ADAPTER_MAC_ADDRESS HwxFuncReadAdapterMacAddress;
  // Slots 84 to 88 are about the EEPROM's size: the part itself, the size word stored in it, and
  // whether that word may be changed. Ask slot 88 before slot 86 when the word is to be rewritten.
  HWX_GET_EEPROM_SIZE HwxFuncGetEepromSize;
  HWX_CALCULATE_EEPROM_SIZE_WORD HwxFuncCalculateEepromSizeWord;
  HWX_UPDATE_EEPROM_SIZE_WORD HwxFuncUpdateEepromSizeWord;
  HWX_VERIFY_EEPROM_SIZE_WORD HwxFuncVerifyEepromSizeWord;
  HWX_IS_EEPROM_SIZE_WORD_READ_ONLY HwxFuncIsEepromSizeWordReadOnly;
  HWX_READ_EEPROM_16 HwxFuncReadEeprom16;
  HWX_READ_EEPROM_BUFFER_16 HwxFuncReadEepromBuffer16;
  // A write through slot 91 or 92 changes words but is not itself the checksum update, which is
  // slot 93. After a series of writes, one update at the end covers them all.
  HWX_WRITE_EEPROM_16 HwxFuncWriteEeprom16;
  HWX_WRITE_EEPROM_BUFFER_16 HwxFuncWriteEepromBuffer16;
  HWX_UPDATE_EEPROM_CHECKSUM HwxFuncUpdateEepromChecksum;
  HWX_VALIDATE_EEPROM_CHECKSUM HwxFuncValidateEepromChecksum;
  HWX_CALCULATE_EEPROM_CHECKSUM HwxFuncCalculateEepromChecksum;
  // Slot 96 is a check and a repair in one, chosen by its last argument. Passing TRUE by habit
  // changes the image, or the device when the image is NULL.
  HWX_EVALUATE_MANAGEABILITY_CRCS HwxFuncEvaluateManageabilityCrcs;
  HWX_GET_ASF_EEPROM_SUPPORT HwxFuncGetAsfEepromSupport;
  // Slots 98 to 101 are four ways of writing an image: plain, with configuration kept, shared, and
  // into memory. Their argument lists differ, so a family cannot put one function in several of
  // them.
  HWX_WRITE_EEPROM_IMAGE HwxFuncWriteEepromImage;
  HWX_WRITE_EEPROM_IMAGE_KEEP_CONFIG HwxFuncWriteEepromImageKeepConfig;

  // Slots 100-119.
  HWX_WRITE_SHARED_EEPROM_IMAGE HwxFuncWriteSharedEepromImage;
  HWX_WRITE_EEPROM_IMAGE_TO_BUFFER HwxFuncWriteEepromImageToBuffer;
  HWX_MANUALLY_DETECT_EEPROM HwxFuncManuallyDetectEeprom;
  HWX_ERASE_EEPROM_IMAGE HwxFuncEraseEepromImage;
  HWX_READ_PART_NUMBER HwxFuncReadPartNumber;
  HWX_READ_PART_NUMBER_STRING HwxFuncReadPartNumberString;
  // Slots 106 and 107 read and write the same 32-bit identifier. The private table's slot 26 gives
  // the offset of the original one and needs no handle.
  HWX_READ_RELTAG_ID HwxFuncReadReltagId;
  HWX_WRITE_RELTAG_ID HwxFuncWriteReltagId;
  HWX_GET_FLASH_ADDRESS HwxFuncGetFlashAddress;
  // Without slot 109 the wrapper uses FlashInfo.UsableFlashSize. The whole part's size has no slot
  // at all: HwxGetFlashChipSize answers from FlashInfo.ActualFlashSize, so a family sets that in
  // the record.
  HWX_GET_FLASH_SIZE HwxFuncGetFlashSize;
  // For these identity slots a family may leave the member NULL or answer
  // HWX_STATUS_NOT_IMPLEMENTED; the wrapper then falls back in the same way. The second lets one
  // function serve some devices and decline others.
  HWX_GET_FLASH_CHIP_ID HwxFuncGetFlashChipId;
  HWX_GET_FLASH_CHIP_ID_STRING HwxFuncGetFlashChipIdString;
  HWX_GET_FLASH_INFO_STRUCTURE HwxFuncGetFlashInfoStructure;
  HWX_GET_FLASH_PROGRAMMING_MODE HwxFuncGetFlashProgrammingMode;
  // Slots 114 and 115 are reached through wrappers that answer FALSE for modules above 28, so
  // module 30, the whole flash, counts as unsupported here even on a family that can write it.
  HWX_IS_FLASH_MODULE_SUPPORTED HwxFuncIsFlashModuleSupported;
  HWX_IS_FLASH_MODULE_SIGNED HwxFuncIsFlashModuleSigned;
  // Slot 116 is the one flash slot without a handle. It has no size argument either, so the image
  // must be complete and of the layout that the family expects.
  HWX_UPDATE_CHECKSUM_IN_IMAGE HwxFuncUpdateChecksumInImage;
  HWX_GET_FLASH_MODULE_SIZE HwxFuncGetFlashModuleSize;
  HWX_GET_FLASH_MODULE_SIZE_FROM_BUFFER HwxFuncGetFlashModuleSizeFromBuffer;
  // Slot 119 splits a combined image without touching the part. Its result can be passed straight
  // to the module update, as both use a byte pointer and a 32-bit size.
  HWX_GET_MODULE_FROM_COMBO_IMAGE HwxFuncGetModuleFromComboImage;

  // Slots 120-139.
  HWX_GET_FLASH_MODULE_POINTER_OFFSET HwxFuncGetFlashModulePointerOffset;
  HWX_GET_FLASH_MODULE_OFFSET HwxFuncGetFlashModuleOffset;
  // The serial, window and sequencer reads of hwx/hwxflash.h all have this signature, so a family
  // chooses its access method by what it stores in slots 122 to 124. Fill the three from one
  // method: each has its own rules for range and ownership.
  HWX_READ_FLASH_32 HwxFuncReadFlash32;
  HWX_READ_FLASH_16 HwxFuncReadFlash16;
  HWX_READ_FLASH_8 HwxFuncReadFlash8;
  // HwxMemReadFlashImageWithSemaphore fits slot 125 as it stands. HwxSerialReadFlashImage does
  // not, as it takes a length by value and no callback, and needs a small function around it.
  HWX_READ_FLASH_IMAGE HwxFuncReadFlashImage;
  HWX_READ_FLASH_MODULE HwxFuncReadFlashModule;
  // Slots 127 and 128 bracket writes to parallel parts, whose erase goes through them and the byte
  // slots. A family that installs that erase must therefore fill these as well as slots 124 and
  // 131.
  HWX_FLASH_WRITE_ENABLE HwxFuncFlashWriteEnable;
  HWX_FLASH_WRITE_DISABLE HwxFuncFlashWriteDisable;
  // HwxSerialWriteFlash8 and its wider forms fit slots 129 to 131 by type, but leave the line
  // handling, the write enable and the wait to the caller. The sequencer writes take write
  // ownership themselves, so the choice here changes what a direct caller must do.
  HWX_WRITE_FLASH_32 HwxFuncWriteFlash32;
  HWX_WRITE_FLASH_16 HwxFuncWriteFlash16;
  HWX_WRITE_FLASH_8 HwxFuncWriteFlash8;
  // HwxGenericEraseFlashImage fits slot 132 and HwxFlswEraseFlashRegion slot 133. The latter works
  // in whole 4 KB sectors: erasing 16 bytes at 0x1FF8 touches bytes up to 0x2007, and so clears
  // 0x1000 to 0x2FFF.
  HWX_ERASE_FLASH_IMAGE HwxFuncEraseFlashImage;
  HWX_ERASE_FLASH_REGION HwxFuncEraseFlashRegion;
  // Slot 134 has an Offset that its public wrapper lacks. Code that calls the slot directly must
  // pass it, and an implementation must honour it for such callers.
  HWX_UPDATE_FLASH_MODULE HwxFuncUpdateFlashModule;
  HWX_UPDATE_FLASH_MODULE_CHECKSUM HwxFuncUpdateFlashModuleChecksum;
  HWX_WRITE_FLASH_IMAGE HwxFuncWriteFlashImage;
  // Slots 136 and 137 take the generic image writes. Flags 0x3 in slot 137 means do not erase
  // (0x1) and use the image's MAC address (0x2). The generic function refuses a call without 0x2,
  // so Flags 0 is not the neutral choice here.
  HWX_WRITE_FLASH_IMAGE_EX HwxFuncWriteFlashImageEx;
  HWX_WRITE_FLASH_REGION HwxFuncWriteFlashRegion;
  // Slot 139 takes the flags after the offset. With the generic function the offset must lie on a
  // sector boundary: for 4 KB sectors 0x3000 is accepted and 0x3100 is not.
  HWX_WRITE_FLASH_REGION_EX HwxFuncWriteFlashRegionEx;

  // Slots 140-159.
  HWX_WRITE_SHARED_FLASH_IMAGE_EX HwxFuncWriteSharedFlashImageEx;
  HWX_GET_FLASH_WRITE_PERCENTAGE HwxFuncGetFlashWritePercentage;
  // Slot 142 changes which chip the other flash slots work on. Identity or sizes read before the
  // switch belong to the earlier chip and should be read again.
  HWX_SELECT_FLASH_CHIP HwxFuncSelectFlashChip;
  // Slots 143 and 144 are called by wrappers that record what is held in FlashInfo. Calling them
  // directly leaves that record behind, and the next request through the wrapper then decides on
  // stale information.
  HWX_ACQUIRE_FLASH_OWNERSHIP HwxFuncAcquireFlashOwnership;
  HWX_RELEASE_FLASH_OWNERSHIP HwxFuncReleaseFlashOwnership;
  // Slots 145 and 147 work together, the second giving the family's own start. Slot 148 covers the
  // whole NVM, and HwxGenericVerifyNvm has the right type for it.
  HWX_VERIFY_FLASH HwxFuncVerifyFlash;
  HWX_GET_EEPROM_FLASH_SIZE HwxFuncGetEepromFlashSize;
  HWX_GET_FLASH_VERIFY_START_OFFSET HwxFuncGetFlashVerifyStartOffset;
  HWX_VERIFY_NVM HwxFuncVerifyNvm;
  HWX_VERIFY_NVM_MODULE HwxFuncVerifyNvmModule;
  // Slot 150 checks an image and takes its own kind of flags. They are not the write flags, whose
  // bit 0x20 tells a shared-image write to skip the check.
  HWX_VALIDATE_IMAGE_FOR_UPDATE HwxFuncValidateImageForUpdate;
  // Slots 151 and 152 use a Target besides the register number, so the same register can exist
  // several times. Use the same target for the read and the write back.
  HWX_READ_SIDE_BAND_OCFX_REGISTER_32 HwxFuncReadSideBandOcfxRegister32;
  HWX_WRITE_SIDE_BAND_OCFX_REGISTER_32 HwxFuncWriteSideBandOcfxRegister32;
  // Slots 153 and 154 add and remove by different keys, the port and the filter index. The index
  // from the first is all that the second gets.
  HWX_ADD_UDP_TUNNEL HwxFuncAddUdpTunnel;
  HWX_DEL_UDP_TUNNEL HwxFuncDelUdpTunnel;
  HWX_RUN_OEM_POST_UPDATE HwxFuncRunOemPostUpdate;
  HWX_WRITE_FLASH_STATUS_REGISTER HwxFuncWriteFlashStatusRegister;
  HWX_HAS_INTERRUPT_OCCURRED HwxFuncHasInterruptOccurred;
  // Slots 158 and 159 set interrupts up and take them down, while slot 56 switches them on and off
  // in between. Slot 157 asks whether one has occurred.
  HWX_INITIALIZE_INTERRUPTS HwxFuncInitializeInterrupts;
  HWX_UNINITIALIZE_INTERRUPTS HwxFuncUninitializeInterrupts;

  // Slots 160-179.
  HWX_GET_ADAPTER_STATISTICS HwxFuncGetAdapterStatistics;
  // Slots 160 to 163 share the same counters. Slot 162 brings one or both directions up to date,
  // so call it before slot 160 where a family fills both and fresh numbers matter.
  HWX_CLEAR_ADAPTER_STATISTICS HwxFuncClearAdapterStatistics;
  HWX_UPDATE_TX_RX_STATISTICS HwxFuncUpdateTxRxStatistics;
  HWX_GET_HW_STAT_FAILURES HwxFuncGetHwStatFailures;
  // Slots 164 to 166 deal with the operating system's driver for the device. Other software may be
  // using the adapter while that driver is loaded, so settle this before taking over queues or
  // resetting.
  HWX_IS_DEVICE_DRIVER_LOADED HwxFuncIsDeviceDriverLoaded;
  HWX_UNLOAD_DEVICE_DRIVER HwxFuncUnloadDeviceDriver;
  HWX_RELOAD_DEVICE_DRIVER HwxFuncReloadDeviceDriver;
  HWX_GET_LAN_PORT HwxFuncGetLanPort;
  HWX_GET_MEDIA_TYPE HwxFuncGetMediaType;
  HWX_GET_SUPPORTED_PHYSICAL_LAYER_TYPE HwxFuncGetSupportedPhysicalLayerType;
  HWX_GET_SFP_TYPE HwxFuncGetSfpType;
  // Slots 171 and 173 have no queue argument, and slots 172 and 174 name the queue. The first two
  // depend on the current queue where a family keeps one, so prefer the second pair when several
  // queues are in use.
  HWX_GET_RX_CONTROL_STRUCTURE HwxFuncGetRxControlStructure;
  HWX_GET_RX_CONTROL_STRUCTURE_FOR_QUEUE HwxFuncGetRxControlStructureForQueue;
  HWX_GET_TX_CONTROL_STRUCTURE HwxFuncGetTxControlStructure;
  HWX_GET_TX_CONTROL_STRUCTURE_FOR_QUEUE HwxFuncGetTxControlStructureForQueue;
  // Slots 175 to 177 give direct access to the buffer at the current position. After reading
  // through slot 176, return the buffer through slot 177 for the same queue, or the hardware has
  // one fewer to receive into.
  HWX_GET_CURRENT_TX_HW_BUFFER HwxFuncGetCurrentTxHwBuffer;
  HWX_GET_CURRENT_RX_HW_BUFFER HwxFuncGetCurrentRxHwBuffer;
  HWX_GIVE_CURRENT_RX_RESOURCE_BACK_TO_HW HwxFuncGiveCurrentRxResourceBackToHw;
  // Slots 178 and 179 set what slots 181 and 182 read back. Slot 180 lets the transmit queue
  // change by itself, so a queue set here need not stay current once that is enabled.
  HWX_SET_CURRENT_TX_QUEUE HwxFuncSetCurrentTxQueue;
  HWX_SET_CURRENT_RX_QUEUE HwxFuncSetCurrentRxQueue;

  // Slots 180-199.
  HWX_ENABLE_TX_ROUND_ROBIN_QUEUE HwxFuncEnableTxRoundRobinQueue;
  HWX_GET_CURRENT_TX_QUEUE HwxFuncGetCurrentTxQueue;
  HWX_GET_CURRENT_RX_QUEUE HwxFuncGetCurrentRxQueue;
  // Slots 183 and 184 give the limits for the queue numbers: with a count of 8, queues 0 to 7
  // exist. The directions can have different counts, so do not check one against the other's.
  HWX_GET_TX_QUEUE_COUNT HwxFuncGetTxQueueCount;
  HWX_GET_RX_QUEUE_COUNT HwxFuncGetRxQueueCount;
  HWX_GET_FILTER_COUNT HwxFuncGetFilterCount;
  HWX_IS_QUEUE_ENABLED HwxFuncIsQueueEnabled;
  HWX_GET_TX_RESOURCE_ALLOCATION HwxFuncGetTxResourceAllocation;
  HWX_GET_RX_RESOURCE_ALLOCATION HwxFuncGetRxResourceAllocation;
  // Slots 189 and 190 have the same C++ type and differ by one letter in their names. Take care
  // when filling them, as an exchange is accepted.
  HWX_BLINK_ADAPTER_LED HwxFuncBlinkAdapterLed;
  HWX_BLINK_ADAPTER_LEDS HwxFuncBlinkAdapterLeds;
  HWX_LOAD_PACKETS HwxFuncLoadPackets;
  // Slot 192 loads the packet that slot 194 sends repeatedly, and slot 47 provides the resources
  // for it. The order is therefore allocate, load, then transmit.
  HWX_LOAD_BLAST_PACKET HwxFuncLoadBlastPacket;
  HWX_TRANSMIT_PACKETS HwxFuncTransmitPackets;
  HWX_BLAST_TRANSMIT_PACKETS HwxFuncBlastTransmitPackets;
  // Slots 195 and 196 work on one table of receive addresses, whose length slot 224 gives. Valid
  // entries run from 0 to that number less one.
  HWX_SET_RAR_ENTRY HwxFuncSetRarEntry;
  HWX_GET_RAR_ENTRY HwxFuncGetRarEntry;
  HWX_LOAD_MICRO_CODE HwxFuncLoadMicroCode;
  // Slot 198 is the one member whose handle is not the first argument. Generic code that passes
  // the handle first does not compile for it.
  HWX_READ_MICRO_CODE_INSTRUCTION HwxFuncReadMicroCodeInstruction;
  HWX_GET_MICRO_CODE_DIAGNOSTIC_RESULTS HwxFuncGetMicroCodeDiagnosticResults;

  // Slots 200-219.
  HWX_INITIALIZE_ADAPTER_FUNCTIONS HwxFuncInitializeAdapterFunctions;
  // Slot 201 sets the PHY's identifier and slot 202 its address. Slots 25 and 24 read them, so the
  // pairs stand in opposite order in the two blocks.
  HWX_SET_PHY_DEVICE HwxFuncSetPhyDevice;
  HWX_SET_PHY_ADDRESS HwxFuncSetPhyAddress;
  HWX_GET_CONFIGURATION_BYTE_MAP HwxFuncGetConfigurationByteMap;
  HWX_SET_CONFIGURATION_BYTE_MAP HwxFuncSetConfigurationByteMap;
  // Slot 205 gives a size for the whole FIFO, and slot 210 the range of one kind. Use the range
  // for walking through it, as it is already in the dwords that slots 207 to 209 take.
  HWX_GET_FIFO_SIZE HwxFuncGetFifoSize;
  // Slot 206 has a side effect besides its result: the record keeps the new value. Call it after a
  // change such as jumbo frames (slot 291), or later users of the record see the old limit.
  HWX_CALCULATE_MAX_PACKET_SIZE HwxFuncCalculateMaxPacketSize;
  HWX_READ_FIFO_32 HwxFuncReadFifo32;
  HWX_WRITE_FIFO_32 HwxFuncWriteFifo32;
  HWX_READ_SELECTED_FIFO_32 HwxFuncReadSelectedFifo32;
  HWX_GET_FIFO_RANGE HwxFuncGetFifoRange;
  HWX_GET_MSI_X_CAPABILITIES HwxFuncGetMsiXCapabilities;
  // Slots 212 and 213 have the same type and output. One gets the number and the other reads it,
  // so do not treat them as interchangeable; a family may fill just one.
  HWX_GET_PEP_NUMBER HwxFuncGetPepNumber;
  HWX_READ_PEP_NUMBER HwxFuncReadPepNumber;
  HWX_CONFIGURE_VXLAN_UDP_PORT HwxFuncConfigureVxlanUdpPort;
  HWX_GET_MSI_CAPABILITIES HwxFuncGetMsiCapabilities;
  HWX_GET_ULT_DATA HwxFuncGetUltData;
  // Slot 217 establishes what can be offloaded and slot 218 selects from it, so the first belongs
  // before the second.
  HWX_INITIALIZE_OFFLOAD_CAPABILITIES HwxFuncInitializeOffloadCapabilities;
  HWX_SET_OFFLOAD_MODE HwxFuncSetOffloadMode;
  HWX_IS_VLAN_ID_ENABLED HwxFuncIsVlanIdEnabled;

  // Slots 220-239.
  HWX_SETUP_VLAN_FILTERING HwxFuncSetupVlanFiltering;
  HWX_SET_HW_MAC_ADDRESS_PACKET_CLASSIFICATION HwxFuncSetHwMacAddressPacketClassification;
  HWX_SET_HW_DCE_ARBITER_CONFIGURATION HwxFuncSetHwDceArbiterConfiguration;
  HWX_GET_ADAPTER_MSI_X_INTERRUPT_MASK HwxFuncGetAdapterMsiXInterruptMask;
  HWX_GET_NUMBER_OF_RAR_ENTRIES HwxFuncGetNumberOfRarEntries;
  HWX_IS_WIRESAFE_CAPABLE HwxFuncIsWiresafeCapable;
  // Slots 226 and 228 are the maximum and the present use. The free number is their difference:
  // 1024 possible and 1000 used leaves 24.
  HWX_GET_IP_SEC_MAX_SA_COUNT HwxFuncGetIpSecMaxSaCount;
  HWX_IS_RSC_CAPABLE HwxFuncIsRscCapable;
  HWX_GET_USED_SA_COUNT HwxFuncGetUsedSaCount;
  // Slot 229 creates the virtual devices and slot 230 finds the enabled ones. Scan after enabling,
  // as earlier locations do not include the new devices.
  HWX_ENABLE_VIRTUAL_DEVICES HwxFuncEnableVirtualDevices;
  HWX_SCAN_FOR_ENABLED_VIRTUAL_DEVICES HwxFuncScanForEnabledVirtualDevices;
  HWX_SEND_VIRTUAL_MAIL HwxFuncSendVirtualMail;
  HWX_RCV_VIRTUAL_MAIL HwxFuncRcvVirtualMail;
  // Slot 233 lets code that holds only a handle choose family-dependent values, such as link
  // modes. An empty slot is better tested for than inferred from the family number.
  HWX_GET_ADAPTER_FAMILY HwxFuncGetAdapterFamily;
  HWX_SET_STORE_BAD_PACKET HwxFuncSetStoreBadPacket;
  HWX_GET_VF_DEVICE_COUNT HwxFuncGetVfDeviceCount;
  HWX_SET_LINE_LOOPBACK HwxFuncSetLineLoopback;
  HWX_ENABLE_ETH2_FILTER_RX HwxFuncEnableEth2FilterRx;
  HWX_UPDATE_PACKET_CONTEXT_INFO HwxFuncUpdatePacketContextInfo;
  // Slot 239 opens the descriptor cache group, which goes on with slots 240 and 241 in the next
  // block.
  HWX_GET_DESCRIPTOR_CACHE_SIZE HwxFuncGetDescriptorCacheSize;

  // Slots 240-259.
  HWX_GET_DESCRIPTOR_CACHE_RANGE HwxFuncGetDescriptorCacheRange;
  HWX_READ_DESCRIPTOR_CACHE_32 HwxFuncReadDescriptorCache32;
  HWX_GET_TRANSMIT_DESCRIPTOR_COUNT_ON_QUEUE HwxFuncGetTransmitDescriptorCountOnQueue;
  // Slot 243 describes how queues are divided into pools. Slot 242 counts descriptors where slot
  // 63 counts resources; a packet spread over several descriptors makes the two differ.
  HWX_GET_NO_OF_QPART_POOLS_SUPPORTED HwxFuncGetNoOfQpartPoolsSupported;
  HWX_CHECK_VALID_TIME_STAMP HwxFuncCheckValidTimeStamp;
  HWX_SET_PROMISCUOUS_MODE HwxFuncSetPromiscuousMode;
  HWX_SET_MAC_ADDRESS HwxFuncSetMacAddress;
  HWX_START_INTERRUPT_THROTTLE_TIMER HwxFuncStartInterruptThrottleTimer;
  // Slot 248 is the upper limit, slot 229 sets a number and slot 235 counts what is there. Check a
  // request against the first before making it.
  HWX_GET_NUM_OF_SUPPORTED_VFS HwxFuncGetNumOfSupportedVfs;
  HWX_GET_RSS_HW_SPECS HwxFuncGetRssHwSpecs;
  HWX_CONFIGURE_RSS_FOR_TEST HwxFuncConfigureRssForTest;
  // Slot 251 turns a table index into a queue. The index must be below RdTableEntries from slot
  // 249, and the member spells "RDTable" with two capitals, unlike its type.
  HWX_GET_QUEUE_FROM_RD_TABLE HwxFuncGetQueueFromRDTable;
  HWX_CHECK_MAC_ADR_FOR_QUEUE HwxFuncCheckMacAdrForQueue;
  // Slots 253 to 255 get, set and list link modes. A mode of 0 from the first means unknown, so do
  // not pass it on to slot 254 as a saved setting without a check.
  HWX_GET_LINK_MODE HwxFuncGetLinkMode;
  HWX_SET_LINK_MODE HwxFuncSetLinkMode;
  HWX_GET_SUPPORTED_LINK_MODES HwxFuncGetSupportedLinkModes;
  HWX_ENABLE_RX_FCOE_FILTERING HwxFuncEnableRxFcoeFiltering;
  HWX_SET_LEGACY_RX_FCOE_FILTERING HwxFuncSetLegacyRxFcoeFiltering;
  // Slots 258 and 259 act on the addresses stored in the EEPROM, while slot 83 reads the adapter's
  // address. A newly stored address need not be the active one until the device loads it.
  HWX_READ_MAC_ADDRESS_FROM_EEPROM HwxFuncReadMacAddressFromEeprom;
  HWX_WRITE_MAC_ADDRESS_TO_EEPROM HwxFuncWriteMacAddressToEeprom;

  // Slots 260-279.
  HWX_READ_MAC_ADDRESS_FROM_EEPROM_BY_INDEX HwxFuncReadMacAddressFromEepromByIndex;
  // Slots 260 and 261 add an index to slots 258 and 259. Where a family leaves them empty, only
  // one address of each type can be reached.
  HWX_WRITE_MAC_ADDRESS_TO_EEPROM_BY_INDEX HwxFuncWriteMacAddressToEepromByIndex;
  HWX_WRITE_INDEXED_MAC_REGISTER_32 HwxFuncWriteIndexedMacRegister32;
  HWX_READ_INDEXED_MAC_REGISTER_32 HwxFuncReadIndexedMacRegister32;
  HWX_GET_EEPROM_VERSION HwxFuncGetEepromVersion;
  HWX_GET_OTP_VERSION HwxFuncGetOtpVersion;
  HWX_IS_EEPROM_WORD_POINTER HwxFuncIsEepromWordPointer;
  HWX_TIMESYNC_GET_SYSTEM_TIME HwxFuncTimesyncGetSystemTime;
  // Slots 268 to 271 are two reads followed by two clears, transmit first in each pair. The clear
  // for slot 268 is therefore slot 270 and the one for slot 269 is slot 271.
  HWX_TIMESYNC_GET_TX_PACKET_TIMESTAMP HwxFuncTimesyncGetTxPacketTimestamp;
  HWX_TIMESYNC_GET_RX_PACKET_TIMESTAMP HwxFuncTimesyncGetRxPacketTimestamp;
  HWX_TIMESYNC_CLEAR_TX_PACKET_TIMESTAMP HwxFuncTimesyncClearTxPacketTimestamp;
  HWX_TIMESYNC_CLEAR_RX_PACKET_TIMESTAMP HwxFuncTimesyncClearRxPacketTimestamp;
  HWX_TIMESYNC_GET_RX_SEQUENCE_ID HwxFuncTimesyncGetRxSequenceId;
  HWX_TIMESYNC_ADJUST_FOR_CLOCK_RATE_ERROR HwxFuncTimesyncAdjustForClockRateError;
  HWX_TIMESYNC_UPDATE_TARGET_TIME_CLOCK HwxFuncTimesyncUpdateTargetTimeClock;
  // Slot 275 starts the clock that slot 267 reads, so set it up before using timestamps. Slots 273
  // and 276 correct it afterwards.
  HWX_TIMESYNC_SETUP_SYSTEM_TIMER HwxFuncTimesyncSetupSystemTimer;
  HWX_TIMESYNC_WRITE_TIME_ADJUSTMENT HwxFuncTimesyncWriteTimeAdjustment;
  HWX_SET_WAKE_UP_FILTERS HwxFuncSetWakeUpFilters;
  // Slots 277 to 279 arm, clear and report. Read the report before clearing, or the reason for the
  // last wake-up is lost.
  HWX_CLEAR_WAKE_UP_STATUS HwxFuncClearWakeUpStatus;
  HWX_GET_WAKE_UP_STATUS HwxFuncGetWakeUpStatus;

  // Slots 280-299.
  HWX_GET_CTS_SIA_HEADER_INFO HwxFuncGetCtsSiaHeaderInfo;
  HWX_ENABLE_DOUBLE_VLAN_TAG HwxFuncEnableDoubleVlanTag;
  HWX_UPDATE_SIA_HEADER_INFO HwxFuncUpdateSiaHeaderInfo;
  HWX_IS_PCI_CSR_SUPPORTED HwxFuncIsPciCsrSupported;
  // Slots 284 to 288 cover Energy Efficient Ethernet. The defaults overwrite single parameters set
  // before them, so apply slot 287 first and slot 284 after it.
  HWX_SET_EEE_PARAMETER HwxFuncSetEeeParameter;
  HWX_GET_EEE_PARAMETER HwxFuncGetEeeParameter;
  HWX_GET_EEE_STATUS HwxFuncGetEeeStatus;
  HWX_SET_EEE_PARAMETERS_DEFAULTS HwxFuncSetEeeParametersDefaults;
  HWX_SET_EEE_SUPPORT HwxFuncSetEeeSupport;
  HWX_CONFIGURE_K1 HwxFuncConfigureK1;
  // Slot 290 has a leading underscore in its name, unlike the members around it. The name has to
  // be written that way wherever the slot is filled or called.
  HWX_CONFIGURE_ECC _HwxFuncConfigureEcc;
  HWX_CONFIGURE_JUMBO_FRAMES HwxFuncConfigureJumboFrames;
  // Slot 292 detects overheating and slot 294 tells what the adapter does about it. The second
  // describes a behaviour and does not say that it is happening now.
  HWX_CHECK_OVERHEATING HwxFuncCheckOverheating;
  HWX_RELOAD_PHY_IMAGE HwxFuncReloadPhyImage;
  HWX_GET_OVERHEATING_MITIGATION HwxFuncGetOverheatingMitigation;
  // Slots 295 to 297 load firmware and report on it. Read the status after a load, since the
  // load's own result does not carry the version or the state of the image.
  HWX_LOAD_FIRMWARE HwxFuncLoadFirmware;
  HWX_GET_FIRMWARE_VERSION HwxFuncGetFirmwareVersion;
  HWX_GET_FIRMWARE_STATUS HwxFuncGetFirmwareStatus;
  HWX_CHECK_IF_PHY_RESET_IS_BLOCKED HwxFuncCheckIfPhyResetIsBlocked;
  HWX_INITIALIZE_OTP HwxFuncInitializeOtp;

  // Slots 300-319.
  HWX_IS_OTP_AVAILABLE HwxFuncIsOtpAvailable;
  // Slot 301 gives the size of the OTP and slot 310 the part still available. Check a write
  // against the second, as the first includes what is already used.
  HWX_GET_OTP_SIZE HwxFuncGetOtpSize;
  HWX_READ_OTP HwxFuncReadOtp;
  HWX_WRITE_OTP HwxFuncWriteOtp;
  // Slot 304 follows slot 303 with the same data and size. Skipping it leaves the shadow RAM
  // without the contents just programmed.
  HWX_WRITE_OTP_TO_SHADOW_RAM HwxFuncWriteOtpToShadowRam;
  HWX_READ_OTP_32 HwxFuncReadOtp32;
  HWX_WRITE_OTP_32 HwxFuncWriteOtp32;
  // Slots 307 and 308 handle one lock at a time, while slots 302 and 303 carry the locks along
  // with the data. Program the bytes before locking them.
  HWX_GET_OTP_LOCK_BIT HwxFuncGetOtpLockBit;
  HWX_SET_OTP_LOCK_BIT HwxFuncSetOtpLockBit;
  HWX_GET_OTP_PROTECTION_STATUS HwxFuncGetOtpProtectionStatus;
  HWX_GET_AVAILABLE_OTP_SIZE HwxFuncGetAvailableOtpSize;
  HWX_READ_THERMAL_DATA HwxFuncReadThermalData;
  HWX_SET_BYPASS_MODE HwxFuncSetBypassMode;
  HWX_SET_BYPASS_WATCHDOG_TIMER HwxFuncSetBypassWatchdogTimer;
  // Slot 314 starts and stops the watchdog, and slot 316 returns both whether it runs and its
  // time-out code, so one call is enough to save the settings and restore them through slots 313
  // and 314.
  HWX_ENABLE_BYPASS_WATCHDOG_TIMER HwxFuncEnableBypassWatchdogTimer;
  HWX_GET_BYPASS_MODE HwxFuncGetBypassMode;
  HWX_GET_BYPASS_WATCHDOG_SETTINGS HwxFuncGetBypassWatchdogSettings;
  HWX_CLEAR_BYPASS_LOG HwxFuncClearBypassLog;
  HWX_READ_ALT_RAM_32 HwxFuncReadAltRam32;
  HWX_WRITE_ALT_RAM_32 HwxFuncWriteAltRam32;

  // Slots 320-339.
  HWX_READ_ALT_RAM HwxFuncReadAltRam;
  // Slots 320 and 321 move blocks, slots 318 and 319 single words. Keep Address plus the length
  // within what slot 322 reports, with both in the same unit.
  HWX_WRITE_ALT_RAM HwxFuncWriteAltRam;
  HWX_GET_ALT_RAM_SIZE HwxFuncGetAltRamSize;
  // Slots 323 and 324 bracket the PHY flash accesses in slots 325 to 334. Release on failure as
  // well, or the part stays claimed.
  HWX_ACQUIRE_PHY_FLASH_OWNERSHIP HwxFuncAcquirePhyFlashOwnership;
  HWX_RELEASE_PHY_FLASH_OWNERSHIP HwxFuncReleasePhyFlashOwnership;
  // The PHY flash widths run 8, 16, 32, opposite to slots 122 to 131. Their value types differ, so
  // a function of the wrong width is rejected here.
  HWX_WRITE_PHY_FLASH_8 HwxFuncWritePhyFlash8;
  HWX_WRITE_PHY_FLASH_16 HwxFuncWritePhyFlash16;
  HWX_WRITE_PHY_FLASH_32 HwxFuncWritePhyFlash32;
  HWX_WRITE_PHY_FLASH_IMAGE HwxFuncWritePhyFlashImage;
  HWX_READ_PHY_FLASH_8 HwxFuncReadPhyFlash8;
  HWX_READ_PHY_FLASH_16 HwxFuncReadPhyFlash16;
  HWX_READ_PHY_FLASH_32 HwxFuncReadPhyFlash32;
  HWX_READ_PHY_FLASH_IMAGE HwxFuncReadPhyFlashImage;
  HWX_ERASE_PHY_FLASH HwxFuncErasePhyFlash;
  // Slot 334 has no output argument; its result is in the adapter record. Run it before the other
  // PHY flash slots when they depend on which part is fitted, and check the status before reading
  // the record.
  HWX_DETECT_PHY_FLASH HwxFuncDetectPhyFlash;
  HWX_UPLOAD_PHY_FIRMWARE_MODULE HwxFuncUploadPhyFirmwareModule;
  HWX_DOWNLOAD_PHY_FIRMWARE_MODULE HwxFuncDownloadPhyFirmwareModule;
  HWX_WRITE_PHY_EEPROM_8 HwxFuncWritePhyEeprom8;
  HWX_WRITE_PHY_EEPROM_IMAGE HwxFuncWritePhyEepromImage;
  HWX_READ_PHY_EEPROM_8 HwxFuncReadPhyEeprom8;

  // Slots 340-352.
  HWX_READ_PHY_EEPROM_IMAGE HwxFuncReadPhyEepromImage;
  HWX_ERASE_PHY_EEPROM HwxFuncErasePhyEeprom;
  // Slot 342 does for the PHY EEPROM what slot 334 does for the PHY flash. The two have the same
  // type and both leave their findings in the record.
  HWX_DETECT_PHY_EEPROM HwxFuncDetectPhyEeprom;
  HWX_IS_ANVM_SUPPORTED HwxFuncIsAnvmSupported;
  HWX_READ_NVM_IMMEDIATE_FIELDS HwxFuncReadNvmImmediateFields;
  HWX_WRITE_NVM_IMMEDIATE_FIELDS HwxFuncWriteNvmImmediateFields;
  // Slots 344 and 345 are read, write; slots 346 and 347 are write, read. The two reads share a
  // type and so do the two writes, so an exchange between fields and features compiles.
  HWX_WRITE_NVM_FEATURE_CONFIG HwxFuncWriteNvmFeatureConfig;
  HWX_READ_NVM_FEATURE_CONFIG HwxFuncReadNvmFeatureConfig;
  // Slot 348 answers whether slots 349 to 352 can be used. It can say no for a device even where
  // the family has filled the others, so a non-NULL slot is not enough.
  HWX_IS_PHY_ID_NVM_SUPPORTED HwxFuncIsPhyIdNvmSupported;
  HWX_WRITE_PHY_ID_NVM_8 HwxFuncWritePhyIdNvm8;
  HWX_READ_PHY_ID_NVM_8 HwxFuncReadPhyIdNvm8;
  HWX_WRITE_PHY_ID_NVM_IMAGE HwxFuncWritePhyIdNvmImage;
  HWX_READ_PHY_ID_NVM_IMAGE HwxFuncReadPhyIdNvmImage;
};
// Catches a member added or removed without a change to the count, and a member that is not the
// size of a pointer. With 8-byte pointers both sides are 353 * 8 = 2824. Two exchanged members
// leave the size alone, so their order has to be checked by eye.
static_assert(sizeof(HWX_NDI_FUNCTION_TABLE) == HWX_NDI_FUNCTION_SLOT_COUNT * sizeof(void*));

// ---------------------------------------------------------------------------
// The slot types of HWX_NDI_PRIVATE_FUNCTION_TABLE, in slot order. The
// virtual-function slots take the VF handle, except VF creation and the
// physical function's side of the mailbox, which take the PF's adapter
// handle.
typedef HWX_STATUS (*HWX_ENABLE_QUEUE)(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                       HWX_QUEUE_TYPE QueueType);
// The same C++ type as the enabling slot. Enabling and disabling are separate functions here,
// unlike the units in slots 54 and 55 of the main table, which take a BOOLEAN.
typedef HWX_STATUS (*HWX_DISABLE_QUEUE)(HWX_ADAPTER_HANDLE Handle, UINT32 Queue,
                                        HWX_QUEUE_TYPE QueueType);
// Turns a physical function's handle and a VF number into a VF handle, stored through VfHandle.
// The virtual-function slots depend on that handle, so this comes first and the pointer is good
// only when the status is 0.
typedef HWX_STATUS (*HWX_VF_INITIALIZE_ADAPTER)(HWX_ADAPTER_HANDLE PfHandle, UINT32 VfId,
                                                HWX_VF_ADAPTER_HANDLE* VfHandle, UINT32 InitFlags);
// Ends the life of the VF handle. Release it before the physical function that it was created on,
// as the VF adapter sits on top of that one.
typedef HWX_STATUS (*HWX_VF_RELEASE_ADAPTER)(HWX_VF_ADAPTER_HANDLE VfHandle);
typedef HWX_STATUS (*HWX_VF_INITIALIZE_ADMIN_Q)(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 AqSize);
typedef HWX_STATUS (*HWX_VF_SHUTDOWN_ADMIN_Q)(HWX_VF_ADAPTER_HANDLE VfHandle);
// The arguments match the physical function's send, but the first is a VF handle. Because of that
// one difference, a single function cannot be stored in both tables.
typedef HWX_STATUS (*HWX_VF_SEND_ADMIN_Q_CMD)(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* Descriptor,
                                              UINT32 DescriptorSize, UINT8* Buffer,
                                              UINT32 BufferSize, BOOLEAN Postpone);
typedef HWX_STATUS (*HWX_VF_CLEAR_SEND_ADMIN_Q)(HWX_VF_ADAPTER_HANDLE VfHandle);
// Needs no destination, as a virtual function has one physical function to talk to. The length has
// 16 bits, so at most 65535 bytes go in one message.
typedef HWX_STATUS (*HWX_VF_SEND_MESSAGE_TO_PF)(HWX_VF_ADAPTER_HANDLE VfHandle,
                                                UINT8* MessageBuffer, UINT16 MessageLength);
// The physical function's side: it takes the PF handle although its name begins like those of the
// VF slots. No VF number comes back as an argument, and the length is a pointer so that the
// received size can be returned.
typedef HWX_STATUS (*HWX_VF_RECEIVE_MESSAGE_FROM_VF)(HWX_ADAPTER_HANDLE PfHandle,
                                                     UINT8* MessageBuffer, UINT16* MessageLength);
// Here a number is needed, since one physical function can have many virtual ones. VfNumber comes
// before the buffer.
typedef HWX_STATUS (*HWX_VF_SEND_MESSAGE_TO_VF)(HWX_ADAPTER_HANDLE PfHandle, UINT32 VfNumber,
                                                UINT8* MessageBuffer, UINT16 MessageLength);
typedef HWX_STATUS (*HWX_VF_RECEIVE_MESSAGE_FROM_PF)(HWX_VF_ADAPTER_HANDLE VfHandle,
                                                     UINT8* MessageBuffer, UINT16* MessageLength);
// Returns a status and stores the queue through a pointer, whereas slot 181 of the main table
// returns the queue itself. Code carried over from there must not use the return value as a queue
// number.
typedef HWX_STATUS (*HWX_VF_GET_CURRENT_TX_QUEUE)(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32* Queue);
typedef HWX_STATUS (*HWX_VF_GET_CURRENT_RX_QUEUE)(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32* Queue);
typedef HWX_STATUS (*HWX_VF_RECEIVE_ADMIN_Q_CMD)(HWX_VF_ADAPTER_HANDLE VfHandle, UINT8* Descriptor,
                                                 UINT32 DescriptorSize, UINT8* Buffer,
                                                 UINT32 BufferSize, UINT32* PendingCommands);
// Takes the VF handle alone, so the reset is aimed at one virtual function. Set its queues up
// again afterwards and do not count on their earlier state.
typedef HWX_STATUS (*HWX_VF_RESET)(HWX_VF_ADAPTER_HANDLE VfHandle);
typedef HWX_STATUS (*HWX_VF_ENABLE_QUEUE)(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue,
                                          HWX_QUEUE_TYPE QueueType);
typedef HWX_STATUS (*HWX_VF_DISABLE_QUEUE)(HWX_VF_ADAPTER_HANDLE VfHandle, UINT32 Queue,
                                           HWX_QUEUE_TYPE QueueType);
// QueueCount says for how many queues resources are made, while the per-queue variant names a
// single queue in its last argument. Free with the variant that matches, so that no queue is freed
// twice.
typedef HWX_STATUS (*HWX_VF_ALLOCATE_TRANSMIT_RESOURCES)(HWX_VF_ADAPTER_HANDLE VfHandle,
                                                         UINT32 QueueCount, void* CustomData);
// Queue stands last, after the custom data, and the amount is second. Both are UINT32, but the
// pointer between them makes an exchange easier to notice.
typedef HWX_STATUS (*HWX_VF_ALLOCATE_TRANSMIT_RESOURCES_PER_QUEUE)(HWX_VF_ADAPTER_HANDLE VfHandle,
                                                                   UINT32 AllocationAmount,
                                                                   void* CustomData, UINT32 Queue);
typedef HWX_STATUS (*HWX_VF_ALLOCATE_RECEIVE_RESOURCES)(HWX_VF_ADAPTER_HANDLE VfHandle,
                                                        UINT32 QueueCount, void* CustomData);
typedef HWX_STATUS (*HWX_VF_ALLOCATE_RECEIVE_RESOURCES_PER_QUEUE)(HWX_VF_ADAPTER_HANDLE VfHandle,
                                                                  UINT32 QueueCount,
                                                                  void* CustomData, UINT32 Queue);
typedef HWX_STATUS (*HWX_VF_FREE_TRANSMIT_RESOURCES)(HWX_VF_ADAPTER_HANDLE VfHandle);
// Names the one queue to free. The variant without a queue number is for the end, when no queue of
// that direction is needed any more.
typedef HWX_STATUS (*HWX_VF_FREE_TRANSMIT_RESOURCES_PER_QUEUE)(HWX_VF_ADAPTER_HANDLE VfHandle,
                                                               UINT32 Queue);
typedef HWX_STATUS (*HWX_VF_FREE_RECEIVE_RESOURCES)(HWX_VF_ADAPTER_HANDLE VfHandle);
typedef HWX_STATUS (*HWX_VF_FREE_RECEIVE_RESOURCES_PER_QUEUE)(HWX_VF_ADAPTER_HANDLE VfHandle,
                                                              UINT32 Queue);
// Needs no adapter: the offset is a property of the family.
typedef HWX_STATUS (*HWX_GET_ORIGINAL_RELTAG_ID_OFFSET)(UINT32* ReltagIdOffset);
// The image is an array of 16-bit words and is not const, so the configuration to be kept can be
// put into it. Call this before the image is written, and keep a copy if the original is still
// needed.
typedef HWX_STATUS (*HWX_PRESERVE_FEATURE_CONFIG)(HWX_ADAPTER_HANDLE Handle, UINT16* Image,
                                                  UINT32 ImageSize);

// Must be raised together with the table below when a slot is added; the assertion after the table
// compares the two.
constexpr UINT32 HWX_NDI_PRIVATE_FUNCTION_SLOT_COUNT = 28;

// Slots 0 and 1 and the last two serve the physical adapter, and those between them the virtual
// functions. A caller needs the adapter's private part to reach the table, even for slot 26, which
// takes no handle. The order is a contract between modules as in the main table, so members keep
// their places.
struct HWX_NDI_PRIVATE_FUNCTION_TABLE {
  HWX_ENABLE_QUEUE _HwxFuncEnableQueue;
  HWX_DISABLE_QUEUE _HwxFuncDisableQueue;
  // Slot 2 produces the VF handle and slot 3 gives it up. The VF slots in between a caller's two
  // calls all work on that handle, apart from slots 9 and 10, which take the physical function's.
  HWX_VF_INITIALIZE_ADAPTER _HwxFuncVfInitializeAdapter;
  HWX_VF_RELEASE_ADAPTER _HwxFuncVfReleaseAdapter;
  HWX_VF_INITIALIZE_ADMIN_Q _HwxFuncVfInitializeAdminQ;
  HWX_VF_SHUTDOWN_ADMIN_Q _HwxFuncVfShutdownAdminQ;
  HWX_VF_SEND_ADMIN_Q_CMD _HwxFuncVfSendAdminQCmd;
  HWX_VF_CLEAR_SEND_ADMIN_Q _HwxFuncVfClearSendAdminQ;
  // Slots 8 to 11 are the four ends of two conversations: what slot 8 sends is received by slot 9,
  // and what slot 10 sends is received by slot 11.
  HWX_VF_SEND_MESSAGE_TO_PF _HwxFuncVfSendMessageToPf;
  HWX_VF_RECEIVE_MESSAGE_FROM_VF _HwxFuncVfReceiveMessageFromVf;
  HWX_VF_SEND_MESSAGE_TO_VF _HwxFuncVfSendMessageToVf;
  HWX_VF_RECEIVE_MESSAGE_FROM_PF _HwxFuncVfReceiveMessageFromPf;
  HWX_VF_GET_CURRENT_TX_QUEUE _HwxFuncVfGetCurrentTxQueue;
  HWX_VF_GET_CURRENT_RX_QUEUE _HwxFuncVfGetCurrentRxQueue;
  // Slot 14 belongs to the admin queue group of slots 4 to 7, though it stands apart from it.
  // Initialise through slot 4 before receiving here.
  HWX_VF_RECEIVE_ADMIN_Q_CMD _HwxFuncVfReceiveAdminQCmd;
  HWX_VF_RESET _HwxFuncVfReset;
  HWX_VF_ENABLE_QUEUE _HwxFuncVfEnableQueue;
  HWX_VF_DISABLE_QUEUE _HwxFuncVfDisableQueue;
  // Slots 18 to 21 allocate and slots 22 to 25 free, each as a whole and then per queue, transmit
  // before receive. The free is four slots after its allocation: 19 pairs with 23.
  HWX_VF_ALLOCATE_TRANSMIT_RESOURCES _HwxFuncVfAllocateTransmitResources;
  HWX_VF_ALLOCATE_TRANSMIT_RESOURCES_PER_QUEUE _HwxFuncVfAllocateTransmitResourcesPerQueue;
  HWX_VF_ALLOCATE_RECEIVE_RESOURCES _HwxFuncVfAllocateReceiveResources;
  HWX_VF_ALLOCATE_RECEIVE_RESOURCES_PER_QUEUE _HwxFuncVfAllocateReceiveResourcesPerQueue;
  HWX_VF_FREE_TRANSMIT_RESOURCES _HwxFuncVfFreeTransmitResources;
  HWX_VF_FREE_TRANSMIT_RESOURCES_PER_QUEUE _HwxFuncVfFreeTransmitResourcesPerQueue;
  HWX_VF_FREE_RECEIVE_RESOURCES _HwxFuncVfFreeReceiveResources;
  HWX_VF_FREE_RECEIVE_RESOURCES_PER_QUEUE _HwxFuncVfFreeReceiveResourcesPerQueue;
  HWX_GET_ORIGINAL_RELTAG_ID_OFFSET _HwxFuncGetOriginalReltagIdOffset;
  HWX_PRESERVE_FEATURE_CONFIG _HwxFuncPreserveFeatureConfig;
};
// With 8-byte pointers the table is 28 * 8 = 224 bytes. As with the main table, this guards the
// number of slots and not their order.
static_assert(sizeof(HWX_NDI_PRIVATE_FUNCTION_TABLE) ==
              HWX_NDI_PRIVATE_FUNCTION_SLOT_COUNT * sizeof(void*));
