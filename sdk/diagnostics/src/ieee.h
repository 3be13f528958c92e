// The IEEE PHY conformance and serial-link test modes: a run holds the PHY in
// a test state until the caller's stop flag is 1. The runs and the copper
// recipes are generic; a family adds its own set-ups, stops and serial-link
// lanes through a row of hooks (below). Also the logarithms a signal quality
// needs (no mathematics library).
#pragma once

#include <span>

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// What a test mode run sets up: filled by the set-up of the test type from a
// record the caller zeroed. Switches of PhyControl1-4: 1 set, 2 clear, 0
// leave.
struct IEEE_TEST_PARAMETERS {
  UINT32 SpeedDuplex;  // the HWX_SPEED_DUPLEX bit of the forced link
  UINT32 PacketSize;   // of the generated frame
  UINT32 Reserved0;
  UINT32 PacketType;      // DIAX_PACKET_TYPE of the generated frame
  UINT32 PayloadPattern;  // payload pattern of the generated frame
  UINT32 DataLength;      // of the caller's data, for pattern 3
  void* Data;
  UINT32 PhyControl1;
  UINT32 PhyControl2;
  UINT32 PhyControl3;
  UINT32 PhyControl4;
  UINT32 Reserved1[2];
  UINT32 AutoNegControl;  // 1 off, 2 on and restarted
  UINT32 CrossoverMode;   // MDI/MDI-X of the 1G PHYs: 1, 2 or 3
  UINT32 TrafficMode;     // 1 none, 2 transmitter on, 3 frames sent, 4 receiver on
  UINT32 LinkMode;        // forced for the serial-link types
  UINT32 TestType;
  UINT32 UserPattern[6];  // of the serial-link types
  UINT8 UserPatternWords;
  UINT8 PhyAddress;  // I2C address of an outside retimer
};
static_assert(sizeof(IEEE_TEST_PARAMETERS) == 104);

// The traffic modes of a run.
constexpr UINT32 IEEE_TRAFFIC_NONE = 1;
constexpr UINT32 IEEE_TRAFFIC_TRANSMITTER_ON = 2;
constexpr UINT32 IEEE_TRAFFIC_FRAMES = 3;
constexpr UINT32 IEEE_TRAFFIC_RECEIVER_ON = 4;

// A run: the test type set up (type 0 stops), its traffic, then a wait for
// *stopFlag to be 1 and the stop, whose status is the answer. IeeeRunTest
// clears the node's statistics first and waits also after a failed set-up;
// IeeeHssRunTest places value1 and value2 in the first two user pattern words
// and stops at once when the set-up fails.
HWX_STATUS IeeeRunTest(DIAX_ADAPTER_NODE* node, UINT32 testType, DIAX_STOP_FLAG* stopFlag);
HWX_STATUS IeeeHssRunTest(DIAX_ADAPTER_NODE* node, UINT32 testType, UINT32 value1, UINT32 value2,
                          DIAX_STOP_FLAG* stopFlag);
// Puts the PHY into the test state of the type by the adapter's family and
// PHY; type 0 stops and answers the status of reading the adapter location.
HWX_STATUS IeeeSetupTest(DIAX_ADAPTER_NODE* node, UINT32 testType,
                         IEEE_TEST_PARAMETERS* parameters);
// The record's traffic until *stopFlag is 1.
HWX_STATUS IeeeTransmitReceive(DIAX_ADAPTER_NODE* node, IEEE_TEST_PARAMETERS* parameters,
                               DIAX_STOP_FLAG* stopFlag);
// Takes the PHY out of any test state.
HWX_STATUS IeeeStopTest(DIAX_ADAPTER_NODE* node);

// The set-ups of the copper test types 1-19. The generic one fills the record
// from the test type and forces the link; the 1G and 10/100 ones (the record's
// TestType given) add their PHY's switches and special modes.
HWX_STATUS _IeeeGenericSetupTest(DIAX_ADAPTER_NODE* node, IEEE_TEST_PARAMETERS* parameters);
HWX_STATUS _IeeeTaviSetupTest(DIAX_ADAPTER_NODE* node, IEEE_TEST_PARAMETERS* parameters);
HWX_STATUS _IeeePeloSetupTest(DIAX_ADAPTER_NODE* node, IEEE_TEST_PARAMETERS* parameters);
// The 1G PHYs' special modes by vendor; *done is TRUE when they handled the
// type whole.
HWX_STATUS _IeeeTaviSetSpecialTestModes(DIAX_ADAPTER_NODE* node, IEEE_TEST_PARAMETERS* parameters,
                                        BOOLEAN* done);
HWX_STATUS _IeeeTaviSetSpecialTestModesForVarek(DIAX_ADAPTER_NODE* node,
                                                IEEE_TEST_PARAMETERS* parameters, BOOLEAN* done);
HWX_STATUS _IeeeTaviSetSpecialTestModesForMarvel(DIAX_ADAPTER_NODE* node,
                                                 IEEE_TEST_PARAMETERS* parameters, BOOLEAN* done);
