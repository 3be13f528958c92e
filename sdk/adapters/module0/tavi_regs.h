// The MAC registers, bits and fields the adapter layer reaches itself,
// beyond the shared code's map (gorv_regs.h): its offload units, timesync,
// power, LEDs, firmware, flash, packet buffers and VF windows, by unit.
#pragma once

#include "hwx/hwxtypes.h"
#include "module0/gorv_regs.h"

namespace tavi_regs {

// Receive and transmit control, the VLAN table, the pools, the packet
// buffers' sizes and the receive addresses the offload switches reach.
constexpr UINT32 kRxChecksum = 0x05000;
constexpr UINT32 kMrqc = 0x05818;
constexpr UINT32 kRxPacketBufferSize = 0x02404;
constexpr UINT32 kRctlUnicastPromiscuous = 1u << 3;
constexpr UINT32 kRctlVlanFilter = 1u << 18;
constexpr UINT32 kRctlCanonicalCheck = 1u << 19;
constexpr UINT32 kTctlSegmentation = 1u << 3;
constexpr UINT32 kRxCsumIpv4 = 1u << 8;
constexpr UINT32 kRxCsumTcpUdp = 1u << 9;
constexpr UINT32 kRxCsumIpv6 = 1u << 10;
constexpr UINT32 kRxCsumSctp = 1u << 11;
constexpr UINT32 kCtrlExtDce = 1u << 29;
constexpr UINT32 kMrqcDce = 1u << 0;

// Registers beyond the queue blocks that ring set-up reaches, and the
// control bits it sets.
constexpr UINT32 kRfctlExtended = 1u << 15;
constexpr UINT32 kMrqcEnableMask = 0x3;
constexpr UINT32 kMulticastControl = 0x05800;
constexpr UINT32 kRahStride = 8;
constexpr UINT32 kT103TxHead = 0x00430;
constexpr UINT32 kT103TxTail = 0x00438;
constexpr UINT32 kT103ZeroedRegisters[] = {0x02900, 0x02904, 0x02908, 0x02910, 0x02918};
constexpr UINT32 kVmolr(UINT32 queue) { return 0x05AD0 + 4 * queue; }
constexpr UINT32 kTarc(UINT32 queue) { return GORV_TARC0 + 0x100 * queue; }
constexpr UINT32 kTarcEnable = 1u << 10;
constexpr UINT32 kTarcT111Bits = 0x3;
constexpr UINT32 kTarcT111Value = 0x1;
constexpr UINT32 kUnitEnable = 1u << 1;
constexpr UINT32 kHeadWriteBackEnable = 1u << 0;
constexpr UINT32 kRctlSizeExtension = 1u << 25;
constexpr UINT32 kRctlSizeBits = 0x3u << 16;
constexpr UINT32 kRctlDescriptorBits = 0x3u << 10;
constexpr UINT32 kRctlUnitBits = 0x801E;
constexpr UINT32 kRctlPromiscuousBits = 1u << 3 | 1u << 4 | 1u << 15;
constexpr UINT32 kSrrctlCleared = 0x3Fu << 8 | 0x3u << 25;
constexpr UINT32 kSrrctlTypeShift = 25;
constexpr UINT32 kSrrctlDropEnable = 1u << 31;
constexpr UINT32 kAdjustedRegister = 0x02814;
constexpr UINT32 kAdjustedBit = 1u << 12;

// Statistics counters the ring counts read.
constexpr UINT32 kCrcErrors = 0x04000;
constexpr UINT32 kAlignmentErrors = 0x04004;
constexpr UINT32 kPacketsReceived = 0x040D0;
constexpr UINT32 kPacketsTransmitted = 0x040D4;

// The receive addresses from entry 16 on.
constexpr UINT32 kHighRarBase = 0x05460;
constexpr UINT32 kRarStride = 8;

// The parent's registers the VF enable programs.
constexpr UINT32 kMultipleQueuesKept = 0x7;
constexpr UINT32 kMultipleQueuesPools = 0x3;
constexpr UINT32 kFirstPoolBit = 18;
constexpr UINT32 kGcrVfEnable = 0x1;
constexpr UINT32 kCtrlExtVfEnable = 1u << 14;

// CM tag and the EtherType filters.
constexpr UINT32 kCmTagControl = 0x035A4;
constexpr UINT32 kCmTagEtherType = 0x0B200;
constexpr UINT32 kCmTagModes = 0x3;
constexpr UINT32 kCmTagControlBit31 = 1u << 31;
constexpr UINT32 kCmTagEtherTypeWord = 0x88860000;
constexpr UINT32 kCtrlExtCmTag = 1u << 29;
constexpr UINT32 kEtherTypeFilter = 0x05CB0;
constexpr UINT32 kCmTagEtherTypeEnabled = 0x88860001;

// RSS: the redirection table, the key, and MRQC and RXCSUM bits.
constexpr UINT32 kRedirectionTable = 0x05C00;
constexpr UINT32 kRssKey = 0x05C80;
constexpr UINT32 kMrqcRss = 0x330002;
constexpr UINT32 kRxCsumPacketChecksum = 1u << 13;

// 5-tuple filters.
constexpr UINT32 kTupleControl = 0x059E0;
constexpr UINT32 kTuplePort = 0x05A80;
constexpr UINT32 kTupleFlags = 0x05AA0;
constexpr UINT32 kTupleMaskBit = 1u << 28;
constexpr UINT32 kTupleQueueEnable = 1u << 8;
constexpr unsigned kTupleQueueShift = 16;
constexpr UINT32 kTuplePortKept = 0x0FFC0000;
constexpr UINT32 kTuplePortMaskBit = 1u << 17;
constexpr unsigned kTuplePriorityShift = 29;
constexpr UINT32 kTupleFlagBits = 0x81FFF;
constexpr UINT32 kTuplePortDisabledKept = 0x0FFE0000;
constexpr UINT32 kTupleFlagsDisabledKept = 0xFFF80000;

// IPsec: the receive and transmit SA tables and their bits.
constexpr UINT32 kIpSecRxIndex = 0x0B400;
constexpr UINT32 kIpSecRxSalt = 0x0B404;
constexpr UINT32 kIpSecRxControl = 0x0B408;
constexpr UINT32 kIpSecRxSpi = 0x0B40C;
constexpr UINT32 kIpSecRxKey = 0x0B410;
constexpr UINT32 kIpSecRxAddress = 0x0B420;
constexpr UINT32 kIpSecEnable = 0x0B430;
constexpr UINT32 kIpSecTxIndex = 0x0B450;
constexpr UINT32 kIpSecTxSalt = 0x0B454;
constexpr UINT32 kIpSecTxKey = 0x0B460;
constexpr UINT32 kIpSecTxOn = 1u << 0;
constexpr UINT32 kIpSecRxOn = 1u << 1;
constexpr UINT32 kIpSecDeleteAll = 1u << 2;
constexpr UINT32 kRxReadCommand = 1u << 31;
constexpr UINT32 kRxBusy = 1u << 31;
constexpr UINT32 kRxValid = 1u << 30;
constexpr UINT32 kRxIpv6 = 1u << 4;
constexpr UINT32 kRxProtocol = 1u << 2;
constexpr UINT32 kRxEsp = 1u << 3;
constexpr unsigned kUsedShift = 8;
constexpr UINT32 kUsedField = 0x1FF;
constexpr UINT32 kIndexField = 0xFF;

// Wiresafe: transmit and receive SC and SA registers and their bits.
constexpr UINT32 kWsTxControl = 0x0B004;
constexpr UINT32 kWsTxSciLow = 0x0B008;
constexpr UINT32 kWsTxSciHigh = 0x0B00C;
constexpr UINT32 kWsTxSa = 0x0B010;
constexpr UINT32 kWsTxPn0 = 0x0B018;
constexpr UINT32 kWsTxPn1 = 0x0B01C;
constexpr UINT32 kWsTxKey = 0x0B020;
constexpr UINT32 kWsRxControl = 0x0B304;
constexpr UINT32 kWsRxSa = 0x0B310;
constexpr UINT32 kWsRxSaPn = 0x0B314;
constexpr UINT32 kWsRxSaActivation = 0x0B330;
constexpr UINT32 kWsRxKey = 0x0B350;
constexpr UINT32 kWsRxSciLow = 0x0B3D0;
constexpr UINT32 kWsRxSciHigh = 0x0B3E0;
constexpr UINT32 kWsTxModes = 0x3;
constexpr UINT32 kWsRxModes = 0xC;
constexpr unsigned kWsRxModeShift = 2;
constexpr UINT32 kWsIncludeSci = 1u << 5;
constexpr UINT32 kWsJsh6TxBit = 1u << 7;
constexpr UINT32 kWsThresholdField = 0xFFFFFF00;
constexpr UINT32 kWsTxSaValid = 1u << 3;
constexpr UINT32 kWsTxSaSelect1 = 1u << 4;
constexpr UINT32 kWsRxControlOn = 0x30;
constexpr UINT32 kWsPostHeader = 1u << 6;
constexpr UINT32 kWsReplayProtect = 1u << 7;
constexpr UINT32 kWsRxSaSelect = 0x4;
constexpr UINT32 kWsRxSaActivate = 0x1000000;
constexpr UINT32 kCtrlExtFpgaBit = 1u << 12;

// Timesync: the system time, its adjustment, the stamps and the target
// time, and their bits.
constexpr UINT32 kPinConfiguration = 0x0003C;
constexpr UINT32 kRxTimesyncConfiguration = 0x05F50;
constexpr UINT32 kSystemTimeLow = 0x0B600;
constexpr UINT32 kSystemTimeHigh = 0x0B604;
constexpr UINT32 kIncrement = 0x0B608;
constexpr UINT32 kAdjustLow = 0x0B60C;
constexpr UINT32 kAdjustHigh = 0x0B610;
constexpr UINT32 kTxControl = 0x0B614;
constexpr UINT32 kTxStampLow = 0x0B618;
constexpr UINT32 kTxStampHigh = 0x0B61C;
constexpr UINT32 kRxControl = 0x0B620;
constexpr UINT32 kRxStampLow = 0x0B624;
constexpr UINT32 kRxStampHigh = 0x0B628;
constexpr UINT32 kRxAttributesHigh = 0x0B630;
constexpr UINT32 kRxMessageTypes = 0x0B634;
constexpr UINT32 kAuxiliaryControl = 0x0B640;
constexpr UINT32 kTargetLow = 0x0B644;
constexpr UINT32 kTargetHigh = 0x0B648;
constexpr UINT32 kSystemTimeResidue = 0x0B6F8;
constexpr UINT32 kStampLatched = 1u << 0;
constexpr UINT32 kStampEnabled = 1u << 4;
constexpr UINT32 kAuxArmTarget0 = 1u << 0;
constexpr UINT32 kAuxHoldTime = 1u << 31;
constexpr UINT32 kCtrlPinLevel = 1u << 18;
constexpr UINT32 kPinClockOutput = 0x100;
constexpr UINT32 kAdjustNegative = 1u << 31;
constexpr UINT32 kSingleStepField = 0x3FFFFFFF;
constexpr UINT32 kIncrementPeriod1 = 0x01000000;
constexpr UINT32 kIncrementField = 0x00FFFFFF;
constexpr UINT32 kSignMagnitudeField = 0x7FFFFFFF;
constexpr UINT32 kRxTimesyncMaster = 0x100;

// EEE, wake-up filters and ULT data; the PHY's EEE status (MMD 7,
// register 60).
constexpr UINT32 kWakeUpFilterControl = 0x05808;
constexpr UINT32 kWakeUpStatus = 0x05810;
constexpr UINT32 kUltLow = 0x05B7C;
constexpr UINT32 kUltHigh = 0x05B80;
constexpr UINT16 kEeeStatusLpi = 0x6;  // bits 1 and 2

// The thermal sensor's status bits (THSTAT).
constexpr UINT32 kPowerDown = 1u << 0;
constexpr UINT32 kThrottle = 1u << 1;
constexpr UINT32 kCautions = 0x20202000;  // bits 13, 21, 29
constexpr UINT32 kThresholdArmed = 1u << 24;

// LEDs: LEDCTL's field width, the LED multiplexer and the PHY's LED page.
constexpr UINT32 kLedMultiplexer = 0x08130;
constexpr UINT32 kLedFieldBits = 8;
constexpr UINT32 kPhyLedPage = 3;
constexpr UINT32 kPhyLedRegisters[] = {16, 18};

// A VF's counters, its parent's enables and configuration window.
constexpr UINT32 kGoodPacketsReceived = 0x0F10;
constexpr UINT32 kGoodPacketsTransmitted = 0x0F14;
constexpr UINT32 kGoodOctetsReceived = 0x0F18;
constexpr UINT32 kGoodOctetsTransmitted = 0x0F34;
constexpr UINT32 kMulticastPacketsReceived = 0x0F3C;
constexpr UINT32 kVfReceiveEnable = 0x0C8C;
constexpr UINT32 kVfTransmitEnable = 0x0C90;
constexpr UINT32 kTransmitEnable = 1u << 1;
constexpr UINT32 kReceiveEnables = 0x801A;
constexpr UINT32 kVfConfigAddress = 0x5B88;
constexpr UINT32 kVfConfigData = 0x5B8C;
constexpr UINT32 kVfConfigAccess = 0x80000000;
constexpr UINT32 kVfConfigIndexShift = 16;

// The firmware's patch: SWSM's patch bit, the HICR command that runs it
// and FWSM's busy bit.
constexpr UINT32 kFirmwareControlPatch = 1u << 2;
constexpr UINT32 kFirmwareCommandRunPatch = 0xC0;
constexpr UINT32 kFirmwareStatusBusy = 1u << 0;

// The single-port parts' firmware update.
constexpr UINT32 kEecdDumpDone = 1u << 26;
constexpr UINT32 kArbDebug = 0x12044;
constexpr UINT32 kArbDebugBit19 = 1u << 19;
constexpr UINT32 kFirmwareUpdate = 0x12108;
constexpr UINT32 kUpdateDone = 1u << 29;
constexpr UINT32 kUpdateRefused = 1u << 30;
constexpr UINT32 kUpdateStart = 1u << 31;

// The packet buffers and their access windows, and the descriptor
// caches' pages.
constexpr UINT32 kSwitchPacketBufferSize = 0x03004;
constexpr UINT32 kFifoControl = 0x03100;
constexpr UINT32 kFifoData = 0x03110;
constexpr UINT32 kFifoPage = 0x03400;
constexpr UINT32 kFifoWindow = 0x10000;
constexpr UINT32 kRxCachePage = 0x025FC;
constexpr UINT32 kTxCachePage = 0x035FC;
constexpr UINT32 kRxCacheWindow = 0x06000;
constexpr UINT32 kTxCacheWindow = 0x07000;
constexpr UINT32 kLoadLine = 0x40000000;
constexpr UINT32 kStoreLine = 0x80000000;
constexpr UINT32 kBlockAddressMask = 0x3FFFF;  // bits 17:0 of the control
constexpr UINT32 kSelectShift = 19;
constexpr UINT32 kWindowPageShift = 12;
constexpr UINT32 kWindowPageMask = 0xFFF;
constexpr UINT32 kCachePageBits = 0x3;

// The flash: its registers, EECD, FLA, FLOP and BARCTRL, and the pins
// of T101's lines.
constexpr UINT32 kT126Lines = 0x1201C;  // the t126's FLA for bit-banging
constexpr UINT32 kBarCtrl = 0x05BFC;
constexpr UINT32 kFlashIdRegister = 0x12068;
constexpr UINT32 kFlswCtl = 0x12048;
constexpr UINT32 kFlswData = 0x1204C;
constexpr UINT32 kFlswCnt = 0x12050;
constexpr UINT32 kEecdWriteField = 0x30;
constexpr UINT32 kEecdWritesOn = 0x20;
constexpr UINT32 kEecdWritesOff = 0x10;
constexpr UINT32 kEecdSizeShift = 11;
constexpr UINT32 kEecdSizeMask = 0xF;
constexpr UINT32 kEecdCommit = 1u << 19;
constexpr UINT32 kEecdTrialClear = 1u << 20;
constexpr UINT32 kEecdSoftwareFlash = 1u << 25;  // clear: shared and protected
constexpr UINT32 kFlaRequest = 1u << 4;
constexpr UINT32 kFlaGrant = 1u << 5;
constexpr UINT32 kFlaSizeShift = 17;
constexpr UINT32 kFlaSizeMask = 0x7;
constexpr UINT32 kFlopSectorShift = 8;
constexpr UINT32 kFlop4KSectors = 1u << 16;
constexpr UINT32 kFlopBurst = 1u << 18;
constexpr UINT32 kBarCtrlSizeShift = 8;
constexpr UINT32 kBarCtrlSizeMask = 0x7;
constexpr UINT32 kBarCtrlFull = 1u << 13;
constexpr UINT32 kBarCtrlFlashBits = 0x2700;
constexpr UINT32 kCtrlSdp3Direction = 1u << 23;
constexpr UINT32 kCtrlSdp2Direction = 1u << 22;
constexpr UINT32 kCtrlExtPinDirections = 3u << 10;
constexpr UINT32 kCtrlExtFlashPins = 1u << 4;
constexpr UINT32 kFlaEraseStart = 1u << 31;
constexpr UINT32 kFlaBusy = 1u << 30;

// Other EECD and FLA bits.
constexpr UINT32 kEecdSizeCheck = 1u << 13;
constexpr UINT32 kEecdWidthField = 3u << 15;
constexpr UINT32 kEecdWidth8 = 1u << 15;
constexpr UINT32 kEecdWidth16 = 2u << 15;
constexpr UINT32 kEecdBitBangReset = 1u << 18;
constexpr UINT32 kEecdBank1 = 1u << 25;
constexpr UINT32 kFlaProtected = 1u << 6;
constexpr UINT32 kEecdEmulatedWriteBit = 1u << 20;

// The chipset flash block's software-sequencing registers.
constexpr UINT32 kSsfsts = 0x90;  // byte; SSFCTL in the three bytes above it
constexpr UINT32 kPreop = 0x94;
constexpr UINT32 kOptype = 0x96;
constexpr UINT32 kOpmenuLow = 0x98;
constexpr UINT32 kOpmenuHigh = 0x9C;
constexpr UINT8 kSsfstsInProgress = 1u << 0;
constexpr UINT8 kSsfstsDone = 1u << 2;
constexpr UINT8 kSsfstsError = 1u << 3;
constexpr UINT32 kSsfctlGo = 1u << 1;
constexpr UINT16 kHsfstsDescriptorValid = 1u << 14;

// Link: PHY status, the T146's K1 register, Gearlok, STATUS, CTRL_EXT's
// link mode and the bits the modes touch, the connection switch.
constexpr UINT32 kPhyStatusRegister = 1;
constexpr UINT16 kPhyStatusLinkUp = 1u << 2;
constexpr UINT32 kT146K1Register = 0x6053;  // page 770, register 19
constexpr UINT16 kT146K1Value = 0x0100;
constexpr UINT32 kGearlokRegister = 16;
constexpr UINT16 kGearlokBit = 1u << 7;
constexpr UINT32 kStatus2500Mask = 0x3u << 12;
constexpr UINT32 kStatus2500 = 0x1u << 12;
constexpr UINT32 kCtrlExtBit6 = 1u << 6;
constexpr UINT32 kCtrlExtBit10 = 1u << 10;
constexpr UINT32 kConnSwBit2 = 1u << 2;
constexpr UINT32 kPcsBit16 = 1u << 16;
constexpr UINT32 kPcsBit18 = 1u << 18;
constexpr UINT32 kCtrlIlos = 1u << 7;
constexpr UINT32 kCtrlKxBits = 0xA40;
constexpr UINT32 kIcrLinkChange = 1u << 2;
constexpr UINT32 kConnectionSwitch = 0x00034;

// Loopback: RCTL's loopback field, CTRL, CTRL_EXT, the SerDes control,
// PCS and TXCW bits.
constexpr UINT32 kLoopbackField = 0x3u << 6;   // RCTL bits 7:6
constexpr UINT32 kRctlMacLoopback = 0x1u << 6;
constexpr UINT32 kSerdesLoopback = 0x410;
constexpr UINT32 kSerdesNoLoopback = 0x400;
constexpr UINT32 kPcsLinkUp = 1u << 4;
constexpr UINT32 kPcsForce = 0x3D;
constexpr UINT32 kPhyLoopbackBit = 1u << 14;
constexpr UINT16 kLineLoopbackBit = 1u << 14;
constexpr UINT32 kCtrlBits27_28 = 0x3u << 27;

// Queue n's register block: the low base + 0x100 x n up to queue 3, the
// high base + 0x40 x n after.
constexpr UINT32 QueueBlock(UINT32 low, UINT32 high, UINT32 queue) {
  return queue <= 3 ? low + 0x100 * queue : high + 0x40 * queue;
}
constexpr UINT32 TxBlock(UINT32 queue) { return QueueBlock(0x03800, 0x0E000, queue); }
constexpr UINT32 RxBlock(UINT32 queue) { return QueueBlock(0x02800, 0x0C000, queue); }
constexpr UINT32 kBaseLow = 0x00;
constexpr UINT32 kBaseHigh = 0x04;
constexpr UINT32 kLength = 0x08;
constexpr UINT32 kSplitControl = 0x0C;
constexpr UINT32 kHead = 0x10;
constexpr UINT32 kTail = 0x18;
constexpr UINT32 kQueueControl = 0x28;
constexpr UINT32 kWriteBackLow = 0x38;
constexpr UINT32 kWriteBackHigh = 0x3C;
constexpr UINT32 kQueueEnable = 1u << 25;

// The PHY's queue register (page 776, register 19) of types 50 and 51.
constexpr UINT32 kQueuePhyPage = 776;
constexpr UINT32 kQueuePhyRegister = 19;

// PCI configuration space.
// The configuration window: address and data dwords, and the enable bit.
constexpr UINT32 kCsrAddressDword = 38;
constexpr UINT32 kCsrDataDword = 39;
constexpr UINT32 kCsrEnable = 0x80000000;
// The SR-IOV capability of a T122 port, by configuration dword: the
// number of VFs (bits 3:0), its control's VF enable and the steps before it
// (VF memory space enable, ARI capable hierarchy), the total VFs (bits 31:16
// of dword 91); the BARs' address bits.
constexpr UINT32 kFlashBarDword = 5;
constexpr UINT32 kSriovHeaderDword = 0x160 / 4;
constexpr UINT32 kSriovControlDword = 90;
constexpr UINT32 kNumVfsDword = 92;
constexpr UINT32 kOffsetAndStrideDword = 93;
constexpr UINT32 kPageSizeDword = 96;
constexpr UINT32 kVfBar0Dword = 97;
constexpr UINT32 kVfBar3Dword = 100;
constexpr UINT32 kNumVfsMask = 0xF;
constexpr UINT32 kVfEnable = 0x1;
constexpr UINT32 kVfMemoryEnable = 0x8;
constexpr UINT32 kVfEnableSteps = 0x18;
constexpr UINT32 kTotalVfsDword = 91;       // byte offset 0x16C, bits 31:16
constexpr UINT32 kBarAddressMask = ~UINT32{7};
constexpr UINT32 kMemoryBarAddressMask = ~UINT32{0xF};
// Power-management control and status, in its capability: the power
// state's bits.
constexpr UINT32 kPmcsrOffset = 4;
constexpr UINT32 kPowerStateMask = 0x3;

}  // namespace tavi_regs
