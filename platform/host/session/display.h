// The display a run is shown on, as the command line asks for it.
#pragma once

#include <memory>
#include <string>

#include "platform/host/frontend/frontend.h"
#include "platform/host/session/options.h"

namespace host {

// Opens the window or the terminal `options` ask for (not DisplayKind::None);
// Auto takes the window when a display can be opened, else the terminal when
// standard input and output are terminals. On failure returns null with a
// message.
std::unique_ptr<frontend::Frontend> OpenDisplay(const Options& options, std::string& error);

}  // namespace host
