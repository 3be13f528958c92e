// The adapter: the record the library keeps for every initialised adapter,
// its handle, the library MAC type that tells its family and chip, the PCI
// identity it is known by, and the operations that create, check and release
// adapters and read or set single fields of their records.
//
// A handle is the address of the adapter's record and is valid exactly while
// it is listed in the library's table of 128 adapters: from a successful (or,
// once the table entry was taken, a failed) HwxInitializeAdapter until
// HwxReleaseAdapter.
#pragma once

#include "hwx/hwxdevice.h"
#include "hwx/hwxfunctions.h"
#include "hwx/hwxos.h"
#include "hwx/hwxtypes.h"

// The per-adapter record that the library creates for an initialised
// adapter; callers hold it only through its handle.
struct HWX_ADAPTER_STRUCTURE;
typedef HWX_ADAPTER_STRUCTURE* HWX_ADAPTER_HANDLE;

// family (module) number << 16 | chip index; 0 when no family claims the
// device.
typedef UINT64 HWX_MAC_TYPE;

// The PCI identity of a device: enough to look it up in a family's tables
// without reading the device.
struct HWX_ADAPTER_VENDOR_INFO {
  UINT16 Vendor;
  UINT16 Device;
  UINT16 SubVendor;
  UINT16 SubDevice;
  UINT8 Revision;
};

// ---------------------------------------------------------------------------
// Init flags of HwxInitializeAdapter. Other bits pass to the family unchanged.

// Full initialisation with transmit/receive resources; needs the kernel
// support driver, which then also checks and marks the adapter in use.
constexpr UINT32 HWX_INIT_FLAG_TXRX = 0x80000000;
constexpr UINT32 HWX_INIT_FLAG_FLASH = 0x40000000;   // flash detection and mapping
constexpr UINT32 HWX_INIT_FLAG_EEPROM = 0x20000000;  // EEPROM/NVM access
// Exclusive use: in kernel-driver mode the adapter is checked and marked in
// use and a running OS network driver is stopped. Not for virtual functions.
constexpr UINT32 HWX_INIT_FLAG_UNLOAD_DRIVER = 0x10000000;
// The NVM's kind and size are found by reading alone: detection and size
// queries write no trial word (for a scan that must leave every NVM as it
// is).
constexpr UINT32 HWX_INIT_FLAG_DETECT_BY_READING = 0x04000000;

// ---------------------------------------------------------------------------
// Enumerations of the record's fields.

// How the OS layer reaches the device.
enum HWX_DRIVER_MODE : UINT32 {
  HWX_DRIVER_MODE_JX_DRIVER = 0,    // the kernel support driver
  HWX_DRIVER_MODE_BASE_DRIVER = 1,  // driverless, with a socket to the OS network driver
  HWX_DRIVER_MODE_NO_DRIVER = 2,    // driverless, without that socket
};

enum HWX_EEPROM_TYPE : UINT32 {
  HWX_EEPROM_MICROWIRE = 0,
  HWX_EEPROM_SPI = 1,
  HWX_EEPROM_EMULATED = 2,
  HWX_EEPROM_NONE = 3,
};

enum HWX_SPEED_DUPLEX : UINT32 {
  HWX_SPEED_DUPLEX_NONE = 0,
  HWX_SPEED_DUPLEX_10_HALF = 0x1,
  HWX_SPEED_DUPLEX_10_FULL = 0x2,
  HWX_SPEED_DUPLEX_100_HALF = 0x4,
  HWX_SPEED_DUPLEX_100_FULL = 0x8,
  HWX_SPEED_DUPLEX_1000_HALF = 0x10,
  HWX_SPEED_DUPLEX_1000_FULL = 0x20,
  HWX_SPEED_DUPLEX_10GB_HALF = 0x40,
  HWX_SPEED_DUPLEX_10GB_FULL = 0x80,
  HWX_SPEED_DUPLEX_20GB_FULL = 0x100,
  HWX_SPEED_DUPLEX_40GB_FULL = 0x200,
  HWX_SPEED_DUPLEX_2_5GB_FULL = 0x400,
  HWX_SPEED_DUPLEX_5GB_FULL = 0x800,
  HWX_SPEED_DUPLEX_25GB_FULL = 0x1000,
  HWX_SPEED_DUPLEX_50GB_FULL = 0x2000,
  HWX_SPEED_DUPLEX_100GB_FULL = 0x4000,
  HWX_SPEED_DUPLEX_MAX = 0x8000,
  HWX_SPEED_DUPLEX_COUNT = 0x8001,
  HWX_SPEED_DUPLEX_INVALID = 0xFFFF,  // not chosen
};

