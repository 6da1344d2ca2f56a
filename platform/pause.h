// Courtesy pauses: the short sleeps that keep a client usable during long
// work. Every such pause goes through CourtesyPause, which scales it by the
// host's registry value HKLM\Software\VXCorporate\PauseScale (percent,
// default 100) or, when set, the environment variable VX_PAUSE_SCALE, so
// that tests and benchmarks run with 0.
#pragma once

#include <cstdint>

namespace platform {

void CourtesyPause(uint32_t milliseconds);

// How long a read scale stays in force before the registry is read again:
// a process sees a changed PauseScale at most this long after the change.
constexpr int64_t kPauseScaleRefreshMs = 1000;

// The scale in percent now in force (re-read at most every
// kPauseScaleRefreshMs).
uint32_t PauseScalePercent();

}  // namespace platform
