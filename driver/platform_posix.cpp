// The driver's operating-system calls on Linux and the other POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

bool write_all(int fd, const uint8_t* data, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    const ssize_t r = write(fd, data + done, size - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<uint32_t>(r);
  }
  return true;
}

// The temporary file being written, for the signal handler; null when none.
const char* volatile temp_being_written = nullptr;

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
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

}  // namespace

bool write_output(const std::string& name, const uint8_t* data, uint32_t size) {
  if (name.empty()) return false;
  // Replacing a folder, a device or a FIFO by a file is never what was meant.
  struct stat st;
  if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;

  const size_t slash = name.rfind('/');
  std::string temp = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  temp += ".Tolvarine-XXXXXX";
  cleanup_on_signals guard;
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) return false;
  guard.watch(temp.c_str());

  // mkstemp creates the file private; give it the mode a new file gets.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, data, size);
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

}  // namespace tolvarine::platform