enum HWX_FLOW_CONTROL : UINT32 {
  HWX_FLOW_CONTROL_NONE = 0,
  HWX_FLOW_CONTROL_RX_PAUSE = 1,
  HWX_FLOW_CONTROL_TX_PAUSE = 2,
  HWX_FLOW_CONTROL_FULL = 3,
  HWX_FLOW_CONTROL_COUNT = 4,
  HWX_FLOW_CONTROL_INVALID = 0xFFFF,
};

enum HWX_LOOPBACK_MODE : UINT32 {
  HWX_LOOPBACK_MODE_NONE = 0,
  HWX_LOOPBACK_MODE_MAC = 1,
  HWX_LOOPBACK_MODE_PHY = 2,
  HWX_LOOPBACK_MODE_TRANSCEIVER = 3,
  HWX_LOOPBACK_MODE_EXTERNAL = 4,
  HWX_LOOPBACK_MODE_MPHY = 5,
  HWX_LOOPBACK_MODE_SWITCH = 6,
  HWX_LOOPBACK_MODE_PCS = 7,
  HWX_LOOPBACK_MODE_COUNT = 8,
  HWX_LOOPBACK_MODE_INVALID = 0xFFFF,
};

enum HWX_AUTONEG_MODE : UINT32 {
  HWX_AUTONEG_MODE_DEFAULT = 0,
  HWX_AUTONEG_MODE_IEEE = 1,
  HWX_AUTONEG_MODE_CONSORTIUM = 2,
  HWX_AUTONEG_MODE_MIXED = 3,
  HWX_AUTONEG_MODE_NONE = 4,
  HWX_AUTONEG_MODE_FULL = 5,
  HWX_AUTONEG_MODE_COUNT = 6,
};

// Bits: how finished descriptors are counted, one method per direction.
enum HWX_RESOURCE_METHOD : UINT32 {
  HWX_RESOURCE_DEFAULT = 0,
  HWX_RESOURCE_WRITEBACK = 1,
  HWX_RESOURCE_HEAD_TAIL_MATH = 2,
  HWX_RESOURCE_HEAD_WRITEBACK = 4,
  HWX_RESOURCE_COMPLETION_Q = 8,
};

// Transmit mode of the switch-host family.
enum HWX_TX_MODE : UINT32 {
  HWX_TX_MODE_PULL = 0,
  HWX_TX_MODE_PUSH = 1,
  HWX_TX_MODE_UNSUPPORTED = 2,
};

// Bit-banged flash write method of a flash part.
enum HWX_FLASH_WRITE_STRATEGY : UINT32 {
  HWX_FLASH_ATMEL_STRATEGY = 0,  // page program, up to 256 bytes per command
  HWX_FLASH_SST_STRATEGY = 1,    // auto-address-increment program, two bytes per command
  HWX_FLASH_DUMMY_STRATEGY = 2,  // no bit-banged write
};

enum HWX_TIMESYNC_MODE : UINT32 {
  HWX_TIMESYNC_MASTER = 0,
  HWX_TIMESYNC_SLAVE = 1,
};

// Each unit is 1000 times the one before.
enum HWX_TIMESYNC_PERIOD_UNIT : UINT32 {
  HWX_TIMESYNC_FEMTO_SECONDS = 0,
  HWX_TIMESYNC_PICO_SECONDS = 1,
  HWX_TIMESYNC_NANO_SECONDS = 2,
  HWX_TIMESYNC_MICRO_SECONDS = 3,
  HWX_TIMESYNC_MILLI_SECONDS = 4,
  HWX_TIMESYNC_SECONDS = 5,
};

// The kind of non-volatile memory an external PHY carries.
enum HWX_PHY_NVM_TYPE : UINT32 {
  HWX_PHY_NO_NVM = 0,
  HWX_PHY_NVM_EEPROM = 1,
  HWX_PHY_NVM_FLASH = 2,
};

// ---------------------------------------------------------------------------
// Records inside the adapter record, in the order the record holds them.

