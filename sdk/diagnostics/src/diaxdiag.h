// The generic diagnostics engine's shared pieces: the node's register-test
// script list and the node's random table with the process-wide seeding of
// the C library generator.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// 1 once the C library generator has been seeded in this process.
extern UINT8 RandomNumberGeneratorSeeded;

// Seeds the C library generator with the current time in seconds, the first
// time only.
void _DiaxSeedRandomNumberGenerator();
// With reset sets the node's random table to 0..255 first; then makes 1024
// swaps of two entries picked by the generator. The table stays a
// permutation of the byte values. Nothing for a NULL node.
void _DiaxShuffleRandomTable(DIAX_ADAPTER_NODE* node, BOOLEAN reset);

// Frees every element of the node's register-script list, head first, and
// leaves the list empty; answers 0.
HWX_STATUS _DiaxFreeRegisterScriptStructure(DIAX_ADAPTER_NODE* node);
