// The tolvarine command as a user runs it: the real binary in a temporary
// folder, through pipes, on several files, under a pseudo-terminal, with
// signals and a full disk, checking what it prints on each stream, its
// status and every file it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_data.h"
#include "tolvarine.h"

namespace tolvarine {
namespace {

using test::bytes;
using test::cat;
using test::text;
namespace fs = std::filesystem;

using test::built_with_sanitizers;
using test::under_emulation;

// The position of a name here is also the format number passed to frame_of, so a loop index f
// serves both for the -F word and for the library's option. Reordering the names would pair a
// command run with the wrong expected frame.
const char* const formats[] = {"b", "pp", "pp7"};

// The frame the command writes for data: the one call's, without the
// content size, which a coder in pieces cannot know.
bytes frame_of(const bytes& data, int format, unsigned block_log = 0, bool check = true,
               int level = 0) {
  tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
  o.level = level;
  o.format = tolvarine_format(format);
  o.block_log = block_log;
  o.no_content_size = 1;
  o.no_content_checksum = !check;
  bytes out(size_t(tolvarine_frame_compress_bound(data.size())));
  const int64_t n = tolvarine_frame_compress(data.data(), data.size(), out.data(), out.size(), &o);
  out.resize(n < 0 ? 0 : size_t(n));
  return out;
}

// compressed over content as -v prints it, to two places: "48.22%".
std::string percent(uint64_t compressed, uint64_t content) {
  const uint64_t per = content == 0 ? 0 : compressed * 10000 / content;
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%02llu%%", (unsigned long long)(per / 100),
                (unsigned long long)(per % 100));
  return text;
}

// What each run was given and left.
struct outcome {
  // Stays -1 when run() or run_on_terminal() could not make its pipes; status_of never yields a
  // negative number, so no expected status matches it.
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// What run() is to arrange for the command. Left as it is, standard input is already at its end,
// both outputs are captured, and no limit, signal or change of user applies. When both input and
// stdin_file are set, the child reads stdin_file.
struct setup {
  bytes input;              // written to standard input, through a pipe
  std::string stdin_file;   // or standard input from this file
  std::string stdout_file;  // standard output to this file (e.g. /dev/full)
  // Becomes RLIMIT_FSIZE in the child, which stands in for a disk that fills: a write past this
  // many bytes fails.
  rlim_t file_size = RLIM_INFINITY;
  int signal_on_write = 0;  // raised halfway through the first write to a file
  bool unprivileged = false;
};

// Gives each test its own temporary folder and the means to run the command inside it. Tests name
// files relative to that folder, because the child changes into it before exec, while the helpers
// here reach the same files through path().
class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array rather than a string literal, since mkdtemp replaces the X's in place with
    // the name it chose.
    char pattern[] = "/tmp/tolvarine-command-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Write permission is given back first, because a test may leave a folder with mode 0555 that
    // rm could not empty. The semicolon lets rm run even if chmod fails, and the status checked is
    // that of rm.
    const std::string command = "chmod -R u+w '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write_file(const std::string& name, const bytes& data) const {
    std::ofstream f(path(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    ASSERT_TRUE(f.good()) << name;
  }

  bytes read_file(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    // A file that cannot be opened reads as empty, so tests that care whether a file exists
    // compare files() as well.
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  // Names directly in the folder, hidden ones and subfolders included. Comparing the whole set is
  // how the tests notice a temporary file left behind or an output that should not exist; the
  // set's ordering makes the result independent of the directory's.
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  [[noreturn]] static void exec(const std::vector<std::string>& args) {
    // The strings in w own the characters that argv points to, so w must not change once the
    // pointers are taken. The null pointer after the last word ends the list, as execvp requires.
    std::vector<std::string> w = test::command_line(TOLVARINE_COMMAND, args);
    std::vector<char*> argv;
    for (std::string& word : w) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only if execvp fails. _exit leaves without running the test program's exit handlers
    // or flushing its copied buffers a second time, and 127 is the status shells use for a command
    // that could not be run.
    _exit(127);
  }

  static int status_of(int status) {
    // The shell's convention: an exit status is passed on, and a signal such as SIGINT, number 2,
    // becomes 130. waitpid is called without options, so a stopped child is not reported and the
    // second case is a signal that ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Forks the command with a pipe on each standard stream, then feeds its input and collects both
  // outputs in one poll loop. Doing these one after another could deadlock, with the command
  // blocked on a full output pipe while the test is still writing input.
  outcome run(const std::vector<std::string>& args, const setup& s = {}) const {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    // Anything still buffered at the fork would exist in both processes and could be printed
    // twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      // Done before the files below are opened, so relative names in stdin_file, stdout_file and
      // args resolve in the test's folder.
      if (chdir(dir_.c_str()) != 0) _exit(127);
      const int stdin_fd = s.stdin_file.empty() ? in[0] : open(s.stdin_file.c_str(), O_RDONLY);
      const int stdout_fd =
          s.stdout_file.empty() ? out[1] : open(s.stdout_file.c_str(), O_WRONLY | O_TRUNC);
      dup2(stdin_fd, STDIN_FILENO);
      dup2(stdout_fd, STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      // The duplicates on 0, 1 and 2 are enough from here. Above all the child must not keep
      // in[1]: while it held a write end of its own input pipe, it would never see the end of that
      // input.
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      // Set in the child so that the limit binds the command and not the test program; resource
      // limits survive exec.
      const rlimit fsize{s.file_size, s.file_size};
      setrlimit(RLIMIT_FSIZE, &fsize);
      // The group goes first, because once the user is no longer root the process may not change
      // its group. Without root there is nothing to give up, so the step is skipped.
      if (s.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
        _exit(127);
      }
      if (s.signal_on_write != 0) {
        // Set after the fork, so the test program's own environment stays as it was. The signal
        // number travels as decimal text.
        setenv("LD_PRELOAD", TOLVARINE_RAISE_ON_WRITE, 1);
        setenv("TOLVARINE_TEST_SIGNAL", std::to_string(s.signal_on_write).c_str(), 1);
      }
      // The parent ignores SIGPIPE further down, and an ignored signal stays ignored across fork
      // and exec. Without this reset, commands run later would inherit that and SIGPIPE could not
      // end them by default.
      signal(SIGPIPE, SIG_DFL);
      exec(args);
    }
    // The parent drops its copies of the child's ends. If it kept out[1] or err[1] open, the reads
    // below would never report the end of the output and the loop would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    outcome o;
    size_t fed = 0;
    // With nothing to send, the command must see the end of its input at once; the loop below
    // would never close this end, as it does not watch it in that case.
    if (s.input.empty()) close(in[1]);
    // Never blocked on a full pipe while the command waits for its output
    // to be read.
    if (!s.input.empty()) fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    // poll skips entries with a negative descriptor, so -1 marks a stream as finished, both here
    // and later in the loop.
    pollfd fds[3] = {
        {out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {s.input.empty() ? -1 : in[1], POLLOUT, 0}};
    // A command may exit before it has read its input, as it does for data that is not a frame.
    // Writing to the broken pipe must then fail with an error instead of killing the test program.
    signal(SIGPIPE, SIG_IGN);
    // The end of both outputs decides, not the input: a command that stops early leaves part of
    // its input unsent, and the loop still has to end.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      if (poll(fds, 3, -1) < 0) break;
      char buffer[65536];
      for (int k = 0; k < 2; k++) {
        // POLLHUP counts too, since a closed pipe with nothing left in it may report that alone.
        // The read then returns 0, which is what retires the descriptor.
        if (fds[k].fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP))) {
          const ssize_t r = read(fds[k].fd, buffer, sizeof buffer);
          if (r > 0) (k == 0 ? o.out : o.err).append(buffer, size_t(r));
          if (r <= 0) {
            close(fds[k].fd);
            fds[k].fd = -1;
          }
        }
      }
      if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
        // The pipe is non-blocking, so a write may take only part of what is left; fed remembers
        // how far it got. EAGAIN means try again later, while another error or the last byte
        // closes the pipe, which the command sees as the end of its input.
        const ssize_t w = write(fds[2].fd, s.input.data() + fed, s.input.size() - fed);
        if (w > 0) fed += size_t(w);
        if ((w < 0 && errno != EAGAIN) || fed == s.input.size()) {
          close(fds[2].fd);
          fds[2].fd = -1;
        }
      }
    }
    if (fds[2].fd >= 0) close(fds[2].fd);
    int status = 0;
    // Waiting comes after the outputs are drained; a command blocked on a full pipe would
    // otherwise never exit to be reaped.
    waitpid(pid, &status, 0);
    o.status = status_of(status);
    return o;
  }

