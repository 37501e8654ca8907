// The IPU as the player drives it beyond the task library's four functions.
//
// On a development machine the library runs on the software stand-in, and
// these calls reach its controls: the size of its memory pool, the time a
// conversion takes, and its observer of every task call. On the board the
// vendor's library has no controls: the pool and the delay do not exist
// (the player's emulation options are left out), and the observer is fed
// by the player's own vek_ipu_lib_task_init and vek_ipu_lib_task_buf_update,
// which the render library's calls reach first and which hand each call on
// to the vendor's library.
//
// Thread-safety: PrepareIpu and ReleaseIpu on the player's main thread,
// before and after a run; the observer is called on whichever thread made
// the task call (the library's render thread).

#ifndef ORV_TOOLS_ORV_PLAY_BASE_IPU_EMULATION_H_
#define ORV_TOOLS_ORV_PLAY_BASE_IPU_EMULATION_H_

#include <cstddef>

#include "ipusim/control.h"

namespace OrvPlay {

#if defined(ORV_PLAY_STANDIN)
constexpr bool IpuEmulated = true;
#else
constexpr bool IpuEmulated = false;
#endif

// Makes room for `poolBytes` of IPU memory (only possible before its
// first use) and sets the time each conversion takes at least.
void PrepareIpu(std::size_t poolBytes, unsigned conversionDelayUs);

// Calls `observer` after every task set-up and run; an empty one removes it.
// Only TaskInit and BufUpdate records come on the board.
void ObserveIpu(IpuSim::Observer observer);

// Removes the observer and the delay.
void ReleaseIpu();

}  // namespace OrvPlay

#endif  // ORV_TOOLS_ORV_PLAY_BASE_IPU_EMULATION_H_