// One-time-programmable memory geometry, filled by the family.
struct HWX_OTP_INFORMATION {
  UINT8 AccessUnitSizeInBytes;
  UINT16 SizeInAccessUnits;
  UINT8 AccessUnitsPerLockBit;
  UINT32 OneBitWriteTimeoutUs;
};

// Runs around every bit-banged flash transaction to hand the SPI pins from
// the hardware to software and back.
typedef void (*HWX_ENABLE_SERIAL_FLASH_INTERFACE)(HWX_ADAPTER_STRUCTURE* adapter);
typedef void (*HWX_DISABLE_SERIAL_FLASH_INTERFACE)(HWX_ADAPTER_STRUCTURE* adapter);

// The register with the clock and chip-select lines of bit-banged SPI.
struct HWX_FLASH_CLOCK_REGISTER {
  HWX_REGISTER RegisterOffset;
  UINT32 Sck;  // mask of the clock line
  UINT32 Cs;   // mask of chip select, active when the bit is clear
};

// The register with the data lines of bit-banged SPI.
struct HWX_FLASH_DATA_REGISTER {
  HWX_REGISTER RegisterOffset;
  UINT32 Si;         // mask of the line to the flash
  UINT32 So;         // mask of the line from the flash
  UINT8 SoPosition;  // bit number of So
};

struct HWX_SERIAL_FLASH_OFFSETS {
  HWX_FLASH_CLOCK_REGISTER FlashClockRegister;
  HWX_FLASH_DATA_REGISTER FlashDataRegister;
  HWX_ENABLE_SERIAL_FLASH_INTERFACE _HwxEnableSerialFlashInterface;
  HWX_DISABLE_SERIAL_FLASH_INTERFACE _HwxDisableSerialFlashInterface;
};

struct HWX_FLASH_REGISTER {
  HWX_REGISTER RegisterOffset;
};

// The registers of a hardware flash sequencer.
struct HWX_FLSW_FLASH_OFFSETS {
  HWX_FLASH_REGISTER FlashFlswCtlRegister;
  HWX_FLASH_REGISTER FlashFlswDataRegister;
  HWX_FLASH_REGISTER FlashFlswCntRegister;
};

// One flash part: a row of the flash-chip table, and its copy in the record.
struct HWX_FLASH_CHIP_INFORMATION {
  UINT16 FlashId;
  UINT32 FlashSize;  // bytes; 0: from the JEDEC capacity byte
  UINT32 SmallSectorSize;
  UINT32 LargeSectorSize;
  const CHAR* StringName;
  HWX_FLASH_WRITE_STRATEGY Strategy;
  UINT8 ChipErase;  // opcodes; 0 where the part has none
  UINT8 SmallSectorErase;
  UINT8 LargeSectorErase;
  UINT8 FastRead;
  UINT8 BulkWrite;
  UINT16 PreOpMenu;  // the two prefix opcodes, first in the low byte
  BOOLEAN NeedsUnprotect;
};

struct HWX_FLASH_INFORMATION {
  UINT16 FlashId;
  UINT32 UsableFlashSize;
  UINT32 ActualFlashSize;
  HWX_PHYSICAL_ADDRESS FlashAddress;
  void* MappedFlashAddress;
  UINT32 FlashWritePercentage;
  BOOLEAN ExpansionRomBarModified;
  UINT32 OldExpansionRomBar;
  HWX_SERIAL_FLASH_OFFSETS SerialFlashOffsets;
  HWX_FLSW_FLASH_OFFSETS FlswFlashOffsets;
  HWX_FLASH_CHIP_INFORMATION FlashChipInfo;
  BOOLEAN SerialFlash;
  BOOLEAN FlashReadOwnership;
  BOOLEAN FlashWriteOwnership;
};

// The requested link configuration.
struct HWX_LINK_SETTINGS {
  UINT32 Size;  // sizeof(HWX_LINK_SETTINGS)
  BOOLEAN AutoNegEnabled;
  HWX_SPEED_DUPLEX AutoNegAdvertisedSpeedDuplex;
  HWX_FLOW_CONTROL AutoNegAdvertisedFlowControl;
  HWX_SPEED_DUPLEX ForcedSpeedDuplex;
  HWX_LOOPBACK_MODE LoopbackMode;
  BOOLEAN WaitForAutoNegToComplete;
  HWX_AUTONEG_MODE AutoNegAdvertisedMode;
};
static_assert(sizeof(HWX_LINK_SETTINGS) == 32);

