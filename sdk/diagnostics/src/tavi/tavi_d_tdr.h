// The averaged copper TDR of the family's own copper PHYs (slot 42 on the
// phq_2 and phq_3): each of the four pairs is pulsed, its echo comes back
// through the receive path as signed 8-bit samples, each pulse is compared
// with the reference curves of a short and an open, eight good pulses are
// averaged per pair and the pairs combined into the nearest, most severe
// fault. Around it: the thresholds, each pulse's last result, a switch that
// appends the raw captures to a file, and a dump of the PHY's registers.
#pragma once

#include "diax/diaxtypes.h"

// The comparison levels: word 0 the near-end level, words 4 and 5 the
// short and open thresholds in percent of their reference curves; words
// 1-3 are kept for impedance mismatches.
struct DIAX_TDR_THRESHOLDS {
  UINT32 Words[6];
};
static_assert(sizeof(DIAX_TDR_THRESHOLDS) == 6 * sizeof(UINT32));

// Status of a pulse or a pair.
constexpr UINT32 DIAX_TDR_UNDETERMINED = 0;
constexpr UINT32 DIAX_TDR_GOOD = 1;
constexpr UINT32 DIAX_TDR_MISMATCH = 2;
constexpr UINT32 DIAX_TDR_OPEN = 3;
constexpr UINT32 DIAX_TDR_SHORT = 4;

// One pulse's result, or a pair's averaged one.
struct DIAX_TDR_CHANNEL_RESULT {
  UINT32 Distance;  // metres to the fault, 0 for a good pulse
  UINT32 Status;    // DIAX_TDR_*
  UINT32 SampleIndex;
  INT32 Amplitude;  // the deciding value less the DC level
  INT32 ThresholdToPass;
  INT32 MaxSampleValue;  // less the DC level
  INT32 MinSampleValue;  // less the DC level
};

constexpr UINT32 DIAX_TDR_PAIRS = 4;
constexpr UINT32 DIAX_TDR_PULSES_PER_PAIR = 8;
constexpr UINT32 DIAX_TDR_HISTORY = DIAX_TDR_PAIRS * DIAX_TDR_PULSES_PER_PAIR;

// Process-wide state: the thresholds and whether a caller set them, the
// history of the last runs (entry 8 x pair + pulse), and the capture switch.
extern DIAX_TDR_THRESHOLDS Global_SerratTdrThresholds;
extern BOOLEAN Global_UseSerratThresholdSetupScreen;
extern UINT32 Global_ChannelStatus[DIAX_TDR_HISTORY];
extern UINT32 Global_ChannelDistance[DIAX_TDR_HISTORY];
extern UINT32 Global_ChannelSampleIndex[DIAX_TDR_HISTORY];
extern UINT32 Global_ChannelMaxSampleValue[DIAX_TDR_HISTORY];
extern UINT32 Global_ChannelMinSampleValue[DIAX_TDR_HISTORY];
extern UINT32 Global_ChannelThresholdToPass[DIAX_TDR_HISTORY];
extern BOOLEAN Global_GcdLog;

// Slot 42 on the phq_2 and phq_3: every pair measured (a failed pair once
// more), the worst pair into the record (a local one when result is NULL).
HWX_STATUS _DiaxTaviCumbroGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                                          DIAX_CABLE_RESULT* result);
// One pair's eight good pulses averaged into results[pair].
HWX_STATUS _DiaxTaviCumbroTdr(DIAX_ADAPTER_NODE* node, DIAX_TDR_CHANNEL_RESULT results[4],
                              UINT32 pair);
HWX_STATUS _DiaxTaviCumbroTdrConfigPhy(DIAX_ADAPTER_NODE* node);
// *length: the buffer's capacity on entry, the captured bytes on return.
HWX_STATUS _DiaxTaviCumbroTdrPulseAndExtractData(DIAX_ADAPTER_NODE* node, UINT32 pair,
                                                 UINT32* length, UINT8* buffer);
// Appends received frames to buffer while they fit in *length; with
// splitHeader, frames up to one of exactly 64 bytes (dropped) are gathered
// against *headerLength first and then overwritten.
HWX_STATUS _DiaxTaviReceiveCableData(DIAX_ADAPTER_NODE* node, UINT32* length, UINT8* buffer,
                                     UINT32* headerLength, BOOLEAN splitHeader);
HWX_STATUS _DiaxTaviPollForLink(DIAX_ADAPTER_NODE* node, BOOLEAN waitForUp);
HWX_STATUS _DiaxTaviCumbroTdrPostProcessing(DIAX_TDR_CHANNEL_RESULT* pulse, UINT32 length,
                                            INT8* capture);
void _DiaxTaviCumbroTdrGetAverageResults(DIAX_TDR_CHANNEL_RESULT pulses[8],
                                         DIAX_TDR_CHANNEL_RESULT* pair);
void _DiaxTaviCumbroTdrStoreAllIndividualChannelResults(UINT32 pair,
                                                        DIAX_TDR_CHANNEL_RESULT pulses[8]);
void _DiaxTaviCumbroTdrGetAllIndividualChannelResults(UINT32* count, UINT32 status[32],
                                                      UINT32 distance[32], UINT32 sampleIndex[32],
                                                      UINT32 maxSampleValue[32],
                                                      UINT32 minSampleValue[32],
                                                      UINT32 thresholdToPass[32]);
// NULL loads the defaults; either way the thresholds count as set.
void _DiaxTaviCumbroTdrSetIndividualThresholds(const DIAX_TDR_THRESHOLDS* thresholds);
void _DiaxTaviCumbroTdrGetIndividualThresholds(DIAX_TDR_THRESHOLDS* thresholds);
void _DiaxSerratCableDiagnosticsLogFileEnable();
void _DiaxSerratCableDiagnosticsLogFileDisable();
BOOLEAN _DiaxSerratCableDiagnosticsLogFileStatus();
// Appends the PHY's registers to "RegDump.txt": 0 when it cannot be opened,
// else the result of closing it.
HWX_STATUS _DiaxTaviCumbroPrintOutRegisters(DIAX_ADAPTER_NODE* node);
// The quality of a cable with n mismatched pairs (1-4 give 6 down to 3);
// 0xC86B6010 for any other n, the quality unwritten.
HWX_STATUS _DiaxT105xWhatIsTheImpedenceMismatchQuality(UINT32 mismatched, UINT32* quality);
