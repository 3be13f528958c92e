// The 10G family's flow control and link: pause advertisement, negotiation and
// the MAC's pause set-up, the MAC link check, and the multispeed-fibre set-up
// with the module's rate select.
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_sff_regs.h"
#include "module3/merx_type.h"

// ---------------------------------------------------------------------------
// Flow control and link.

// Sets up the MAC's pause-frame handling from fc after settling the mode
// (fc_autoneg slot): -13 for a zero pause time or, with transmit pause, a
// class whose low water mark is 0 or not below its non-zero high one; -4
// for an unknown mode.
MERX_STATUS merx_fc_enable_generic(merx_hw* hw);
// Writes the pause advertisement of fc.requested_mode (default becomes
// full) for the port's media: -13 for receive pause in strict IEEE mode,
// -4 for an unknown mode, else a link-control access failure or 0.
MERX_STATUS merx_setup_fc_generic(merx_hw* hw);
// Settles fc.current_mode: negotiated from both ends' advertisements when
// possible, else the requested mode; fc.fc_was_autonegged tells which.
void merx_fc_autoneg(merx_hw* hw);
// The rule every pause result follows: with flow-control negotiation
// enabled and the link up, negotiate (reports under function's name); its
// success sets fc.fc_was_autonegged, anything else leaves the requested
// mode.
void merx_fc_autoneg_when_up(merx_hw* hw, const CHAR* function,
                             MERX_STATUS (*negotiate)(merx_hw* hw, merx_link_speed speed));
// The pause settings' checks: -13 (water marks reported under function's
// name) for a zero pause time or, with transmit pause, a class whose low
// water mark is 0 or not below its non-zero high one.
MERX_STATUS merx_fc_check_settings(merx_hw* hw, const CHAR* function);
// The pause timers and their refresh threshold from fc.pause_time.
void merx_fc_write_pause_timers(merx_hw* hw);
// Polls of 100 ms that backplane auto-negotiation is given to complete.
constexpr UINT32 MERX_AUTO_NEG_TIME = 45;
// Polls LINKS until backplane auto-negotiation completes: false when it
// does not within MERX_AUTO_NEG_TIME polls.
bool merx_wait_backplane_autoneg(merx_hw* hw);
// Negotiation from the media's registers: 0, or -27 when auto-negotiation
// did not complete or an advertisement is empty.
MERX_STATUS merx_fc_autoneg_fiber(merx_hw* hw);
MERX_STATUS merx_fc_autoneg_backplane(merx_hw* hw);
MERX_STATUS merx_fc_autoneg_copper(merx_hw* hw);
// Resolves fc.current_mode from the local and partner advertisements and
// the pause bits of each: 0, or -27 when either advertisement is 0.
MERX_STATUS merx_negotiate_fc(merx_hw* hw, UINT32 adv_reg, UINT32 lp_reg, UINT32 adv_sym,
                              UINT32 adv_asm, UINT32 lp_sym, UINT32 lp_asm);
bool merx_device_supports_autoneg_fc(merx_hw* hw);
// Link state and speed from LINKS; with wait, polls every 100 ms up to
// mac.max_link_up_time times for the link. Always 0.
MERX_STATUS merx_check_mac_link_generic(merx_hw* hw, merx_link_speed* speed, bool* link_up,
                                        bool link_up_wait_to_complete);
// Tries 10 Gb/s and then 1 Gb/s of the requested speeds on dual-rate optics.
MERX_STATUS merx_setup_mac_link_multispeed_fiber(merx_hw* hw, merx_link_speed speed,
                                                 bool autoneg_wait_to_complete);
// Sets the module's receive rate select (RS0 and RS1) for 10 Gb/s or 1 Gb/s.
void merx_set_soft_rate_select_speed(merx_hw* hw, merx_link_speed speed);
