// Internals of the Linux OS services: the timer's handler and the thread
// trampoline.
#pragma once

#include "hwx/hwxos.h"

// The interval timer's handler: runs the first timer slot's callback with its
// context.
void _HwxOsSpecBeginTimerCallbackLoop(void* unused);
// Runs a thread record's body with the running flag set around it (the start
// routine of a real thread; HwxCreateThread runs bodies in place instead).
void _HwxOsSpecThreadHandler(HWX_THREAD* thread);
