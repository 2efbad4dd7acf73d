// A fragmented MP4's index (moov, written first and empty) states no length:
// once the file is complete, its movie, track and media headers are given the
// duration in place (the fields are there, 0), so that a player that takes the
// length from the index (Chromium does) knows it before it has read the
// fragments.
#pragma once

#include <cstdint>
#include <string>

namespace record {

// Writes the duration into the MP4 open at `fd` (read and written in place):
// `end` is the last frame's end in units of `unitNumerator / unitDenominator`
// seconds. A duration too large for a 32-bit field is left 0; boxes that cannot
// be read are left as they are. Returns false with the reason when a write
// fails.
bool WriteMp4Duration(int fd, int64_t end, int unitNumerator, int unitDenominator,
                      std::string& error);

}  // namespace record
