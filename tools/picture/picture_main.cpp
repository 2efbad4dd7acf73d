// silkscroll-picture: the command (picture_tool.h).
#include <string>
#include <vector>

#include "lib/files/signals.h"
#include "lib/files/standard_streams.h"
#include "tools/picture/picture_tool.h"

// Prepares the standard streams and signal handling, runs the tool on the arguments after the
// program name, and exits 1 if closing standard output fails.
int main(int argc, char** argv) {
  host::OpenStandardStreams("silkscroll-picture");
  host::signals::Install();
  int code =
      picture::RunPictureTool(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
  if (!host::CloseStandardOutput("silkscroll-picture")) code = 1;
  return code;
}
