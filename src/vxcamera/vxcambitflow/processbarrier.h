// The barrier that a lock biased to one thread needs from the others: every
// other thread of the process made to run a full memory barrier.
#pragma once

// Whether the platform has that barrier and it works (it does nothing under
// wine); on Linux the process registers for it once, here.
bool processBarrierAvailable();

// Every other running thread of the process executes a full memory barrier
// before this returns (one not running passes one when it is scheduled).
void processWideBarrier();
