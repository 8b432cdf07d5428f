// Preloaded into a program by the end-to-end tests: the first write to a file
// (not to the standard streams) writes half its bytes and then raises the
// signal whose number TOLVARINE_TEST_SIGNAL holds, as if the user had pressed
// ^C or the system were shutting down while the output was being written.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

extern "C" ssize_t write(int fd, const void* data, size_t n) {
  using write_function = ssize_t (*)(int, const void*, size_t);
  static const auto next = reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
  static bool raised = false;
  const char* signal_number = std::getenv("TOLVARINE_TEST_SIGNAL");
  if (fd <= STDERR_FILENO || raised || signal_number == nullptr) return next(fd, data, n);
  raised = true;
  const ssize_t written = next(fd, data, n / 2);
  raise(std::atoi(signal_number));
  return written;
}
