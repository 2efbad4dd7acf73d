// silkscroll-picture: builds the intro picture from its text source, previews it, and
// reads BinaryText pictures of any width. `silkscroll-picture --help` lists the commands.
//
// Bad input gets a message naming what is wrong and a non-zero exit (2 for the
// command line, 1 for a file); no output file is half-written (every file goes
// through host::OutputFile).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace picture {

// Runs the command `args` (the arguments after the program's name), its output
// (show, info, --help, --version) to `out` and its messages to `err`; returns
// the exit code. Standard output is the caller's to close and check.
int RunPictureTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace picture