struct HWX_EEPROM_INFORMATION {
  UINT32 SizeInWords;  // 0: not yet detected
  HWX_EEPROM_TYPE Type;
  UINT16 AddressBits;
  BOOLEAN Present;
  BOOLEAN Detected;
  UINT16 PageSize;
  BOOLEAN ManuallyDetected;
};

// A user callback and its context.
typedef void (*HWX_EVENT_CALLBACK)(void* context);

struct HWX_EVENT_CALLBACK_STRUCTURE {
  HWX_EVENT_CALLBACK Callback;
  void* Context;
};

// The events the callbacks are indexed by.
constexpr UINT32 HWX_EVENT_ADAPTER_RESET = 0;
constexpr UINT32 HWX_EVENT_ADAPTER_START = 1;
constexpr UINT32 HWX_EVENT_TX_UNIT_SWITCHED = 2;
constexpr UINT32 HWX_EVENT_RX_UNIT_SWITCHED = 3;
constexpr UINT32 HWX_EVENT_COUNT = 4;

// One buffer of the transmit-buffer pool.
struct HWX_TX_BUFFER {
  HWX_PHYSICAL_ADDRESS PhysicalAddress;
  UINT8* VirtualAddress;
  UINT32 UseCount;             // 0: free
  UINT32 OwnedByQueuePlusOne;  // 0: no owner
};

// The blast (repeated-packet) transmission set-up of the pool: each pool
// buffer holds PacketsPerBuffer packets in slots of MaxPacketSize bytes, and
// the next packet loaded goes to slot PacketIndex of the pool's current
// buffer.
struct HWX_BLAST_INFO {
  UINT32 PacketIndex;
  UINT32 PacketsPerBuffer;
  UINT32 MaxPacketSize;
};

// The adapter's transmit-buffer pool.
struct HWX_TX_CONTROL {
  HWX_TX_BUFFER* Buffers;
  UINT32 Count;
  UINT32 Index;  // where the next claim starts searching
  UINT32 Size;   // bytes per buffer
  HWX_SPIN_LOCK SpinLock;
  HWX_BLAST_INFO* BlastAllocInfo;
};

// The offload context of the packet being sent.
struct HWX_PACKET_CONTEXT_INFO {
  UINT16 PacketType;
  UINT16 MacLength;
  UINT16 IpHeaderLength;
  UINT16 IpPacketType;
  UINT16 L4HeaderLength;
  UINT16 L4PacketType;
  BOOLEAN SnapIndication;
  UINT16 TcpChecksumOffset;
  UINT16 TcpChecksumStart;
  UINT32 Mss;
  UINT16 PayLength;
  UINT16 Ipv4ChecksumOffset;
  UINT8 EspTrailerLength;
  BOOLEAN UpdatedContext;  // a new offload context descriptor is needed
  UINT16 FcoeFrameLength;
  UINT8 OuterIpLength;
  UINT8 TunnelLength;
  BOOLEAN FabricTagEnabled;
};
static_assert(sizeof(HWX_PACKET_CONTEXT_INFO) == 36);

struct HWX_OFFLOAD_INFORMATION {
  HWX_OFFLOAD_CAPABILITIES SupportedOffload;
  HWX_OFFLOAD_CAPABILITIES EnabledOffload;
};

struct HWX_TSO_INFO {
  UINT32 Mss;
};

struct HWX_MACSEC_INFO {
  UINT32 RxSciLow;
  UINT32 RxSciHigh;
  UINT32 TxKey0[4];
  UINT32 RxKey0[4];
  UINT32 TxKey1[4];
  UINT32 RxKey1[4];
  UINT32 RxKey2[4];
  UINT32 RxKey3[4];
  UINT32 RxKey4[4];
  UINT32 RxKey5[4];
  UINT32 RxKey6[4];
  UINT32 RxKey7[4];
  UINT32 TxSaPn0;
  UINT32 TxSaPn1;
  UINT32 TxSaSelect;
  UINT32 RxSaSelect;
  UINT32 RxAnValue[4];
  UINT32 TxPnThreshold;
  UINT32 RxPortIdentifier;
  UINT32 EnableRxMacSecMode;
  UINT32 EnableTxMacSec;
  BOOLEAN IncludeSci;
  BOOLEAN PostWiresafeHdr;
  BOOLEAN RxReplayProtectEnable;
  BOOLEAN DescriptorOnly;
};