HWX_STATUS _IeeeTaviSetSpecialTestModesForLsi(DIAX_ADAPTER_NODE* node,
                                              IEEE_TEST_PARAMETERS* parameters, BOOLEAN* done);
HWX_STATUS _IeeeTaviSetSpecialTestModesForAtheros(DIAX_ADAPTER_NODE* node,
                                                  IEEE_TEST_PARAMETERS* parameters, BOOLEAN* done);
HWX_STATUS _IeeePeloSetSpecialTestModesForAtheros(DIAX_ADAPTER_NODE* node,
                                                  IEEE_TEST_PARAMETERS* parameters, BOOLEAN* done);
// The 1000BASE-T test modes of types 15-19 in PHY register 9.
HWX_STATUS _IeeeSetGigabitTestModes(DIAX_ADAPTER_NODE* node, IEEE_TEST_PARAMETERS* parameters);
// The stops of the 1G and 10/100 families.
HWX_STATUS _IeeeTaviDisableTestBits(DIAX_ADAPTER_NODE* node);
HWX_STATUS _IeeePeloDisableTestBits(DIAX_ADAPTER_NODE* node);

// The node's serial-link lanes, by its family's row: four flags out (lane k
// enabled), or a request of one byte per lane (byte k non-zero: enable lane
// k). Both answer HWX_STATUS_NOT_IMPLEMENTED for a family without lanes.
HWX_STATUS IeeeHssGetLanes(DIAX_ADAPTER_NODE* node, UINT8* lanes);
HWX_STATUS IeeeHssSetLanes(DIAX_ADAPTER_NODE* node, UINT32 request);

// ---------------------------------------------------------------------------
// The families' part. A family with test modes of its own offers a row, and
// the row is listed in ieee.cpp's _IeeeFamilies. A set-up first offers the
// adapter to every row's port set-up, which may claim it by what sits in
// front of the MAC; a stop first runs every row's port stop, which may claim
// it likewise. Otherwise the row of the adapter location's device family sets up and
// stops; without one both answer HWX_STATUS_NOT_IMPLEMENTED.
struct IEEE_FAMILY {
  HWX_DEVICE_FAMILY Family;
  // The set-up of a test type (the record's TestType already set) and the
  // stop.
  HWX_STATUS (*SetupTest)(DIAX_ADAPTER_NODE* node, UINT32 testType,
                          IEEE_TEST_PARAMETERS* parameters);
  HWX_STATUS (*StopTest)(DIAX_ADAPTER_NODE* node);
  // NULL, or a port's set-up and stop: *claimed TRUE when it took the port,
  // and its answer is then the run's.
  HWX_STATUS (*PortSetupTest)(DIAX_ADAPTER_NODE* node, UINT32 testType,
                              IEEE_TEST_PARAMETERS* parameters, BOOLEAN* claimed);
  HWX_STATUS (*PortStopTest)(DIAX_ADAPTER_NODE* node, const HWX_DEVICE_LOCATION* location,
                             BOOLEAN* claimed);
  // NULL, or the serial link's lanes (the node checked).
  HWX_STATUS (*GetLanes)(DIAX_ADAPTER_NODE* node, UINT8* lanes);
  HWX_STATUS (*SetLanes)(DIAX_ADAPTER_NODE* node, UINT32 request);
  // NULL, or the firmware's management of the PHYs' links, for a family
  // whose firmware has it: flag 0 takes it away on every port, any other flag
  // gives it back; an adapter of another family is left alone with
  // HWX_STATUS_NOT_IMPLEMENTED.
  HWX_STATUS (*SetPhyManage)(HWX_ADAPTER_HANDLE handle, UINT32 flag);
};

// The rows, in the order their port set-ups and stops run.
std::span<const IEEE_FAMILY* const> _IeeeFamilies();

// The families' rows: the 1G and 10/100 families' in ieee.cpp, the 10G
// family's in merx/, the 40G family's in dalv/.
extern const IEEE_FAMILY _IeeeTaviFamily;
extern const IEEE_FAMILY _IeeePeloFamily;
extern const IEEE_FAMILY _IeeeMerxFamily;
extern const IEEE_FAMILY _IeeeDalvFamily;

// The 40G family's firmware link management of the PHYs: flag 0 takes it
// away from the firmware on every port, any other flag gives it back. The
// answer is the firmware's; an adapter of another family is left alone with
// HWX_STATUS_NOT_IMPLEMENTED.
HWX_STATUS _IeeeDalvSetPhyManage(HWX_ADAPTER_HANDLE handle, UINT32 flag);

// The natural logarithm; -1e308 for x <= 0.
double _IeeeLog(double x);
// The natural logarithm by numerical integration of 1/t from 1 to x, exact
// enough for x near 1; -1e37 for x <= 0.
double _IeeeLogNumerical(double x);
// The decimal logarithm; -1e308 for x <= 0.
double _IeeeLog10(double x);