  // Runs the command on a pseudo-terminal: standard output and error are
  // the terminal, standard input the terminal or stdin_file; returns what
  // the terminal showed. Input from feed(), when given, arrives through a
  // pipe slowly instead.
  outcome run_on_terminal(const std::vector<std::string>& args, const std::string& stdin_file = "",
                          const bytes* slow_input = nullptr) const {
    int in[2];
    if (pipe(in) != 0) return {};
    int master = -1;
    std::fflush(nullptr);
    // forkpty makes the new terminal the child's standard input, output and error, so both outputs
    // arrive mixed in outcome.out and err stays empty.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      if (!stdin_file.empty()) dup2(open(stdin_file.c_str(), O_RDONLY), STDIN_FILENO);
      if (slow_input != nullptr) dup2(in[0], STDIN_FILENO);
      close(in[0]);
      close(in[1]);
      exec(args);
    }
    close(in[0]);
    // Feeding runs on its own thread so that this one can keep reading the terminal; the command
    // could otherwise block on output while the test sleeps or waits on the pipe.
    std::thread feeder([&] {
      if (slow_input != nullptr) {
        // In tenths over about three seconds: long enough for the progress
        // line, which is drawn once a whole piece of 4 MiB is read.
        const size_t tenth = slow_input->size() / 10 + 1;
        // For an input of 8388608 bytes tenth is 838861, which makes ten pieces. Five of them come
        // to 4194305 bytes, just past 4 MiB, and the fifth is sent after four pauses, at least 1.2
        // seconds in. The + 1 in tenth also keeps the step from being zero.
        for (size_t at = 0; at < slow_input->size(); at += tenth) {
          const size_t n = std::min(tenth, slow_input->size() - at);
          if (write(in[1], slow_input->data() + at, n) != ssize_t(n)) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
      }
      // Closed whether or not there was anything to feed, so a command reading the pipe meets the
      // end of its input.
      close(in[1]);
    });
    outcome o;
    char buffer[4096];
    // Once the child's side is closed, Linux reports an error on the master rather than an end of
    // file, so a negative result ends the loop just as 0 does.
    for (ssize_t r; (r = read(master, buffer, sizeof buffer)) > 0;) o.out.append(buffer, size_t(r));
    // The thread uses in and slow_input by reference, so it has to finish before this function
    // returns.
    feeder.join();
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    o.status = status_of(status);
    return o;
  }

