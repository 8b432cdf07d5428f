// The driver's operating-system calls on Windows. Names go to the system
// through its wide-character calls, so that any name works whatever the code
// page; the program sees them as UTF-8, and a console shows UTF-8.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "driver/platform.h"

namespace tolvarine::platform {

namespace {

// The first call only measures and the second fills. The length is passed explicitly, so no
// terminator is counted and n is exactly the result's size. An empty string returns early because
// the call treats a length of zero as an error.
std::wstring wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &w[0], n);
  return w;
}

// The length -1 means up to the terminator, which n then counts: "ab" gives n = 3 and a string of
// 2. So n <= 1 covers both a failure (0) and an empty text (1), and the second call's terminator
// lands on the string's own.
std::string utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string s(size_t(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, &s[0], n, nullptr, nullptr);
  return s;
}

// A name as the wide-character calls take it. Past MAX_PATH, as the whole
// path with the \\?\ prefix, which lifts the limit: the programs set no
// limit of their own on names.
std::wstring system_name(const std::string& name) {
  const std::wstring w = wide(name);
  // MAX_PATH is 260, so a name of up to 247 units goes through as given.
  if (w.size() < MAX_PATH - 12) return w;
  // With no buffer the call returns the size needed, terminator included; with one that fits, the
  // length without it. So got < n means success, and got >= n that the path grew between the two
  // calls.
  const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), n, &full[0], nullptr);
  if (got == 0 || got >= n) return w;
  full.resize(got);
  // A share needs its own form: \\server\share\f becomes \\?\UNC\server\share\f, while C:\d\f
  // becomes \\?\C:\d\f.
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A handle opened on name with no access rights: a file's, a folder's or a
// device's, to tell them apart.
bool is_regular_file(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Whether name is there and something other than a regular file: a folder
// or a device such as NUL or CON.
bool is_other_than_file(const std::wstring& name) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened at all. No access rights and full
  // sharing keep the probe from clashing with another program's handle.
  const HANDLE h =
      CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool other = !is_regular_file(h);
  CloseHandle(h);
  return other;
}

// The temporary file being written, for the console's control handler.
CRITICAL_SECTION temp_lock;
// Empty when there is none. The system runs the control handler on a thread of its own, so this is
// read and changed only under temp_lock.
std::wstring temp_being_written;

// Ctrl-C, Ctrl-Break or the console closed: the temporary file goes, then
// the default handler ends the process. It was opened for deletion too, so
// it goes once the process's handle to it closes at the end.
BOOL WINAPI remove_temp(DWORD) {
  EnterCriticalSection(&temp_lock);
  if (!temp_being_written.empty()) DeleteFileW(temp_being_written.c_str());
  LeaveCriticalSection(&temp_lock);
  return FALSE;
}

