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

// What follows serves the tolvarine command, which reads and writes in
// pieces, standard input and output among them.

enum standard_stream { standard_input = 0, standard_output = 1, standard_error = 2 };

// Whether the stream is a terminal (a console on Windows).
bool is_terminal(standard_stream stream);

// The system's words for why the last call here failed.
std::string last_error();

// Readies the process for the command, first thing: binary standard streams,
// a temporary output removed on SIGINT, SIGTERM, SIGHUP and SIGPIPE (on
// Windows Ctrl-C, Ctrl-Break and closing the console), and a write past a
// file-size limit failing as any short write does.
void prepare_command();

// A file's permissions, times and owner, given to what is made from it.
struct file_stamp {
  bool valid = false;
  uint32_t mode = 0;
  int64_t access_time = 0;  // in the system's own units
  int64_t modify_time = 0;
  bool has_owner = false;  // POSIX: the user and group, kept where the system lets
  uint32_t user = 0, group = 0;
};

bool input_stamp(const input_file& file, file_stamp& stamp);

void use_standard_input(input_file& file);

// Reads up to size bytes: their count, 0 at the end, -1 on a failure.
int64_t read_some(input_file& file, uint8_t* data, size_t size);

// What a name is: nothing, a regular file, a folder, or something else (a
// device, a FIFO), following symbolic links.
enum path_kind { no_path, regular_path, folder_path, other_path };
path_kind kind_of(const std::string& name);

// Whether name itself is a symbolic link.
bool is_symbolic_link(const std::string& name);

// Opens name for reading in pieces: a regular file, whose size it gives
// with sized set, or a FIFO, a device or another stream, read to its end.
// False for a folder and for a name that cannot be opened.
bool open_stream_input(const std::string& name, input_file& file, uint64_t& size, bool& sized);

// The names in a folder, "." and ".." left out, in byte order; false where
// it cannot be read.
bool list_folder(const std::string& name, std::vector<std::string>& entries);

// Whether the open input is the file that name names.
bool same_file(const input_file& file, const std::string& name);

// An output: standard output, a device or a pipe written as it is, or a
// temporary file beside its name until it is committed.
struct output_file {
  intptr_t handle = -1;
  bool standard = false;
  bool device = false;
  std::string name;
  std::string temp;
};

// Opens name, an existing device or FIFO (/dev/null, a named pipe), for
// writing as it is: no temporary file, nothing replaced or removed.
bool open_device_output(const std::string& name, output_file& file);

// Creates the temporary file for name, which a signal removes until the
// output is committed or abandoned: NAME.tolvarine-partial-XXXXXX beside
// it, so that one a killed run left is known by its name, or
// .tolvarine-partial-XXXXXX where that name would be too long.
bool create_output(const std::string& name, output_file& file);

void use_standard_output(output_file& file);

// Writes all of data, or false.
bool write_some(output_file& file, const uint8_t* data, size_t size);

// Closes the temporary file, gives it the stamp where there is one, and
// moves it to its name: over an existing file with replace, else only where
// nothing has that name. On failure the temporary file is removed. For
// standard output, only whether everything reached it.
bool commit_output(output_file& file, const file_stamp* stamp, bool replace);

// Closes and removes the temporary file.
void abandon_output(output_file& file);

bool remove_file(const std::string& name);

}  // namespace tolvarine::platform