struct HWX_IPSEC_SA_INFO {
  UINT32 Key[4];
  UINT32 Salt;
  UINT32 IpAddress[4];
  UINT32 SpiValue;
  UINT32 ProtocolType;
  UINT32 TcpSequenceNo;
  UINT32 SequenceNumber;
  UINT8 Delete;
  BOOLEAN IpType;  // TRUE: IPv6
};

struct HWX_IPSEC_INFO {
  HWX_IPSEC_SA_INFO* SaInfo;
  UINT16 NoOfSaToInit;
  UINT8 CurrentSa;
  BOOLEAN EnableTxIpSec;
  BOOLEAN EnableRxIpSec;
  BOOLEAN DeleteAll;
  BOOLEAN DescriptorOnly;
};

// How the filter tests generate their packets.
enum HWX_PACKETS_MATCH : UINT32 {
  HWX_PACKETS_MATCH_FILTER = 0,        // the programmed filter
  HWX_PACKETS_DONOT_MATCH_FILTER = 1,  // a do-not-match entry
  HWX_PACKETS_RANDOM = 2,              // a random flow
  HWX_PACKETS_FROM_TX_SETUP = 3,       // as the transmit set-up leaves it
};
struct HWX_FILTER_PACKET_GENERATION_INFO {
  UINT32 MatchFilter;  // an HWX_PACKETS_MATCH value
  UINT16 ProtocolMask;
};

struct HWX_5TUPLE_FILTER_INFO {
  UINT32 SourceIpaddress;
  UINT32 DestIpaddress;
  UINT16 SourcePort;
  UINT16 DestPort;
  UINT8 ProtocolType;
  UINT8 RxQueue;
  UINT8 Mask;
  UINT8 Priority;
  BOOLEAN QueueEnable;
  BOOLEAN Disable;
};

constexpr UINT32 HWX_DO_NOT_MATCH_FILTERS = 10;

struct HWX_5TUPLE_INFO {
  HWX_5TUPLE_FILTER_INFO* FilterInfo;
  UINT8 CurrentFilter;
  UINT8 NoOfFilterToInit;
  BOOLEAN DeleteAll;
  HWX_FILTER_PACKET_GENERATION_INFO PacketType;
  UINT32 DefaultQueue[3];
  HWX_5TUPLE_FILTER_INFO DoNotMatchFilter[HWX_DO_NOT_MATCH_FILTERS];
};

struct HWX_RSS_INFO {
  BOOLEAN QpartEnabled;  // pools in use
  UINT32 NoOfRssQueuesPerPool;
  UINT32 CurrentRssHash;
};

// The flow identity of a Pathmark filter.
struct HWX_PSF_INPUT {
  UINT16 VlanId;
  UINT32 SourceIp[4];
  UINT32 DestIp[4];
  UINT16 SourcePort;
  UINT16 DestPort;
  UINT16 FlexBytes;
  UINT8 VMPool;
  UINT8 FlowType;
  UINT8 InnerMac[6];
  UINT16 TunnelType;
  UINT32 TniVni;
};
static_assert(sizeof(HWX_PSF_INPUT) == 56);

struct HWX_PATHMARK_FILTER_INFO {
  HWX_PSF_INPUT FlowId;
  UINT8 RxQueue;
  BOOLEAN QueueEnable;
  BOOLEAN Disable;
  UINT32 FilterMode;
};
static_assert(sizeof(HWX_PATHMARK_FILTER_INFO) == 64);

struct HWX_PATHMARK_INFO {
  HWX_PATHMARK_FILTER_INFO* FilterInfo;
  BOOLEAN PerfectMatch;
  UINT8 CurrentFilter;
  UINT8 NoOfFilterToInit;
  BOOLEAN DeleteAll;
  HWX_FILTER_PACKET_GENERATION_INFO PacketType;
  UINT32 DropQueue;
  HWX_PATHMARK_FILTER_INFO DoNotMatchFilter[HWX_DO_NOT_MATCH_FILTERS];
};

