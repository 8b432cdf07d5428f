// The tolvarine command: frames (and, with --raw, the three programs' bare
// streams) through pipes and files, in pieces, on as many threads as asked.
#pragma once

#include <string>
#include <vector>

namespace tolvarine {

// Runs the command on its arguments (the program's name first) and returns
// its exit status: 0, or 1 where anything failed.
int run_command(const std::vector<std::string>& args);

}  // namespace tolvarine