  std::string dir_;
};

// Words, then random bytes, then other words, so that one input has stretches that compress well
// around one that hardly does. For 3 << 20 that is 1572864, 786432 and 786432 bytes.
bytes sample(size_t n, uint32_t seed) {
  return cat(
      {test::words(n / 2, seed), test::random_bytes(n / 4, seed), test::words(n / 4, seed + 1)});
}

TEST_F(Command, FilesAndPipesGiveTheFrameOfTheLibrary) {
  const bytes inputs[] = {{}, text("x"), sample(3 << 20, 5)};
  for (int f = 0; f < 3; f++) {
    for (const bytes& data : inputs) {
      SCOPED_TRACE(std::string(formats[f]) + " " + std::to_string(data.size()));
      const bytes frame = frame_of(data, f);
      write_file("data", data);
      // A file, kept; its frame, whatever the threads.
      for (const char* threads : {"-T1", "-T3", "-T0"}) {
        const outcome r = run({"-f", "-F", formats[f], threads, "data"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(read_file("data.tlv"), frame);
        EXPECT_EQ(files(), (std::set<std::string>{"data", "data.tlv"}));
      }
      // Standard input to standard output, both ways.
      setup in;
      in.input = data;
      const outcome piped = run({"-F", formats[f], "-T2"}, in);
      EXPECT_EQ(piped.status, 0);
      EXPECT_EQ(bytes(piped.out.begin(), piped.out.end()), frame);
      in.input = frame;
      const outcome back = run({"-d", "-T0", "-"}, in);
      EXPECT_EQ(back.status, 0);
      EXPECT_EQ(bytes(back.out.begin(), back.out.end()), data);
      // The file back, over the input only with -f.
      EXPECT_EQ(run({"-d", "data.tlv"}).status, 1);
      EXPECT_EQ(read_file("data"), data);
      ASSERT_EQ(std::remove(path("data").c_str()), 0);
      EXPECT_EQ(run({"-d", "data.tlv"}).status, 0);
      EXPECT_EQ(read_file("data"), data);
      ASSERT_EQ(std::remove(path("data.tlv").c_str()), 0);
    }
  }
  // Block size and checksum change the frame as the library's options do.
  const bytes data = sample(300000, 9);
  write_file("data", data);
  EXPECT_EQ(run({"-B", "64K", "--no-check", "-F", "pp7", "-c", "data"}).out,
            std::string(reinterpret_cast<const char*>(frame_of(data, 2, 16, false).data()),
                        frame_of(data, 2, 16, false).size()));
  EXPECT_EQ(run({"--block-size=4M", "-c", "data"}).out.size(), frame_of(data, 0, 22).size());
  // Every level, by number and by name, is the library's, on any threads.
  const struct {
    std::vector<std::string> args;
    int level;
  } levels[] = {{{"-1"}, 1}, {{"--fast"}, 1},        {{"-2"}, 2},   {{"-T3", "-3"}, 3},
                {{"-4"}, 4}, {{"--best", "-T0"}, 4}, {{"-kc4"}, 4}, {{"-1", "-2"}, 2}};
  for (const auto& l : levels) {
    std::vector<std::string> args = l.args;
    args.insert(args.end(), {"-F", "pp", "-c", "data"});
    const outcome r = run(args);
    EXPECT_EQ(r.status, 0) << args[0];
    const bytes expected = frame_of(data, 1, 0, true, l.level);
    EXPECT_EQ(bytes(r.out.begin(), r.out.end()), expected) << args[0];
  }
}

TEST_F(Command, SeveralFilesKeepRemoveAndForce) {
  const bytes a = sample(70000, 1), b = sample(50000, 2);
  write_file("a", a);
  write_file("b", b);
  // One input missing: the others are done, one line for it, status 1.
  outcome r = run({"a", "missing", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tolvarine: missing: No such file or directory\n");
  EXPECT_EQ(files(), (std::set<std::string>{"a", "a.tlv", "b", "b.tlv"}));
  // Existing outputs are kept without -f, each with its line.
  write_file("b.tlv", text("existing"));
  r = run({"a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tolvarine: a.tlv already exists; not overwritten (use -f to replace it)\n"
            "tolvarine: b.tlv already exists; not overwritten (use -f to replace it)\n");
  EXPECT_EQ(read_file("b.tlv"), text("existing"));
  // -f replaces; --rm removes the inputs once the outputs are in place.
  r = run({"-f", "--rm", "a", "b"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files(), (std::set<std::string>{"a.tlv", "b.tlv"}));
  const size_t na = read_file("a.tlv").size(), nb = read_file("b.tlv").size();
  r = run({"-d", "--rm", "-v", "a.tlv", "b.tlv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "a.tlv: " + percent(na, a.size()) + " (" + std::to_string(na) + " => " +
                       std::to_string(a.size()) + " bytes, a)\nb.tlv: " + percent(nb, b.size()) +
                       " (" + std::to_string(nb) + " => " + std::to_string(b.size()) +
                       " bytes, b)\n");
  EXPECT_EQ(files(), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(read_file("a"), a);
  EXPECT_EQ(read_file("b"), b);
  // -k keeps (the default); -o names the output, refuses several inputs.
  r = run({"-k", "-o", "out.frame", "a"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file("out.frame"), frame_of(a, 0));
  r = run({"-o", "out.frame", "a"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tolvarine: out.frame already exists; not overwritten (use -f to replace it)\n");
  r = run({"-o", "x", "a", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tolvarine: -o takes a single input file\n");
  EXPECT_EQ(run({"-o", "-", "a"}).out, run({"-c", "a"}).out);
  r = run({"-d", "-o", "a.again", "out.frame"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file("a.again"), a);
  // Names the command will not take.
  write_file("plain", a);
  r = run({"-d", "plain", "a", "-o", "a"});
  EXPECT_EQ(r.status, 1);
  r = run({"-d", "plain"});
  EXPECT_EQ(r.err, "tolvarine: plain: unknown suffix (.tlv expected) -- ignored\n");
  r = run({"out.frame", "-o", "out.frame", "-f"});
  EXPECT_EQ(r.err, "tolvarine: out.frame: is the input out.frame too; not overwritten\n");
  EXPECT_EQ(read_file("out.frame"), frame_of(a, 0));
  ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
  r = run({"folder"});
  EXPECT_EQ(r.err, "tolvarine: folder: is a directory -- ignored\n");
  write_file("c.tlv", frame_of(a, 0));
  r = run({"c.tlv"});
  EXPECT_EQ(r.err, "tolvarine: c.tlv: already has the .tlv suffix -- ignored\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Command, VerboseLinesAndTheModeAndTimesOfTheInput) {
  const bytes a = sample(100000, 3);
  write_file("a", a);
  ASSERT_EQ(chmod(path("a").c_str(), 0640), 0);
  const timespec times[2] = {{1000000000, 0}, {1000000000, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, path("a").c_str(), times, 0), 0);
  const size_t n = frame_of(a, 0).size();
  outcome r = run({"-v", "a"});
  EXPECT_EQ(r.status, 0);
  const uint64_t per = n * 10000 / a.size();
  char line[200];
  std::snprintf(line, sizeof line, "a: %llu.%02llu%% (%zu => %zu bytes, a.tlv)\n",
                (unsigned long long)(per / 100), (unsigned long long)(per % 100), a.size(), n);
  EXPECT_EQ(r.err, line);
  struct stat st;
  ASSERT_EQ(stat(path("a.tlv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500);
  ASSERT_EQ(std::remove(path("a").c_str()), 0);
  r = run({"-dv", "a.tlv"});
  EXPECT_EQ(r.err, "a.tlv: " + percent(n, a.size()) + " (" + std::to_string(n) + " => " +
                       std::to_string(a.size()) + " bytes, a)\n");
  ASSERT_EQ(stat(path("a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  // -q: nothing but errors.
  EXPECT_EQ(run({"-q", "-f", "a"}).err, "");
  r = run({"-t", "-v", "a.tlv"});
  EXPECT_EQ(r.err, "a.tlv: " + percent(n, a.size()) + " (" + std::to_string(n) + " => " +
                       std::to_string(a.size()) + " bytes, OK)\n");
}

TEST_F(Command, DamagedAndCutFramesFailWithTheirOffset) {
  const bytes data = sample(3 << 20, 7);
  for (int f = 0; f < 3; f++) {
    SCOPED_TRACE(formats[f]);
    const bytes frame = frame_of(data, f);
    struct row {
      bytes input;
      std::string line;
    };
    bytes flipped = frame;
    // One bit in the middle of the frame. Which check notices it depends on what the byte belongs
    // to, so this case is kept out of the table of exact messages.
    flipped[frame.size() / 2] ^= 0x10;
    bytes bad_end = frame;
    // The third byte from the end lies in the checksum that closes the frame. The error is
    // reported where that checksum starts, 8 bytes before the end, not at the changed byte.
    bad_end[frame.size() - 3] ^= 1;
    const size_t cut = frame.size() - 100;
    const row rows[] = {
        {bytes(frame.begin(), frame.begin() + cut),
         "frame cut short at byte " + std::to_string(cut)},
        {bytes(frame.begin(), frame.begin() + 10), "frame cut short at byte 10"},
        {{}, "frame cut short at byte 0"},
        {bad_end, "checksum mismatch at byte " + std::to_string(frame.size() - 8)},
        {text("plain text, not a frame"), "not a frame at byte 0"},
        {cat({frame, text("trailing")}), "not a frame at byte " + std::to_string(frame.size())},
    };
    for (const row& r : rows) {
      write_file("x.tlv", r.input);
      // With -df the command is allowed to replace x, so finding the old text afterwards shows
      // that a failed run does not put partial output in its place.
      write_file("x", text("kept"));
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"-df", "x.tlv"}, {"-t", "x.tlv"}}) {
        const outcome o = run(args);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "tolvarine: x.tlv: " + r.line + "\n");
        EXPECT_EQ(files(), (std::set<std::string>{"x", "x.tlv"}));
        EXPECT_EQ(read_file("x"), text("kept"));
      }
      setup s;
      // The same bytes through a pipe must give the same offset, with stdin as the name. The empty
      // row works as well, since run() closes the pipe at once.
      s.input = r.input;
      const outcome piped = run({"-d", "-T2"}, s);
      EXPECT_EQ(piped.status, 1);
      EXPECT_EQ(piped.err, "tolvarine: stdin: " + r.line + "\n");
    }
    // A flipped byte in the middle fails, whatever it hit.
    write_file("x.tlv", flipped);
    const outcome o = run({"-t", "-T0", "x.tlv"});
    EXPECT_EQ(o.status, 1);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(o.err.rfind("tolvarine: x.tlv: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(" at byte "), std::string::npos) << o.err;
  }
}

TEST_F(Command, AnyThreadCountAndTheMemoryLimit) {
  // Counts at the cap and past it, up to past what 32 bits hold, run at the
  // cap with the same frame; more blocks than threads.
  const bytes data = sample(150 << 16, 3);
  const bytes frame = frame_of(data, 0, 16);
  write_file("data", data);
  for (const char* threads : {"-T64", "-T65", "-T4294967295", "-T99999999999999999999999"}) {
    SCOPED_TRACE(threads);
    const outcome r = run({"-f", "-B", "64K", threads, "data"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file("data.tlv"), frame);
    const outcome back = run({"-dc", threads, "data.tlv"});
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(bytes(back.out.begin(), back.out.end()), data);
  }
  // The largest block at the limit, written as a number or with its unit;
  // just past it, refused.
  for (const char* size : {"67108864", "64M"}) {
    const outcome r = run({"-c", "-B", size, "data"});
    EXPECT_EQ(r.status, 0) << size << r.err;
    EXPECT_EQ(bytes(r.out.begin(), r.out.end()), frame_of(data, 0, 26)) << size;
  }
  EXPECT_EQ(run({"-c", "-B", "134217728", "data"}).err,
            "tolvarine: bad block size '134217728' (a power of two from 64K to 64M)\n");
  // A limit of two 1 MiB blocks decodes a frame of 1 MiB blocks; one byte
  // under it refuses the frame at its header, and leaves nothing.
  const bytes big = frame_of(data, 1, 20);
  write_file("big.tlv", big);
  ASSERT_EQ(std::remove(path("data").c_str()), 0);
  ASSERT_EQ(std::remove(path("data.tlv").c_str()), 0);
  for (const char* limit : {"-M2M", "--memory=2097152", "-M1G"}) {
    const outcome r = run({"-dc", "-T0", limit, "big.tlv"});
    EXPECT_EQ(r.status, 0) << limit << r.err;
    EXPECT_EQ(bytes(r.out.begin(), r.out.end()), data) << limit;
  }
  const outcome refused = run({"-d", "-T4", "--memory=2097151", "big.tlv"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tolvarine: big.tlv: past the memory limit at byte 7\n");
  EXPECT_EQ(files(), std::set<std::string>{"big.tlv"});
  for (const char* bad : {"-M0", "-Mx", "-M3T"}) {
    const outcome r = run({"-d", bad, "big.tlv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("tolvarine: bad memory limit '") + (bad + 2) + "'\n");
  }
}

TEST_F(Command, Lists) {
  const bytes a = sample(2500000, 4), b = sample(1000, 5);
  write_file("a.tlv", frame_of(a, 2, 21));
  // Two frames back to back in one file: the listing should count 2 frames and add up their sizes.
  write_file("b.tlv", cat({frame_of(b, 0, 16, false), frame_of(b, 0, 16, false)}));
  const outcome r = run({"-l", "a.tlv", "b.tlv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  char expected[1000];
  // Ratio is uncompressed over compressed size. The two files differ in format, block size and
  // check, so the total line has to say mixed in those columns.
  const size_t na = frame_of(a, 2, 21).size(), nb = 2 * frame_of(b, 0, 16, false).size();
  std::snprintf(
      expected, sizeof expected,
      "Frames  Skips Format Block       Compressed    Uncompressed   Ratio Check        Name\n"
      "     1      0 pp7    2M     %15zu %15zu %7.3f XXH3         a.tlv\n"
      "     2      0 b      64K    %15zu %15zu %7.3f none         b.tlv\n"
      "     3      0 mixed  mixed  %15zu %15zu %7.3f mixed        (total)\n",
      na, a.size(), double(a.size()) / double(na), nb, 2 * b.size(),
      double(2 * b.size()) / double(nb), na + nb, a.size() + 2 * b.size(),
      double(a.size() + 2 * b.size()) / double(na + nb));
  EXPECT_EQ(r.out, expected);
  const bytes whole = frame_of(a, 0);
  write_file("cut.tlv", bytes(whole.begin(), whole.begin() + 500000));
  const outcome c = run({"-l", "cut.tlv"});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.err.rfind("tolvarine: cut.tlv: frame cut short at byte ", 0), 0u) << c.err;
}

TEST_F(Command, BareStreamsOfThePrograms) {
  const bytes data = sample(400000, 6);
  const char* const programs[] = {TOLVARINE_B, TOLVARINE_PP, TOLVARINE_PP7};
  for (int f = 0; f < 3; f++) {
    SCOPED_TRACE(formats[f]);
    write_file("data", data);
    // The standalone program is started through the shell from inside the folder, behind the
    // emulator's words if there are any, and leaves its stream in data.Tolvarine.
    const std::string program_run = std::string("cd '") + dir_ + "' && " + test::emulator + " " +
                                    programs[f] + " data >/dev/null";
    ASSERT_EQ(std::system(program_run.c_str()), 0);
    const bytes stream = read_file("data.Tolvarine");
    // Moved aside so that the command can create data.Tolvarine itself without -f, and so that the
    // program's stream remains for decoding.
    ASSERT_EQ(std::rename(path("data.Tolvarine").c_str(), path("program.Tolvarine").c_str()), 0);
    // The same bytes as the program's, and its stream back.
    EXPECT_EQ(run({"--raw", "-F", formats[f], "data"}).status, 0);
    EXPECT_EQ(read_file("data.Tolvarine"), stream);
    EXPECT_EQ(run({"--raw", "-F", formats[f], "-d", "-o", "back", "program.Tolvarine"}).status, 0);
    EXPECT_EQ(read_file("back"), data);
    // On standard input, the stream in pieces of every length a pipe gives.
    setup s;
    s.input = stream;
    const outcome piped = run({"--raw", "-F", formats[f], "-d"}, s);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(bytes(piped.out.begin(), piped.out.end()), data);
    // A bare stream is not a frame, and a malformed one says where.
    s.input = stream;
    EXPECT_EQ(run({"-d"}, s).err, "tolvarine: stdin: not a frame at byte 0\n");
    // This byte begins a match, but at the start of a stream there is no earlier output to copy
    // from, so the error belongs to byte 0.
    s.input = {0xFF};
    const outcome bad = run({"--raw", "-F", formats[f], "-t", "-"}, s);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "tolvarine: stdin: malformed stream at byte 0\n");
    // The next format uses the same names without -f and would be refused if any of these outputs
    // remained.
    for (const char* name : {"data", "data.Tolvarine", "back", "program.Tolvarine"}) {
      std::remove(path(name).c_str());
    }
  }
  const outcome r = run({"--raw", "x"});
  EXPECT_EQ(r.status, 1);
  // The file x does not exist either, yet the complaint is about the missing format: the options
  // are checked before any input is opened.
  EXPECT_EQ(r.err, "tolvarine: --raw needs the format of the bare stream: -F b, pp or pp7\n");
}

TEST_F(Command, OptionsHelpAndVersion) {
  outcome r = run({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: tolvarine [OPTION]... [FILE]...\n", 0), 0u);
  r = run({"--version"});
  EXPECT_EQ(r.out, std::string("tolvarine ") + TOLVARINE_VERSION_STRING + "\n");
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  const row rows[] = {
      {{"-x"}, "tolvarine: unknown option '-x'\nTry 'tolvarine --help' for help.\n"},
      {{"--fastest"}, "tolvarine: unknown option '--fastest'\nTry 'tolvarine --help' for help.\n"},
      {{"-5"}, "tolvarine: bad level '-5' (-1 to -4)\n"},
      {{"-19"}, "tolvarine: bad level '-19' (-1 to -4)\n"},
      {{"--raw", "-F", "b", "-1"},
       "tolvarine: --raw writes the three programs' stream, of one parse: no level is taken\n"},
      {{"-T"}, "tolvarine: option '-T' needs a value\n"},
      {{"-Tx"}, "tolvarine: bad thread count 'x'\n"},
      {{"-F", "lz4"}, "tolvarine: unknown format 'lz4' (b, pp or pp7)\n"},
      {{"-B", "3M"}, "tolvarine: bad block size '3M' (a power of two from 64K to 64M)\n"},
      {{"-B128M"}, "tolvarine: bad block size '128M' (a power of two from 64K to 64M)\n"},
      {{"--keep=1"}, "tolvarine: unknown option '--keep=1'\nTry 'tolvarine --help' for help.\n"},
  };
  for (const row& w : rows) {
    r = run(w.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, w.err);
    EXPECT_EQ(files(), std::set<std::string>{});
  }
  // After --, a name that looks like an option; bundled short options.
  write_file("-k", text("dash"));
  EXPECT_EQ(run({"-T0", "-qf", "--", "-k"}).status, 0);
  EXPECT_EQ(run({"-dcT2", "--", "-k.tlv"}).out, "dash");
}

// The options a text names: each "-x" and "--name" that stands as a word,
// with the manual page's "\-" read as "-".
std::set<std::string> options_named(std::string text) {
  for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
  for (const char* font : {"\\fR", "\\fP", "\\fB", "\\fI"}) {
    for (size_t at; (at = text.find(font)) != std::string::npos;) text.replace(at, 3, " ");
  }
  std::set<std::string> found;
  for (size_t at = 0; (at = text.find('-', at)) != std::string::npos;) {
    const bool starts_word = at == 0 || std::strchr(" \t\n'\"(", text[at - 1]) != nullptr;
    size_t end = at + 1;
    if (end < text.size() && text[end] == '-') end++;
    const size_t name = end;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                 (text[end] == '-' && end > name))) {
      end++;
    }
    const size_t length = end - name;
    const bool is_long = name == at + 2;
    if (starts_word && length > 0 && (is_long ? length > 1 : length == 1)) {
      found.insert(text.substr(at, end - at));
    }
    at = end;
  }
  return found;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Command, HelpManualPageAndCompletionNameTheSameOptions) {
  const std::string help = run({"--help"}).out;
  const std::string source = TOLVARINE_SOURCE_DIR;
  // The manual page's options are the tags of its OPTIONS section.
  const std::string man = read_text(source + "/man/tolvarine.1.in");
  const size_t from = man.find(".SH OPTIONS"), to = man.find(".SH", from + 1);
  ASSERT_NE(from, std::string::npos);
  std::string tags;
  for (size_t at = man.find(".TP\n", from); at < to; at = man.find(".TP\n", at + 1)) {
    tags += man.substr(at + 4, man.find('\n', at + 4) - at - 4) + "\n";
  }
  // The completion's are the words it offers after a dash.
  const std::string completion = read_text(source + "/programs/tolvarine.bash-completion.in");
  const size_t words = completion.find("compgen -W '-");
  ASSERT_NE(words, std::string::npos);
  const std::string offered =
      completion.substr(words + 12, completion.find('\'', words + 12) - words - 12);
  std::set<std::string> in_help = options_named(help.substr(help.find("\n\n")));
  in_help.erase("--");  // the end of the options, in the help's last line
  std::set<std::string> in_man = options_named(tags);
  in_man.erase("--");
  EXPECT_EQ(in_help, in_man);
  EXPECT_EQ(in_help, options_named(offered));
  EXPECT_GE(in_help.size(), 30u);
}

TEST_F(Command, InputsAShellGivesAndOutputsAUserNames) {
  const bytes data = sample(300000, 12);
  setup piped;
  piped.input = data;
  // /dev/stdin and a process substitution's /dev/fd/N: symbolic links to a
  // stream, read as one.
  outcome r = run({"-c", "/dev/stdin"}, piped);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bytes(r.out.begin(), r.out.end()), frame_of(data, 0));
  // A named pipe, to a name derived from it, and back; its writer comes
  // after the command has opened it, and must find it still waiting (a
  // writer that finds no reader gives up rather than hang the test).
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  bool written = false;
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; tries++) {
      fd = open(path("pipe").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    close(fd);
    written = done == data.size();
  });
  r = run({"pipe"});
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file("pipe.tlv"), frame_of(data, 0));
  ASSERT_EQ(std::remove(path("pipe").c_str()), 0);
  // A writable device is written as it is, never replaced.
  r = run({"-o", "/dev/null", "pipe.tlv"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(std::remove(path("pipe.tlv").c_str()), 0);
  // Folders: skipped with a line, walked with -r.
  fs::create_directories(path("top/inner"));
  write_file("top/a", text("first"));
  write_file("top/inner/b", text("second"));
  r = run({"top"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tolvarine: top: is a directory -- ignored\n");
  r = run({"-r", "--rm", "top"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* name : {"top/a.tlv", "top/inner/b.tlv"}) EXPECT_TRUE(fs::exists(path(name)));
  for (const char* name : {"top/a", "top/inner/b"}) EXPECT_FALSE(fs::exists(path(name)));
  EXPECT_EQ(run({"-dr", "top"}).status, 0);
  EXPECT_EQ(read_file("top/inner/b"), text("second"));
  EXPECT_EQ(run({"-r", "-o", "x", "top"}).status, 1);
  fs::remove_all(path("top"));
  // A symbolic link to a file is skipped unless -f follows it; --rm then
  // removes the link, never its target.
  write_file("target", data);
  ASSERT_EQ(symlink("target", path("link").c_str()), 0);
  r = run({"link"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tolvarine: link: is a symbolic link -- ignored (use -f to follow it)\n");
  r = run({"-f", "--rm", "link"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files(), (std::set<std::string>{"target", "link.tlv"}));
  // A dangling link where the output goes is a name taken.
  ASSERT_EQ(symlink("nowhere", path("target.tlv").c_str()), 0);
  r = run({"target"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "tolvarine: target.tlv already exists; not overwritten (use -f to replace it)\n");
  // Unique prefixes of long options, as gzip takes them; an ambiguous one.
  EXPECT_EQ(run({"--dec", "-c", "link.tlv"}).out, std::string(data.begin(), data.end()));
  r = run({"--r", "target"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tolvarine: option '--r' is ambiguous\nTry 'tolvarine --help' for help.\n");
  // Options that do nothing in a mode; what cannot reach standard output.
  EXPECT_EQ(run({"-t", "-o", "x", "link.tlv"}).err,
            "tolvarine: -t writes nothing: -o does nothing with it\n");
  EXPECT_EQ(run({"-l", "--rm", "link.tlv"}).err,
            "tolvarine: -l writes nothing: --rm does nothing with it\n");
  setup full;
  full.stdout_file = "/dev/full";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-V"}, {"--help"}, {"-l", "link.tlv"}, {"-dc", "link.tlv"}}) {
    r = run(args, full);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << args[0] << r.err;
  }
}

TEST_F(Command, OwnersBytesAndFilesWithoutASize) {
  const bytes data = sample(200000, 13);
  write_file("owned", data);
  // Run as root, the output keeps another user's owner and group, as
  // gzip's does.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path("owned").c_str(), 65534, 65534), 0);
    ASSERT_EQ(run({"owned"}).status, 0);
    struct stat st;
    ASSERT_EQ(stat(path("owned.tlv").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    ASSERT_EQ(std::remove(path("owned.tlv").c_str()), 0);
  }
  // -B in bytes as with a unit, at the largest block and past it.
  EXPECT_EQ(run({"-B", "67108864", "-c", "owned"}).out, run({"-B", "64M", "-c", "owned"}).out);
  EXPECT_EQ(run({"-B", "134217728", "-c", "owned"}).err,
            "tolvarine: bad block size '134217728' (a power of two from 64K to 64M)\n");
  // A file that reports no size, as /proc's do, is read to its end.
  if (fs::exists("/proc/self/status")) {
    const outcome r = run({"-c", "/proc/self/status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(r.out.size(), 20u);
  }
}

TEST_F(Command, ATerminalsEndOfInputEndsItAtOnce) {
  if (under_emulation()) GTEST_SKIP() << "the emulator's terminal handling is not ours";
  // A line typed, then one Ctrl-D: the command ends, with the line's frame.
  int master = -1;
  std::fflush(nullptr);
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(127);
    exec({"-o", "typed.tlv"});
  }
  ASSERT_GT(pid, 0);
  ASSERT_EQ(write(master, "typed line\n\x04", 12), 12);
  // A command that waited for a second end of input would be killed here.
  int status = 0;
  pid_t done = 0;
  for (int k = 0; k < 100 && done == 0; k++) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  EXPECT_NE(done, 0) << "still waiting after one end of input";
  EXPECT_EQ(status_of(status), 0);
  EXPECT_EQ(read_file("typed.tlv"), frame_of(text("typed line\n"), 0));
}

TEST_F(Command, TerminalsAndTheProgressLine) {
  if (under_emulation()) GTEST_SKIP() << "the emulator's terminal handling is not ours";
  // Text, so that the terminal adds a carriage return before each line feed
  // and changes nothing else.
  write_file("data", test::words(100000, 8));
  // Compressed data never goes to a terminal, nor is it read from one.
  outcome r = run_on_terminal({"-c", "data"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "tolvarine: stdout is a terminal; compressed data is not written to one (use -o or a "
            "redirection)\r\n");
  // Here the output defaults to standard output, which is the terminal, so this is refused just as
  // with -c.
  r = run_on_terminal({}, path("data"));
  EXPECT_EQ(r.status, 1);
  r = run_on_terminal({"-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "tolvarine: stdin is a terminal; compressed data is not read from one\r\n");
  EXPECT_EQ(files(), std::set<std::string>{"data"});
  // Decompressed data may go there.
  ASSERT_EQ(run({"data"}).status, 0);
  r = run_on_terminal({"-dc", "data.tlv"});
  EXPECT_EQ(r.status, 0);
  // The terminal turns each line feed into two characters, so the expected size is the 100000
  // bytes of text plus one for each line shown.
  EXPECT_EQ(r.out.size(), 100000u + std::count(r.out.begin(), r.out.end(), '\n'));
  // Work of more than a second shows one line, redrawn and then cleared.
  const bytes slow = sample(8 << 20, 9);
  // The frame goes to a file through -o, which leaves the terminal free for the progress line;
  // anything else printed there would break the checks below.
  r = run_on_terminal({"-o", "slow.tlv"}, "", &slow);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\rstdin: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" MiB read, "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.back(), '\r');  // cleared: spaces, then back to the start
  EXPECT_EQ(r.out.find('\n'), std::string::npos);
  EXPECT_EQ(read_file("slow.tlv"), frame_of(slow, 0));
  ASSERT_EQ(std::remove(path("slow.tlv").c_str()), 0);
  r = run_on_terminal({"-q", "-o", "slow.tlv"}, "", &slow);
  EXPECT_EQ(r.out, "");
}

TEST_F(Command, SignalsAndFullDisksLeaveNothingBehind) {
  const bytes data = sample(3 << 20, 10);
  write_file("data", data);
  write_file("data.tlv", text("existing"));
  // Halfway through the first write, a signal: no temporary file is left,
  // the existing output stays, and the signal ends the run.
  if (!built_with_sanitizers() && !under_emulation()) {
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
      setup st;
      st.signal_on_write = s;
      const outcome r = run({"-f", "-T2", "data"}, st);
      EXPECT_EQ(r.status, 128 + s);
      // The two names and nothing more: a leftover temporary file would be a third.
      EXPECT_EQ(files(), (std::set<std::string>{"data", "data.tlv"}));
      EXPECT_EQ(read_file("data.tlv"), text("existing"));
    }
  }
  // A signal while it waits on a pipe, with the temporary file on disk.
  {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      dup2(in[0], STDIN_FILENO);
      close(in[0]);
      close(in[1]);
      exec({"-f", "-o", "data.tlv"});
    }
    close(in[0]);
    // 1 MiB is more than a pipe holds by default on Linux, so this returns only once the command
    // has read a good part of it. The pipe then stays open, which keeps the command waiting for
    // more.
    ASSERT_EQ(write(in[1], data.data(), 1 << 20), 1 << 20);
    bool temp_seen = false;
    // Waits up to 200 times 20 milliseconds, about 4 seconds, for a third name beside data and
    // data.tlv, so that the signal arrives while the temporary file exists.
    for (int k = 0; k < 200 && !temp_seen; k++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      temp_seen = files().size() == 3;
    }
    EXPECT_TRUE(temp_seen);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    // Closed only after the command has ended; an earlier end of input could let it finish
    // normally and replace data.tlv.
    close(in[1]);
    EXPECT_EQ(status_of(status), 128 + SIGINT);
    EXPECT_EQ(files(), (std::set<std::string>{"data", "data.tlv"}));
    EXPECT_EQ(read_file("data.tlv"), text("existing"));
  }
  // A disk that fills: one line, status 1, nothing left, on one thread and
  // with the writer on its own.
  setup full;
  // Far below the size of the frame, as the random quarter of data alone is 786432 bytes and
  // hardly shrinks, so the limit is met in the middle of writing.
  full.file_size = 100000;
  outcome r;
  for (const char* threads : {"-T1", "-T2"}) {
    r = run({"-f", threads, "data"}, full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tolvarine: data.tlv: cannot write: File too large\n");
    EXPECT_EQ(files(), (std::set<std::string>{"data", "data.tlv"}));
    EXPECT_EQ(read_file("data.tlv"), text("existing"));
  }
  setup dev_full;
  // Writes to this device fail with ENOSPC, which tests a full disk on standard output without
  // filling one.
  dev_full.stdout_file = "/dev/full";
  for (const char* threads : {"-T1", "-T2"}) {
    r = run({"-c", threads, "data"}, dev_full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tolvarine: stdout: cannot write: No space left on device\n");
  }
  // A folder it may not write in.
  if (!under_emulation()) {
    ASSERT_EQ(mkdir(path("locked").c_str(), 0555), 0);
    write_file("locked/x", text("x"));
    setup nobody;
    nobody.unprivileged = true;
    // mkdtemp creates the folder with mode 0700, which the unprivileged user could not enter.
    // Opening it up makes the locked subfolder the reason for the failure.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    r = run({"locked/x"}, nobody);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tolvarine: locked/x.tlv: Permission denied\n");
  }
}

}  // namespace
}  // namespace tolvarine
