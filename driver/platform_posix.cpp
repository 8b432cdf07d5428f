// The driver's operating-system calls on Linux and the other POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "driver/platform.h"

namespace tolvarine::platform {

namespace {

bool read_all(int fd, uint8_t* data, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    const ssize_t r = read(fd, data + done, size - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<uint32_t>(r);
  }
  return true;
}

bool write_all(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t r = write(fd, data + done, size - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// The temporary file being written, for the signal handler; null when none.
const char* volatile temp_being_written = nullptr;

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
// The command writes to pipes too: a reader that goes away ends it as it
// ends cat, silently, and takes the temporary file with it.
constexpr int command_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int cleanup_signal_count = sizeof cleanup_signals / sizeof cleanup_signals[0];

extern "C" void remove_temp_and_end(int signal_number) {
  const char* temp = temp_being_written;
  if (temp != nullptr) unlink(temp);
  // Then end as the signal would have: it is delivered again, with the
  // default action, once this handler returns.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Catches the cleanup signals while a temporary file exists, and gives them
// back their previous actions afterwards. A signal that the caller ignores
// (nohup, a background job) stays ignored. Neither step may be interrupted
// by them: the handler must never see a name half set.
class cleanup_on_signals {
 public:
  cleanup_on_signals() {
    sigemptyset(&signals_);
    for (int s : cleanup_signals) sigaddset(&signals_, s);
    sigprocmask(SIG_BLOCK, &signals_, &mask_);
  }

  // Called with the signals blocked, once temp names the file.
  void watch(const char* temp) {
    temp_being_written = temp;
    struct sigaction action {};
    action.sa_handler = remove_temp_and_end;
    action.sa_mask = signals_;
    for (int k = 0; k < cleanup_signal_count; k++) {
      sigaction(cleanup_signals[k], nullptr, &previous_[k]);
      if (previous_[k].sa_handler != SIG_IGN) sigaction(cleanup_signals[k], &action, nullptr);
    }
    watching_ = true;
    sigprocmask(SIG_SETMASK, &mask_, nullptr);
  }

  // Blocks the signals again for the rename or the removal.
  void hold() { sigprocmask(SIG_BLOCK, &signals_, nullptr); }

  ~cleanup_on_signals() {
    if (watching_) {
      temp_being_written = nullptr;
      for (int k = 0; k < cleanup_signal_count; k++) {
        sigaction(cleanup_signals[k], &previous_[k], nullptr);
      }
    }
    sigprocmask(SIG_SETMASK, &mask_, nullptr);
  }

 private:
  sigset_t signals_;
  sigset_t mask_;
  struct sigaction previous_[cleanup_signal_count];
  bool watching_ = false;
};

// A temporary file in name's folder, created private; the signals of set
// are blocked around naming it, so that a handler sees it whole or not at all.
int create_temp(const std::string& name, const char* prefix, std::string& temp) {
  const size_t slash = name.rfind('/');
  temp = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  temp += prefix;
  temp += "XXXXXX";
  return mkstemp(&temp[0]);
}

// The command's temporary file: NAME.tolvarine-partial-XXXXXX, or the name
// without NAME where that is too long for the folder.
int create_partial(const std::string& name, std::string& temp) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  temp = folder + base + ".tolvarine-partial-XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  return create_temp(name, ".tolvarine-partial-", temp);
}

// The mode a new file gets.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

sigset_t command_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : command_signals) sigaddset(&set, s);
  return set;
}

// Sets the name the handler removes, with the signals held off meanwhile.
void set_temp_being_written(const char* temp) {
  const sigset_t set = command_signal_set();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &set, &before);
  temp_being_written = temp;
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

bool write_output(const std::string& name, const uint8_t* data, uint32_t size) {
  if (name.empty()) return false;
  // Replacing a folder, a device or a FIFO by a file is never what was meant.
  struct stat st;
  if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;

  std::string temp;
  cleanup_on_signals guard;
  const int fd = create_temp(name, ".Tolvarine-", temp);
  if (fd < 0) return false;
  guard.watch(temp.c_str());

  // mkstemp creates the file private; give it the mode a new file gets.
  bool ok = fchmod(fd, new_file_mode()) == 0 && write_all(fd, data, size);
  ok = close(fd) == 0 && ok;
  guard.hold();
  ok = ok && rename(temp.c_str(), name.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> v;
  for (int k = 0; k < argc && argv != nullptr && argv[k] != nullptr; k++) v.emplace_back(argv[k]);
  return v;
}

void prepare_process() {
  if (isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IONBF, 0);
  // A write past a file-size limit then fails like any other short write,
  // instead of killing the process with the temporary file still on disk.
  signal(SIGXFSZ, SIG_IGN);
}

uint64_t milliseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

// Only a regular file is accepted; O_NONBLOCK keeps a FIFO from blocking the
// open.
bool open_input(const std::string& name, input_file& file, uint64_t& size) {
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    close(fd);
    return false;
  }
  size = static_cast<uint64_t>(st.st_size);
  file.handle = fd;
  return true;
}

bool read_all(input_file& file, uint8_t* data, uint32_t size) {
  return read_all(int(file.handle), data, size);
}

void close_input(input_file& file) {
  if (file.handle >= 0) close(int(file.handle));
  file.handle = -1;
}

bool is_terminal(standard_stream stream) { return isatty(int(stream)) == 1; }

std::string last_error() { return std::strerror(errno); }

void prepare_command() {
  signal(SIGXFSZ, SIG_IGN);
#if defined(F_SETPIPE_SZ)
  // Pipes of 1 MiB rather than 64 KiB: a sixteenth of the switches between
  // the command and the programs on either side of it.
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  }
#endif
  struct sigaction action {};
  action.sa_handler = remove_temp_and_end;
  action.sa_mask = command_signal_set();
  for (int s : command_signals) {
    struct sigaction previous;
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      sigaction(s, &action, nullptr);
    }
  }
}