bool write_all(HANDLE h, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    // WriteFile takes a 32-bit count, so larger data goes in pieces of at most 1 GiB: 2.5 GiB is
    // offered as 1, 1 and 0.5.
    const DWORD part = size - done < (1u << 30) ? DWORD(size - done) : DWORD(1u << 30);
    DWORD written = 0;
    // A write that succeeds with nothing written counts as a failure; otherwise the loop might
    // never end.
    if (!WriteFile(h, data + done, part, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

// A new temporary file in target's folder, named from prefix, which the
// control handler removes until it is cleared; INVALID_HANDLE_VALUE where
// none can be made.
HANDLE create_temp(const std::wstring& target, const wchar_t* prefix, std::wstring& temp) {
  // The separator stays with the folder, and the colon counts as one, so that C:out keeps its C:.
  // Being in the target's folder puts the file on the same volume, which the later move needs: it
  // is made without MOVEFILE_COPY_ALLOWED.
  const size_t cut = target.find_last_of(L"/\\:");
  const std::wstring folder =
      cut == std::wstring::npos ? std::wstring() : target.substr(0, cut + 1);
  HANDLE h = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; attempt++) {
    wchar_t unique[24];
    // Eight hex digits of process id and four from the clock, 12 in all. The step of 7919 changes
    // the name even if the clock has not ticked: process 4660 at tick 16 tries 000012340010, then
    // 000012341eff.
    swprintf(unique, 24, L"%08lx%04x", GetCurrentProcessId(),
             (unsigned(GetTickCount64()) + attempt * 7919u) & 0xFFFFu);
    temp = folder + prefix + unique;
    // The lock covers both the creation and the naming, so the handler cannot run while the file
    // exists but is not yet recorded.
    EnterCriticalSection(&temp_lock);
    // CREATE_NEW refuses a name already taken, so another file is never overwritten.
    // FILE_SHARE_DELETE lets the handler delete the file while this handle is still open.
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) temp_being_written = temp;
    LeaveCriticalSection(&temp_lock);
    // Only a taken name is worth another attempt; a missing folder or a refused access would fail
    // for the next name too.
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return h;
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> v;
  int count = 0;
  // argv comes in the process's code page, which may lack some of a name's characters, so the wide
  // command line is split afresh. argv serves only if that fails.
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &count);
  if (w == nullptr) {
    for (int k = 0; k < argc && argv != nullptr && argv[k] != nullptr; k++) v.emplace_back(argv[k]);
    return v;
  }
  for (int k = 0; k < count; k++) v.push_back(utf8(w[k]));
  // The array and its strings are one block, freed by this single call.
  LocalFree(w);
  return v;
}

void prepare_process() {
  // The lines end in a line feed alone, as on Linux, redirected or not.
  _setmode(_fileno(stdout), _O_BINARY);
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console, so the call itself is the test and the mode goes
  // unused.
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
    SetConsoleOutputCP(CP_UTF8);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
  }
  // write_output enters this lock, so it must be set up before. prepare_command initialises the
  // same one: a process calls one of the two, once.
  InitializeCriticalSection(&temp_lock);
}

// The count advances in steps of some 10 to 16 ms, so a shorter interval may measure as 0.
uint64_t milliseconds() { return GetTickCount64(); }

bool open_input(const std::string& name, input_file& file, uint64_t& size) {
  if (name.empty()) return false;
  // Sharing for reading only: the open fails while another program has the file open for writing,
  // and none can write to it afterwards, so the size given here holds until the file is closed.
  const HANDLE h = CreateFileW(system_name(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length;
  if (!is_regular_file(h) || !GetFileSizeEx(h, &length) || length.QuadPart < 0) {
    CloseHandle(h);
    return false;
  }
  size = uint64_t(length.QuadPart);
  file.handle = reinterpret_cast<intptr_t>(h);
  return true;
}

bool read_all(input_file& file, uint8_t* data, uint32_t size) {
  const HANDLE h = reinterpret_cast<HANDLE>(file.handle);
  uint32_t done = 0;
  while (done < size) {
    const DWORD part = size - done < (1u << 30) ? DWORD(size - done) : DWORD(1u << 30);
    DWORD got = 0;
    // Success with no bytes is the end of the file: it came before size bytes did, which is a
    // failure here.
    if (!ReadFile(h, data + done, part, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return true;
}

void close_input(input_file& file) {
  // -1 marks a closed or never opened file, so a second close does nothing.
  if (file.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file.handle));
  file.handle = -1;
}

bool write_output(const std::string& name, const uint8_t* data, uint32_t size) {
  if (name.empty()) return false;
  const std::wstring target = system_name(name);
  // Replacing a folder or a device by a file is never what was meant.
  if (is_other_than_file(target)) return false;

  std::wstring temp;
  const HANDLE h = create_temp(target, L".Tolvarine-", temp);
  if (h == INVALID_HANDLE_VALUE) return false;
  SetConsoleCtrlHandler(remove_temp, TRUE);

  bool ok = write_all(h, data, size);
  // CloseHandle stands before ok in the expression so that the handle is closed after a failed
  // write too.
  ok = CloseHandle(h) != 0 && ok;
  // The move and the removal are not to be raced by the control handler.
  EnterCriticalSection(&temp_lock);
  ok = ok && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  if (!ok) DeleteFileW(temp.c_str());
  temp_being_written.clear();
  LeaveCriticalSection(&temp_lock);
  SetConsoleCtrlHandler(remove_temp, FALSE);
  return ok;
}

bool is_terminal(standard_stream stream) {
  // Indexed by standard_stream, so the order must follow that enum's values 0, 1 and 2.
  static const DWORD handles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(handles[stream]), &mode) != 0;
}

std::string last_error() {
  // Read first, since the calls below may replace it.
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer; LocalFree releases it. IGNORE_INSERTS leaves marks such as %1 alone, as there are no
  // arguments for them.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // System messages end in a full stop and a line break, which the loop below trims: "Access is
  // denied." with its CR LF becomes "Access is denied".
  std::string s = n > 0 ? utf8(text) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
  return s;
}

void prepare_command() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (is_terminal(standard_error)) SetConsoleOutputCP(CP_UTF8);
  // The lock comes before the handler, which enters it as soon as a control event arrives.
  InitializeCriticalSection(&temp_lock);
  SetConsoleCtrlHandler(remove_temp, TRUE);
}

bool input_stamp(const input_file& file, file_stamp& stamp) {
  FILETIME access, modify;
  BY_HANDLE_FILE_INFORMATION info;
  const HANDLE h = reinterpret_cast<HANDLE>(file.handle);
  if (!GetFileTime(h, nullptr, &access, &modify) || !GetFileInformationByHandle(h, &info)) {
    return false;
  }
  stamp.valid = true;
  // Only the read-only bit is kept, so mode is 0 or FILE_ATTRIBUTE_READONLY here, not a set of
  // POSIX permissions.
  stamp.mode = info.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
  // A FILETIME is two 32-bit halves of one count of 100 ns units. High 1 and low 5 join to
  // 4294967301, and commit_output splits them again.
  stamp.access_time = int64_t(uint64_t(access.dwHighDateTime) << 32 | access.dwLowDateTime);
  stamp.modify_time = int64_t(uint64_t(modify.dwHighDateTime) << 32 | modify.dwLowDateTime);
  return true;
}

void use_standard_input(input_file& file) {
  file.handle = reinterpret_cast<intptr_t>(GetStdHandle(STD_INPUT_HANDLE));
}

int64_t read_some(input_file& file, uint8_t* data, size_t size) {
  // One call reads at most 1 GiB, and a pipe may give less than asked, so a short count is not the
  // end; only 0 is.
  const DWORD part = size < (1u << 30) ? DWORD(size) : DWORD(1u << 30);
  DWORD got = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(file.handle), data, part, &got, nullptr)) return got;
  // A pipe whose writer has closed it has simply ended.
  const DWORD e = GetLastError();
  return e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF ? 0 : -1;
}

