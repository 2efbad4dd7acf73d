// Reads the console fonts of the Linux console (PSF version 1, gzip-compressed
// or plain), as console-data ships them.
#pragma once

#include <string>
#include <vector>

#include "platform/host/render/renderer.h"

namespace render {

// Loads the first 256 glyphs of the 8-dot PSF1 font at `path` into `font`. If
// `unicode` is given it receives, for each of those glyphs, the code points the
// font's Unicode table lists for it (none where the font has no table). On
// failure returns false with a message naming the file and what is wrong.
bool LoadPsfFont(const std::string& path, Font& font, std::string& error,
                 std::vector<std::vector<char32_t>>* unicode = nullptr);

}  // namespace render