struct HWX_TIMESYNC_PERIOD {
  UINT64 Value;
  HWX_TIMESYNC_PERIOD_UNIT Unit;
};

struct HWX_TIMESYNC_INFO {
  HWX_TIMESYNC_MODE Mode;
  HWX_TIMESYNC_PERIOD SystemTimerResolution;  // one timer tick
  HWX_TIMESYNC_PERIOD SdpPeriod;              // the SDP clock
  UINT64 SdpDelay;                            // half the SDP period in timer ticks
  BOOLEAN EnableSdpClock;
};
static_assert(sizeof(HWX_TIMESYNC_INFO) == 56);

// A virtual function's link to its physical function, filled by the
// families' virtual-function initialisation.
struct HWX_VIRTUAL_ADAPTER {
  BOOLEAN IsVirtualDevice;
  UINT32 DeviceNumber;
  HWX_DEVICE_LOCATION PhysLocation;
  HWX_ADAPTER_HANDLE PhysHandle;
  UINT32 VfgprcRollovers;  // wrap counts of the function's 32-bit counters
  UINT32 VfgptcRollovers;
  UINT32 VfgorcRollovers;
  UINT32 VfgotcRollovers;
};

// Register access through configuration space.
struct HWX_PCI_CSR_IO_MODE_INFORMATION {
  HWX_REGISTER PciIoAddrOffset;  // configuration offset of the address register
  HWX_REGISTER PciIoDataOffset;  // configuration offset of the data register
  UINT32 PciIoAddrEnMask;        // the bit that enables the window
  HWX_SPIN_LOCK SpinLock;
};

// A pin of in-circuit programming: its register, level bit and direction bit.
struct HWX_ICSP_PIN {
  HWX_REGISTER RegisterOffset;
  UINT32 Mclr;
  UINT32 MclrDir;
};

struct HWX_ICSP_OFFSETS {
  HWX_ICSP_PIN MclrRegister;
  HWX_ICSP_PIN DatRegister;
  HWX_ICSP_PIN ClkRegister;
};

// In-circuit programming of an on-board microcontroller.
struct HWX_ICSP_INFORMATION {
  UINT16 MicrocontrollerId;
  UINT32 CodeMemoryOffset;
  UINT32 CodeMemorySize;
  UINT32 ConfigMemoryOffset;
  UINT32 ConfigMemorySize;
  UINT32 DataMemoryOffset;
  UINT32 DataMemorySize;
  HWX_ICSP_OFFSETS IcspOffsets;
  BOOLEAN IcspCapable;
};

struct HWX_PHY_FLASH_INFO {
  UINT32 Vendor;
  UINT32 Type;
  UINT32 Size;  // bytes
  BOOLEAN Detected;
  BOOLEAN FlashAcquired;  // PHY flash ownership held
};

struct HWX_PHY_EEPROM_INFO {
  UINT32 Type;
  UINT32 Size;  // bytes
  BOOLEAN Detected;
};

// External-PHY counters.
struct HWX_PHY_STATISTICS {
  UINT64 TxPacketCount;
  UINT64 RxPacketCount;
  UINT64 TxByteCount;
  UINT16 TxFifoUsage;
  UINT16 TxThresholdUp;
  UINT16 TxThresholdDown;
  UINT16 TxSaturation;
  UINT16 TxPacketDroped;
  UINT32 TxPacketMissed;
  UINT64 RxByteCount;
  UINT64 RxCrcErrorCount;
  UINT16 RxFifoUsage;
  UINT16 RxThresholdUp;
  UINT16 RxPacketDroped;
  UINT32 RxPacketMissed;
};

// The PHY-ID EEPROM, reached over I2C or MDIO.
struct HWX_PHY_ID_NVM_INFO {
  UINT8 I2cAddress;
  UINT8 MdioPortNum;
  UINT32 EepromSize;
  BOOLEAN PhyIdNvmSupported;
};

struct HWX_PHY_INFO {
  UINT32 Type;
  UINT32 Id;
  UINT32 Address[4];  // MDIO addresses of the port's PHY devices
  UINT8 CurrentDevice;
  BOOLEAN IsPhyAvailable;
  HWX_PHY_NVM_TYPE NvmType;
  HWX_PHY_FLASH_INFO FlashInfo;
  HWX_PHY_EEPROM_INFO EepromInfo;
  UINT32 PhyAddress;
  HWX_PHY_STATISTICS TxRxStatistics;
  HWX_PHY_ID_NVM_INFO PhyIdInfo;
};