path_kind kind_of(const std::string& name) {
  const std::wstring w = system_name(name);
  const DWORD attributes = GetFileAttributesW(w.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = GetLastError();
    // Any other error, such as a refused access, falls through to the check by handle, so it is
    // not reported as a free name.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return no_path;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return folder_path;
  }
  return is_other_than_file(w) ? other_path : regular_path;
}

bool is_symbolic_link(const std::string& name) {
  const DWORD attributes = GetFileAttributesW(system_name(name).c_str());
  // Each kind of reparse point carries this attribute, so a junction counts as a link too.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool open_stream_input(const std::string& name, input_file& file, uint64_t& size, bool& sized) {
  if (name.empty() || kind_of(name) == folder_path) return false;
  // Unlike open_input, this shares writing, so a file that another program is still writing can be
  // read. The size is then only what it was at the opening.
  const HANDLE h =
      CreateFileW(system_name(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length;
  sized = is_regular_file(h) && GetFileSizeEx(h, &length) && length.QuadPart >= 0;
  size = sized ? uint64_t(length.QuadPart) : 0;
  file.handle = reinterpret_cast<intptr_t>(h);
  return true;
}

bool list_folder(const std::string& name, std::vector<std::string>& entries) {
  WIN32_FIND_DATAW found;
  const HANDLE h = FindFirstFileW((system_name(name) + L"\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  entries.clear();
  // FindFirstFileW has already filled in the first entry, so it is handled before the next is
  // asked for.
  do {
    const std::string n = utf8(found.cFileName);
    if (n != "." && n != "..") entries.push_back(n);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  // The file system's own order is not relied on. Strings compare by unsigned byte, so "Z" comes
  // before "a".
  std::sort(entries.begin(), entries.end());
  return true;
}

bool open_device_output(const std::string& name, output_file& file) {
  file = output_file{};
  if (name.empty()) return false;
  const HANDLE h =
      CreateFileW(system_name(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (is_regular_file(h)) {
    CloseHandle(h);
    // Set after CloseHandle, so that last_error reports the refusal of a regular file.
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  file.handle = reinterpret_cast<intptr_t>(h);
  file.device = true;
  file.name = name;
  return true;
}

bool same_file(const input_file& file, const std::string& name) {
  const HANDLE h = CreateFileW(system_name(name).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  // The volume's serial number and the file's index identify the file itself, so two spellings of
  // a path, or two hard links, compare as the same.
  const bool same = GetFileInformationByHandle(reinterpret_cast<HANDLE>(file.handle), &a) &&
                    GetFileInformationByHandle(h, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(h);
  return same;
}

bool create_output(const std::string& name, output_file& file) {
  file = output_file{};
  file.name = name;
  std::wstring temp;
  const std::wstring target = system_name(name);
  const size_t cut = target.find_last_of(L"/\\:");
  const std::wstring base = cut == std::wstring::npos ? target : target.substr(cut + 1);
  // The prefix adds 19 units and the unique part 12, so a base of 199 makes 230, within the usual
  // limit of 255 for one name. If this attempt fails for whatever reason, the shorter name is
  // tried.
  HANDLE h = base.size() < 200 ? create_temp(target, (base + L".tolvarine-partial-").c_str(), temp)
                               : INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE) h = create_temp(target, L".tolvarine-partial-", temp);
  if (h == INVALID_HANDLE_VALUE) return false;
  file.handle = reinterpret_cast<intptr_t>(h);
  file.temp = utf8(temp.c_str());
  return true;
}

void use_standard_output(output_file& file) {
  file = output_file{};
  file.handle = reinterpret_cast<intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE));
  file.standard = true;
}

bool write_some(output_file& file, const uint8_t* data, size_t size) {
  return write_all(reinterpret_cast<HANDLE>(file.handle), data, size);
}

bool commit_output(output_file& file, const file_stamp* stamp, bool replace) {
  // Writes go straight to WriteFile with no buffer in between, so write_some has already reported
  // any failure.
  if (file.standard) return true;
  const HANDLE h = reinterpret_cast<HANDLE>(file.handle);
  if (file.device) {
    file.handle = -1;
    return CloseHandle(h) != 0;
  }
  if (stamp != nullptr && stamp->valid) {
    FILETIME access{DWORD(stamp->access_time), DWORD(uint64_t(stamp->access_time) >> 32)};
    FILETIME modify{DWORD(stamp->modify_time), DWORD(uint64_t(stamp->modify_time) >> 32)};
    // Needs the open handle, so it precedes the close. Its result is not checked: times that
    // cannot be set do not fail the output.
    SetFileTime(h, nullptr, &access, &modify);
  }
  bool ok = CloseHandle(h) != 0;
  file.handle = -1;
  // temp was built from a name that system_name had already converted, so it is only widened here.
  const std::wstring temp = wide(file.temp);
  const std::wstring target = system_name(file.name);
  // The move and the removal are not to be raced by the control handler.
  EnterCriticalSection(&temp_lock);
  // Without the replace flag the move itself fails where the name is taken, so no separate check
  // can be overtaken by another program.
  ok = ok && MoveFileExW(temp.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0);
  // Kept for last_error, since the clean-up below may change it; it is put back at the end.
  const DWORD e = GetLastError();
  if (!ok) DeleteFileW(temp.c_str());
  temp_being_written.clear();
  LeaveCriticalSection(&temp_lock);
  // Done last because DeleteFileW refuses a read-only file, and a failed move must still be able
  // to remove the temporary one.
  if (ok && stamp != nullptr && stamp->valid && (stamp->mode & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
  }
  SetLastError(e);
  return ok;
}

void abandon_output(output_file& file) {
  // commit_output leaves the handle at -1 for a file or a device, so calling this after it does
  // nothing.
  if (file.standard || file.handle == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(file.handle));
  file.handle = -1;
  if (file.device) return;
  EnterCriticalSection(&temp_lock);
  DeleteFileW(wide(file.temp).c_str());
  temp_being_written.clear();
  LeaveCriticalSection(&temp_lock);
}

bool remove_file(const std::string& name) { return DeleteFileW(system_name(name).c_str()) != 0; }

}  // namespace tolvarine::platform