bool input_stamp(const input_file& file, file_stamp& stamp) {
  struct stat st;
  if (fstat(int(file.handle), &st) != 0) return false;
  stamp.valid = true;
  stamp.mode = st.st_mode & 07777;
  stamp.access_time = int64_t(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec;
  stamp.modify_time = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.has_owner = true;
  stamp.user = st.st_uid;
  stamp.group = st.st_gid;
  return true;
}

void use_standard_input(input_file& file) { file.handle = STDIN_FILENO; }

int64_t read_some(input_file& file, uint8_t* data, size_t size) {
  for (;;) {
    const ssize_t r = read(int(file.handle), data, size);
    if (r >= 0) return r;
    // An input left without blocking by another program may have nothing
    // yet.
    if (errno == EAGAIN) {
      const int flags = fcntl(int(file.handle), F_GETFL);
      if (flags >= 0 && fcntl(int(file.handle), F_SETFL, flags & ~O_NONBLOCK) == 0) continue;
    }
    if (errno != EINTR) return -1;
  }
}

path_kind kind_of(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return errno == ENOENT ? no_path : other_path;
  return S_ISREG(st.st_mode) ? regular_path : S_ISDIR(st.st_mode) ? folder_path : other_path;
}

bool is_symbolic_link(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A FIFO is opened as cat and gzip open one, waiting for its writer: one
// opened without waiting reads as empty until a writer comes, and its
// data would be lost.
bool open_stream_input(const std::string& name, input_file& file, uint64_t& size, bool& sized) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) errno = EISDIR;
    close(fd);
    return false;
  }
  sized = S_ISREG(st.st_mode) && st.st_size >= 0;
  size = sized ? static_cast<uint64_t>(st.st_size) : 0;
  file.handle = fd;
  return true;
}

bool list_folder(const std::string& name, std::vector<std::string>& entries) {
  DIR* d = opendir(name.c_str());
  if (d == nullptr) return false;
  entries.clear();
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") entries.push_back(n);
  }
  closedir(d);
  std::sort(entries.begin(), entries.end());
  return true;
}

bool open_device_output(const std::string& name, output_file& file) {
  file = output_file{};
  const int fd = open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return false;
  }
  file.handle = fd;
  file.device = true;
  file.name = name;
  return true;
}

bool same_file(const input_file& file, const std::string& name) {
  struct stat a, b;
  return fstat(int(file.handle), &a) == 0 && stat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool create_output(const std::string& name, output_file& file) {
  file = output_file{};
  file.name = name;
  std::string temp;
  const int fd = create_partial(name, temp);
  if (fd < 0) return false;
  file.handle = fd;
  file.temp = temp;
  set_temp_being_written(file.temp.c_str());
  return true;
}

void use_standard_output(output_file& file) {
  file = output_file{};
  file.handle = STDOUT_FILENO;
  file.standard = true;
}

bool write_some(output_file& file, const uint8_t* data, size_t size) {
  return write_all(int(file.handle), data, size);
}

bool commit_output(output_file& file, const file_stamp* stamp, bool replace) {
  if (file.standard) return true;
  const int fd = int(file.handle);
  if (file.device) {
    file.handle = -1;
    return close(fd) == 0;
  }
  bool ok;
  if (stamp != nullptr && stamp->valid) {
    // The owner first, as gzip keeps it: a change of owner may clear the
    // set-user and set-group bits, which the mode then sets again. Only
    // root may give a file away; the group goes where the user is in it.
    // Where neither may be had, the output keeps the runner's, as a new file.
    if (stamp->has_owner && fchown(fd, uid_t(stamp->user), gid_t(stamp->group)) != 0) {
      const int group_only = fchown(fd, uid_t(-1), gid_t(stamp->group));
      (void)group_only;
    }
    const timespec times[2] = {
        {time_t(stamp->access_time / 1000000000), long(stamp->access_time % 1000000000)},
        {time_t(stamp->modify_time / 1000000000), long(stamp->modify_time % 1000000000)}};
    ok = fchmod(fd, mode_t(stamp->mode)) == 0;
    futimens(fd, times);
  } else {
    ok = fchmod(fd, new_file_mode()) == 0;
  }
  ok = close(fd) == 0 && ok;
  file.handle = -1;
  if (ok && replace) {
    ok = rename(file.temp.c_str(), file.name.c_str()) == 0;
  } else if (ok && link(file.temp.c_str(), file.name.c_str()) == 0) {
    // A hard link fails where the name is taken, in one step.
    unlink(file.temp.c_str());
  } else if (ok && errno != EEXIST && kind_of(file.name) == no_path) {
    // A file system without links gets the check and the move.
    ok = rename(file.temp.c_str(), file.name.c_str()) == 0;
  } else if (ok) {
    errno = EEXIST;
    ok = false;
  }
  const int saved = errno;
  if (!ok) unlink(file.temp.c_str());
  set_temp_being_written(nullptr);
  errno = saved;
  return ok;
}

void abandon_output(output_file& file) {
  if (file.standard || file.handle < 0) return;
  if (file.device) {
    close(int(file.handle));
    file.handle = -1;
    return;
  }
  close(int(file.handle));
  file.handle = -1;
  unlink(file.temp.c_str());
  set_temp_being_written(nullptr);
}

bool remove_file(const std::string& name) { return unlink(name.c_str()) == 0; }

}  // namespace tolvarine::platform