// The OS layer's per-adapter context and the record that holds the private
// table; both belong to the library.
struct HWX_OS_DEVICE_DETAILS;
struct HWX_ADAPTER_PRIVATE_STRUCTURE;

// ---------------------------------------------------------------------------
// The adapter record. It is allocated zero-filled by HwxInitializeAdapter;
// the core writes its defaults, the OS layer its attach, and the family
// everything that describes the hardware.

struct HWX_ADAPTER_STRUCTURE {
  HWX_MAC_TYPE HwxMacType;
  BOOLEAN AdapterInitialized;  // set by the family once its initialisation completed
  BOOLEAN AdapterStopped;
  HWX_DRIVER_MODE DriverMode;
  UINT64 ValidationMagicNumber;  // the record's address with the library's pattern
  UINT32 InitFlags;              // as the caller passed them
  void* RegisterSet;             // mapped register window
  HWX_PHYSICAL_ADDRESS HardwarePhysicalAddress;
  void* MsixAddress;  // mapped MSI-X table
  HWX_PHYSICAL_ADDRESS MsixPhysicalAddress;
  void* GlobalRegisterSet;  // second register window of families that have one
  HWX_PHYSICAL_ADDRESS GlobalRegisterSetPhysicalAddress;
  PORT_ADDR HardwareIoAddress;
  HWX_OTP_INFORMATION OtpInfo;
  HWX_FLASH_INFORMATION FlashInfo;
  void* AdapterInterface;  // the family's private record
  HWX_DEVICE_LOCATION DeviceLocation;
  HWX_ADAPTER_VENDOR_INFO VendorInfo;
  BOOLEAN IsPciXMode;
  HWX_LINK_SETTINGS LinkSettings;
  HWX_OS_DEVICE_DETAILS* OsDeviceDetails;
  HWX_NDI_FUNCTION_TABLE NdiFunctions;
  HWX_EEPROM_INFORMATION EepromInfo;
  UINT32 ResetDelay;  // milliseconds to wait after a link, PHY or adapter reset
  void* DeviceSpecific;
  HWX_EVENT_CALLBACK_STRUCTURE EventCallbacks[HWX_EVENT_COUNT];
  UINT32 MaxPacketSize;
  HWX_TX_CONTROL TxControl;
  HWX_RESOURCE_METHOD TxResourceMethod;
  HWX_RESOURCE_METHOD RxResourceMethod;
  INT32 BaseDriverFileDescriptor;  // the socket to the OS network driver; -1 without one
  HWX_PACKET_CONTEXT_INFO PacketContextInfo;
  HWX_OFFLOAD_INFORMATION OffloadInfo;
  HWX_TSO_INFO TsoInfo;
  HWX_MACSEC_INFO MacSecInfo;
  HWX_IPSEC_INFO IpSecInfo;
  HWX_5TUPLE_INFO FiveTupleInfo;
  HWX_RSS_INFO RssInfo;
  HWX_PATHMARK_INFO PMInfo;
  HWX_TIMESYNC_INFO TimesyncInfo;
  HWX_VIRTUAL_ADAPTER VirtualAdapter;
  void* AppContext;  // the caller's; the diagnostics library keeps its node here
  BOOLEAN SkipFifoPartitionReset;
  HWX_PCI_CSR_IO_MODE_INFORMATION PciCsrIoInfo;
  HWX_ICSP_INFORMATION IcspInformation;
  HWX_ADAPTER_PRIVATE_STRUCTURE* Private;
  HWX_PHY_INFO PhyInfo;
  BOOLEAN IsSocDevice;
  HWX_TX_MODE TxMode;
};
static_assert(sizeof(HWX_ADAPTER_STRUCTURE) == 4960);

// ---------------------------------------------------------------------------
// Life cycle.

