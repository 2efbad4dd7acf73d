// The trace: one line per displayed frame, `frame start panning position`, from
// the first frame drawn wholly after the program's first panning write.
#pragma once

#include <string>

#include "platform/host/machine/frame_record.h"
#include "platform/host/machine/video_adapter.h"

namespace host {

// Whether `frame`, just displayed by `vga`, belongs in the trace.
bool InTrace(const pc::VideoAdapter& vga, const pc::FrameRecord& frame);

// Its line, without the newline: position = start address x 8 + panning.
std::string TraceLine(const pc::FrameRecord& frame);

}  // namespace host
