// The operating system as the driver uses it, behind one small set of
// functions: platform_posix.cpp for Linux and the other POSIX systems,
// platform_windows.cpp for Windows. Nothing else of the programs calls
// either. Names are UTF-8 strings on both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvarine::platform {

// The command line's arguments, the program's name first, as UTF-8.
std::vector<std::string> arguments(int argc, char** argv);

// Readies the process for a run, first thing:
// - standard output: on a console each print shows at once, a carriage
//   return's too, so that the progress line is redrawn in place; elsewhere it
//   is buffered. Lines end in a line feed alone everywhere.
// - writing the output: a write past a file-size limit fails as any short
//   write does (POSIX), and the temporary file's lock is set up (Windows).
void prepare_process();

// Milliseconds from a clock that never runs backwards.
uint64_t milliseconds();

// An input file opened for reading.
struct input_file {
  intptr_t handle = -1;
};

// Opens name for reading and gives its size, or false: a name that cannot
// be opened, and one that is not a regular file (a folder, a FIFO, a device).
bool open_input(const std::string& name, input_file& file, uint64_t& size);

// Reads exactly size bytes, or false.
bool read_all(input_file& file, uint8_t* data, uint32_t size);

void close_input(input_file& file);

// Writes data to a temporary file in name's folder and moves it over name in
// one step, so that a failed run leaves nothing and an existing file is
// replaced only by a complete one. An interruption while the temporary file
// exists (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break and closing
// the console) removes it first. False, with name untouched, on any failure,
// and where name is something other than a regular file.
bool write_output(const std::string& name, const uint8_t* data, uint32_t size);

}  // namespace tolvarine::platform