// Creates the adapter record of the device at location and initialises it
// through the first module that supports the device. deviceInfo is NULL, an
// HWX_DEVICE or a PCI_DEVICE. Once a table entry was taken, *handle holds the
// record even when a later step fails; the caller then releases it.
// 1 for a NULL handle; HWX_STATUS_DRIVER_CONNECTION_FAILED for HWX_INIT_FLAG_TXRX in driverless
// mode; HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE when no module supports the device;
// HWX_STATUS_ADAPTER_INIT_FAILED when all 128 entries are taken (*handle NULL);
// HWX_STATUS_NO_VALIDITY_SIGNATURE when the module's integrity code does not match; otherwise the
// status of the failing step.
HWX_STATUS HwxInitializeAdapter(HWX_DEVICE_LOCATION location, void* deviceInfo,
                                HWX_ADAPTER_HANDLE* handle, UINT32 initFlags);
// Lets the family release the adapter, detaches it from the operating system
// and frees the record: 0 whatever the family answered; HWX_STATUS_INVALID_ADAPTER_HANDLE for a
// handle that is not listed.
HWX_STATUS HwxReleaseAdapter(HWX_ADAPTER_HANDLE handle);
// Clears the kernel support driver's in-use mark of the adapter's location:
// 0, or HWX_STATUS_ADAPTER_ALREADY_IN_USE when that fails; HWX_STATUS_INVALID_ADAPTER_HANDLE for an
// invalid handle.
HWX_STATUS HwxMarkAdapterNotInUse(HWX_ADAPTER_HANDLE handle);

// ---------------------------------------------------------------------------
// Field accessors. Each checks the handle first; an invalid handle gets the
// answer noted.

HWX_MAC_TYPE HwxGetMacType(HWX_ADAPTER_HANDLE handle);                    // 0
HWX_STATUS HwxGetHwxInitFlags(HWX_ADAPTER_HANDLE handle, UINT32* flags);  // 1, also for NULL
void* HwxGetAdapterInterface(HWX_ADAPTER_HANDLE handle);                  // NULL
// 1 for a NULL output; HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle.
HWX_STATUS HwxGetAdapterLocation(HWX_ADAPTER_HANDLE handle, HWX_DEVICE_LOCATION* location);
HWX_STATUS HwxGetVendorInformation(HWX_ADAPTER_HANDLE handle, HWX_ADAPTER_VENDOR_INFO* info);
BOOLEAN HwxIsSocDevice(HWX_ADAPTER_HANDLE handle);                            // FALSE
HWX_STATUS HwxSetResetDelay(HWX_ADAPTER_HANDLE handle, UINT32 milliseconds);  // 1
void HwxSetSkipFifoPartitionOnReset(HWX_ADAPTER_HANDLE handle, BOOLEAN skip);
void HwxSetAdapterAppContext(HWX_ADAPTER_HANDLE handle, void* context);
void* HwxGetAdapterAppContext(HWX_ADAPTER_HANDLE handle);  // NULL
// The callback of event index (0-3) with its context: 1 for a NULL callback
// or an index above 3; HWX_STATUS_INVALID_ADAPTER_HANDLE for an invalid handle.
HWX_STATUS HwxRegisterEventCallback(HWX_ADAPTER_HANDLE handle, HWX_EVENT_CALLBACK callback,
                                    UINT32 index, void* context);
HWX_STATUS HwxUnregisterEventCallback(HWX_ADAPTER_HANDLE handle, UINT32 index);

// ---------------------------------------------------------------------------
// Interrupt hooks of the kernel support driver: 1, 1 and FALSE for an invalid
// handle.

HWX_STATUS HwxInitializeInterrupts(HWX_ADAPTER_HANDLE handle);
HWX_STATUS HwxUninitializeInterrupts(HWX_ADAPTER_HANDLE handle);
BOOLEAN HwxHasInterruptOccurred(HWX_ADAPTER_HANDLE handle);

// ---------------------------------------------------------------------------
// Device helpers.

// TRUE when the library runs without the kernel support driver.
BOOLEAN HwxIsDriverlessMode();
// Overwrites the vendor, device, revision, subsystem vendor and subsystem IDs
// of pci with the override's, except the fields that are all ones. 1 for
// NULL pointers.
HWX_STATUS HwxModifyPciDeviceStructure(PCI_DEVICE* pci, const HWX_ADAPTER_VENDOR_INFO* override);
// TRUE for the device IDs of the maker's embedded controllers.
BOOLEAN HwxIsEmbeddedDevice(const PCI_DEVICE* pci);
BOOLEAN HwxIsAsfDevice();
