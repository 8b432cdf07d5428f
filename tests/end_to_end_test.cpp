// The programs as a user runs them: the real binaries on files in a temporary
// folder, checking what they print, their exit status and every file left.
//
// On Windows, the same suite with the programs started by CreateProcessW;
// what has no Windows counterpart here (FIFOs, resource limits, signals,
// permissions, sysfs) is left out there, and tests/check-windows says so.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_data.h"

namespace tolvarine {
namespace {

using test::bytes;
using test::cat;
using test::repeat;
using test::text;

struct program {
  const char* name;
  const char* path;
  const char* banner;
};

const program base{"b", TOLVARINE_B,
                   "Tolvarine 1-PELMA_1GB: whole-file LZSS, 8-byte matches, 16 KiB window\n"};
const program plus_plus{
    "pp", TOLVARINE_PP,
    "Tolvarine 1-PELMA++_1GB: whole-file LZSS, 16- and 4-byte matches, 16 KiB window\n"};
const program seven_bit{
    "pp7", TOLVARINE_PP7,
    "Tolvarine 1-PELMA++_1GB_7bit: whole-file LZSS, 8-byte matches, 135-byte window\n"};
const program* const all_programs[] = {&base, &plus_plus, &seven_bit};

const char final_line[] = "|; Each rotation means 128KB are encoded; Done 100%\n";

#if defined(_WIN32)
using rlim_t = unsigned long long;
constexpr rlim_t RLIM_INFINITY = ~0ull;
#endif

namespace fs = std::filesystem;

struct run_result {
  int status;
  std::string out;
};

struct limits {
  rlim_t file_size = RLIM_INFINITY;
  rlim_t address_space = RLIM_INFINITY;
  bool unprivileged = false;    // as root, run as nobody so that permissions apply
  int signal_on_write = 0;      // raised halfway through the first write to a file
  bool hangup_ignored = false;  // as under nohup
};

constexpr rlim_t unlimited = RLIM_INFINITY;

using test::built_with_sanitizers;
using test::under_emulation;

// The rate figure depends on the machine; everything else is fixed text.
std::string without_rate(const std::string& out) {
  const std::string label = "RAM-to-RAM performance: ";
  std::string masked;
  size_t from = 0;
  for (size_t at; (at = out.find(label, from)) != std::string::npos;) {
    const size_t digits = at + label.size();
    size_t end = digits;
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') end++;
    masked += out.substr(from, digits - from);
    masked += end > digits ? "#" : "";
    from = end;
  }
  return masked + out.substr(from);
}

std::string compress_text(const program& p, size_t size, const std::string& progress = final_line) {
  return p.banner + ("Compressing " + std::to_string(size) + " bytes ...\n") + progress +
         "RAM-to-RAM performance: # KB/s.\n";
}

std::string decompress_text(const program& p, size_t size) {
  return p.banner + ("Decompressing " + std::to_string(size) + " bytes ...\n") +
         "RAM-to-RAM performance: # MB/s.\n";
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    const fs::path base = fs::temp_directory_path();
    for (unsigned k = 0; dir_.empty() && k < 1000; k++) {
      const fs::path p = base / ("tolvarine-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(k));
      std::error_code e;
      if (fs::create_directory(p, e)) dir_ = p.generic_string();
    }
    ASSERT_FALSE(dir_.empty());
#else
    char pattern[] = "/tmp/tolvarine-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
#endif
  }

  void TearDown() override {
#if defined(_WIN32)
    std::error_code e;
    fs::remove_all(dir_, e);
    ASSERT_FALSE(e) << e.message();
#else
    const std::string command = "chmod -R u+w '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
#endif
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write_file(const std::string& name, const bytes& data) const {
    std::ofstream f(path(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    ASSERT_TRUE(f.good()) << name;
  }

  size_t read_file_size(const std::string& name) const {
    std::error_code e;
    const uintmax_t size = fs::file_size(path(name), e);
    return e ? 0 : size_t(size);
  }

  // 0 once name is removed, as unlink gives it.
  int remove_file(const std::string& name) const {
    std::error_code e;
    return fs::remove(path(name), e) ? 0 : -1;
  }

  int make_folder(const std::string& name) const {
    std::error_code e;
    return fs::create_directory(path(name), e) ? 0 : -1;
  }

  bytes read_file(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  // Every entry of the folder, recursively, with "/" after folders.
  std::set<std::string> files(const std::string& sub = "") const {
    std::set<std::string> names;
    std::error_code e;
    for (const fs::directory_entry& entry : fs::directory_iterator(path(sub), e)) {
      const std::string name = entry.path().filename().u8string();
      const std::string rel = sub.empty() ? name : sub + "/" + name;
      if (entry.is_directory(e) && !entry.is_symlink(e)) {
        names.insert(rel + "/");
        for (const std::string& inner : files(rel)) names.insert(inner);
      } else {
        names.insert(rel);
      }
    }
    return names;
  }

  // Runs the program in the temporary folder with args after its name.
#if defined(_WIN32)
  static std::wstring wide(const std::string& s) {
    std::wstring w(s.size() * 2 + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), int(s.size()), &w[0], int(w.size()));
    w.resize(size_t(n > 0 ? n : 0));
    return w;
  }

  // An argument quoted as CommandLineToArgvW reads it back.
  static std::wstring quoted(const std::wstring& a) {
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : a) {
      if (c == L'\\') {
        backslashes++;
        continue;
      }
      q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
      backslashes = 0;
      q += c;
    }
    q.append(2 * backslashes, L'\\');
    return q + L"\"";
  }

  run_result run(const program& p, const std::vector<std::string>& args, const limits& = {}) const {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return {-1, "pipe failed"};
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = quoted(wide(p.path));
    for (const std::string& a : args) command += L" " + quoted(wide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    std::fflush(nullptr);
    const std::wstring folder = wide(dir_);
    const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &si, &pi);
    CloseHandle(write_end);
    if (!started) {
      CloseHandle(read_end);
      return {-1, "CreateProcessW failed"};
    }
    std::string out;
    char buffer[65536];
    for (DWORD r; ReadFile(read_end, buffer, sizeof buffer, &r, nullptr) && r > 0;)
      out.append(buffer, r);
    CloseHandle(read_end);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return {int(status), without_rate(out)};
  }
#else
  run_result run(const program& p, const std::vector<std::string>& args,
                 const limits& l = {}) const {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {-1, "pipe failed"};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(pipe_fds[1], STDOUT_FILENO);
      close(pipe_fds[0]);
      close(pipe_fds[1]);
      if (chdir(dir_.c_str()) != 0) _exit(127);
      const rlimit fsize{l.file_size, l.file_size};
      const rlimit as{l.address_space, l.address_space};
      setrlimit(RLIMIT_FSIZE, &fsize);
      setrlimit(RLIMIT_AS, &as);
      if (l.unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        _exit(127);
      if (l.signal_on_write != 0) {
        setenv("LD_PRELOAD", TOLVARINE_RAISE_ON_WRITE, 1);
        setenv("TOLVARINE_TEST_SIGNAL", std::to_string(l.signal_on_write).c_str(), 1);
      }
      if (l.hangup_ignored) signal(SIGHUP, SIG_IGN);
      std::vector<std::string> words = test::command_line(p.path, args);
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(pipe_fds[1]);
    std::string out;
    char buffer[65536];
    for (ssize_t r; (r = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
      out.append(buffer, size_t(r));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), without_rate(out)};
  }

#endif

  std::string dir_;
};

TEST_F(EndToEnd, StreamsOfEachProgram) {
  struct row {
    const program* p;
    bytes input;
    bytes stream;
  };
  const row rows[] = {
      {&base, repeat(20, 0), cat({{0x08}, repeat(8, 0), {0x80, 0x00, 0x04}, repeat(4, 0)})},
      {&plus_plus, repeat(20, 0),
       cat({{0x08}, repeat(4, 0), {0x03, 0x00, 0x13, 0x00, 0x23, 0x00, 0x33, 0x00}})},
      {&seven_bit, repeat(20, 0), cat({{0x10}, repeat(8, 0), {0x01, 0x08}, repeat(4, 0), {0x00}})},
      {&base, {0x41}, {0x01, 0x41}},
      {&plus_plus, {0x41}, {0x02, 0x41}},
      {&seven_bit, {0x41, 0x42}, {0x04, 0x41, 0x42, 0x00}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.p->name);
    write_file("data.bin", r.input);
    const run_result c = run(*r.p, {"data.bin"});
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, compress_text(*r.p, r.input.size()));
    EXPECT_EQ(read_file("data.bin.Tolvarine"), r.stream);

    ASSERT_EQ(remove_file("data.bin"), 0);
    const run_result d = run(*r.p, {"data.bin.Tolvarine"});
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.out, decompress_text(*r.p, r.stream.size()));
    EXPECT_EQ(read_file("data.bin"), r.input);
    EXPECT_EQ(files(), (std::set<std::string>{"data.bin", "data.bin.Tolvarine"}));
    ASSERT_EQ(remove_file("data.bin.Tolvarine"), 0);
  }
}

TEST_F(EndToEnd, RoundTripsRealFiles) {
  bytes sources;
  for (const char* f : {"/driver/driver.cpp", "/codec/format_pp.cpp", "/codec/greedy.h",
                        "/search/pair_skip_search.cpp", "/tests/codec_test.cpp"}) {
    std::ifstream in(std::string(TOLVARINE_SOURCE_DIR) + f, std::ios::binary);
    sources.insert(sources.end(), std::istreambuf_iterator<char>(in),
                   std::istreambuf_iterator<char>());
  }
  ASSERT_GT(sources.size(), 10000u);
  const std::pair<const char*, bytes> inputs[] = {
      {"sources.txt", sources},
      {"words.txt", test::words(2 << 20, 9)},
      {"random.bin", test::random_bytes(200000, 10)},
  };
  for (const program* p : all_programs) {
    for (const auto& [name, data] : inputs) {
      SCOPED_TRACE(std::string(p->name) + " " + name);
      write_file(name, data);
      ASSERT_EQ(run(*p, {name}).status, 0);
      const bytes stream = read_file(std::string(name) + ".Tolvarine");
      EXPECT_LE(stream.size(), data.size() + (data.size() + 126) / 127 + 1);
      ASSERT_EQ(remove_file(name), 0);
      const run_result d = run(*p, {std::string(name) + ".Tolvarine"});
      EXPECT_EQ(d.status, 0);
      EXPECT_EQ(d.out, decompress_text(*p, stream.size()));
      EXPECT_TRUE(read_file(name) == data);
      ASSERT_EQ(remove_file(std::string(name) + ".Tolvarine"), 0);
    }
  }
}

// Progress lines of inputs without any match: one line per 128 KiB crossed,
// percentages in single precision, and the final line after them.
TEST_F(EndToEnd, ProgressLines) {
  const std::string line = "; Each rotation means 128KB are encoded; Done ";
  const std::string exactly_128k = "|" + line + "100%\r" + "/" + line + "100%\n";
  const std::string six_steps = "|" + line + "16%\r" + "/" + line + "33%\r" + "-" + line + "50%\r" +
                                "\\" + line + "66%\r" + "|" + line + "83%\r" + "/" + line +
                                "99%\r" + "-" + line + "100%\n";
  struct row {
    const program* p;
    size_t size;
    const std::string& progress;
  };
  const row rows[] = {
      {&seven_bit, 131072, exactly_128k},
      {&seven_bit, 786432, six_steps},
      {&base, 786432, six_steps},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.p->name) + " " + std::to_string(r.size));
    write_file("random.bin", test::random_bytes(r.size, 11));
    const run_result c = run(*r.p, {"random.bin"});
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, compress_text(*r.p, r.size, r.progress));
    // No match at all: every byte a literal, and the seven-bit pad byte.
    const size_t literal = r.size + (r.size + 126) / 127;
    EXPECT_EQ(read_file("random.bin.Tolvarine").size(),
              literal + (r.p == &seven_bit ? literal & 1 : 0));
  }
}

TEST_F(EndToEnd, Naming) {
  const bytes data = test::text("some data");
  ASSERT_EQ(make_folder("sub"), 0);
  write_file("sub/a.txt", data);
  write_file("b.tolvarine", data);
  ASSERT_EQ(run(seven_bit, {"sub/a.txt", "ignored", "also ignored"}).status, 0);
  ASSERT_EQ(run(seven_bit, {"b.tolvarine"}).status, 0);
  // A double suffix loses one; an existing output is replaced.
  ASSERT_EQ(std::rename(path("sub/a.txt.Tolvarine").c_str(),
                        path("sub/a.txt.Tolvarine.Tolvarine").c_str()),
            0);
  write_file("sub/a.txt.Tolvarine", test::text("old contents"));
  EXPECT_EQ(run(seven_bit, {"sub/a.txt.Tolvarine.Tolvarine"}).status, 0);
  EXPECT_EQ(read_file("sub/a.txt.Tolvarine"), data);
  EXPECT_EQ(files(),
            (std::set<std::string>{"b.tolvarine", "b.tolvarine.Tolvarine", "sub/", "sub/a.txt",
                                   "sub/a.txt.Tolvarine", "sub/a.txt.Tolvarine.Tolvarine"}));
}

TEST_F(EndToEnd, LongPaths) {
  // No fixed name buffer: a path far longer than 256 bytes works.
  const std::string folder(200, 'd');
  const std::string name = folder + "/" + std::string(200, 'f');
  ASSERT_EQ(make_folder(folder), 0);
  const bytes data = test::words(5000, 12);
  write_file(name, data);
  for (const program* p : all_programs) {
    SCOPED_TRACE(p->name);
    ASSERT_EQ(run(*p, {name}).status, 0);
    ASSERT_EQ(remove_file(name), 0);
    ASSERT_EQ(run(*p, {name + ".Tolvarine"}).status, 0);
    EXPECT_EQ(read_file(name), data);
  }
}

TEST_F(EndToEnd, EmptyFiles) {
  for (const program* p : all_programs) {
    SCOPED_TRACE(p->name);
    write_file("empty", {});
    const run_result c = run(*p, {"empty"});
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, compress_text(*p, 0));
    EXPECT_EQ(read_file("empty.Tolvarine"), bytes{});
    ASSERT_EQ(remove_file("empty"), 0);
    const run_result d = run(*p, {"empty.Tolvarine"});
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.out, decompress_text(*p, 0));
    EXPECT_EQ(files(), (std::set<std::string>{"empty", "empty.Tolvarine"}));
    ASSERT_EQ(remove_file("empty.Tolvarine"), 0);
  }
}

// Failures found before the output is opened: one line, status 13, and the
// folder exactly as it was, including an existing file of the output name.
void make_sparse(const std::string& path, long long size) {
#if defined(_WIN32)
  std::ofstream(path, std::ios::binary).close();
  std::error_code e;
  fs::resize_file(path, uintmax_t(size), e);
  ASSERT_FALSE(e) << path;
#else
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ftruncate(fd, size), 0) << path;  // sparse: no disk, no time
  close(fd);
#endif
}

// Failures found before the output is opened: one line, status 13, and the
// folder exactly as it was, including an existing file of each output name.
TEST_F(EndToEnd, FailuresBeforeOutput) {
  ASSERT_EQ(make_folder("folder"), 0);
#if !defined(_WIN32)
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
#endif
  make_sparse(path("big.bin"), (1ll << 30) + 1);
  make_sparse(path("huge.bin"), 1ll << 31);
  make_sparse(path("huge.Tolvarine"), 1ll << 31);
  const std::map<std::string, bytes> streams = {{"b", {0x01, 0x41, 0x80, 0x00}},
                                                {"pp", {0x02, 0x41, 0x03, 0x00}},
                                                {"pp7", {0x02, 0x41, 0x01, 0x00}}};
  const std::vector<std::string> existing = {
      "folder.Tolvarine",   "fifo.Tolvarine", "bad",    "big.bin.Tolvarine",
      "huge.bin.Tolvarine", "huge",           "missing"};
  for (const std::string& name : existing) write_file(name, text("existing output " + name));

  // Refusals of large files come before any buffer is allocated, so they
  // hold under an address-space limit far below the file's size.
  const rlim_t small = built_with_sanitizers() ? unlimited : rlim_t(64) << 20;
  struct row {
    std::vector<std::string> args;
    std::string message;
    limits l;
  };
  const row rows[] = {
    {{}, "Usage: Tolvarine filename\n", {}},
    {{"missing.txt"}, "Tolvarine: Can't open 'missing.txt' file.\n", {}},
    {{"missing.Tolvarine"}, "Tolvarine: Can't open 'missing.Tolvarine' file.\n", {}},
    {{""}, "Tolvarine: Can't open '' file.\n", {}},
    {{"folder"}, "Tolvarine: Can't open 'folder' file.\n", {}},
#if defined(_WIN32)
    {{"NUL"}, "Tolvarine: Can't open 'NUL' file.\n", {}},
    {{"CON"}, "Tolvarine: Can't open 'CON' file.\n", {}},
#else
    {{"fifo"}, "Tolvarine: Can't open 'fifo' file.\n", {}},
#endif
    {{"big.bin"}, "Tolvarine: 'big.bin' file is too large.\n", {unlimited, small}},
    {{"huge.bin"}, "Tolvarine: 'huge.bin' file is too large.\n", {unlimited, small}},
    {{"huge.Tolvarine"}, "Tolvarine: 'huge.Tolvarine' file is too large.\n", {unlimited, small}},
  };
  for (const program* p : all_programs) {
    write_file("bad.Tolvarine", streams.at(p->name));
    const std::set<std::string> before = files();
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(p->name) + " " + (r.args.empty() ? "(none)" : r.args[0]));
      const run_result result = run(*p, r.args, r.l);
      EXPECT_EQ(result.status, 13);
      EXPECT_EQ(result.out, p->banner + r.message);
    }
    const run_result bad = run(*p, {"bad.Tolvarine"});
    EXPECT_EQ(bad.status, 13);
    EXPECT_EQ(bad.out,
              std::string(p->banner) + "Decompressing 4 bytes ...\n" +
                  "Tolvarine: 'bad.Tolvarine' is not a valid stream (bad token at byte 2).\n");
    EXPECT_EQ(files(), before);
    for (const std::string& name : existing) {
      EXPECT_EQ(read_file(name), text("existing output " + name)) << name;
    }
  }
}

#if !defined(_WIN32)  // resource limits, signals, permissions or sysfs
// A file that claims more bytes than a read returns (sysfs files report a
// size of one page) is a short read.
TEST_F(EndToEnd, ShortRead) {
  const char* name = "/sys/kernel/uevent_seqnum";
  struct stat st;
  if (stat(name, &st) != 0 || st.st_size <= 64) GTEST_SKIP() << "no sysfs file to read short";
  const run_result r = run(seven_bit, {name});
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.out, std::string(seven_bit.banner) + "Tolvarine: Can't read '" + name + "' file.\n");
}
#endif

// Streams of valid tokens that would decode past 1 GiB: the decoder stops at
// the token that would cross it.
TEST_F(EndToEnd, StreamsDecodingPastTheCapacity) {
  struct row {
    const program* p;
    bytes head;   // a literal run
    bytes token;  // a valid match
    uint32_t token_output;
  };
  const row rows[] = {
      {&base, cat({{0x08}, repeat(8, 1)}), {0x80, 0x00}, 8},
      {&plus_plus, cat({{0x20}, repeat(16, 1)}), {0x31, 0x00}, 16},
      {&seven_bit, cat({{0x10}, repeat(8, 1)}), {0x01}, 8},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.p->name);
    const size_t head_output = r.head.size() - 1;
    const size_t fitting = ((1u << 30) - head_output) / r.token_output;
    const size_t tokens = fitting + 100;
    {
      std::ofstream f(path("long.Tolvarine"), std::ios::binary);
      f.write(reinterpret_cast<const char*>(r.head.data()), std::streamsize(r.head.size()));
      bytes block;
      for (int k = 0; k < 65536; k++) block.insert(block.end(), r.token.begin(), r.token.end());
      for (size_t written = 0; written < tokens; written += 65536) {
        f.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
      }
      ASSERT_TRUE(f.good());
    }
    const size_t size = read_file_size("long.Tolvarine");
    const run_result result = run(*r.p, {"long.Tolvarine"});
    EXPECT_EQ(result.status, 13);
    EXPECT_EQ(result.out, std::string(r.p->banner) + "Decompressing " + std::to_string(size) +
                              " bytes ...\nTolvarine: 'long.Tolvarine' is not a valid stream (bad "
                              "token at byte " +
                              std::to_string(r.head.size() + fitting * r.token.size()) + ").\n");
    EXPECT_EQ(files(), (std::set<std::string>{"long.Tolvarine"}));
    ASSERT_EQ(remove_file("long.Tolvarine"), 0);
  }
}

#if !defined(_WIN32)  // resource limits, signals, permissions or sysfs
// Where the full decoding buffer cannot be had (ulimit -v, no overcommit), a
// stream is sized first and decoded into what it needs; the lines are those
// of any run. Only a stream whose output truly does not fit is refused.
TEST_F(EndToEnd, DecodingUnderAnAddressSpaceLimit) {
  if (built_with_sanitizers()) GTEST_SKIP() << "sanitizers need more address space";
  if (under_emulation()) GTEST_SKIP() << "the emulator needs more address space";
  const limits tight{RLIM_INFINITY, 64u << 20};
  struct row {
    const program* p;
    bytes bad;    // a run of one byte and a match reaching before the output
    bytes token;  // a match that copies the token's length from just behind
    size_t token_output;
  };
  const row rows[] = {
      {&base, {0x01, 'A', 0xFF, 0xFF}, {0x80, 0x00}, 8},
      {&plus_plus, {0x02, 'A', 0xFF, 0xFF}, {0x31, 0x00}, 16},
      {&seven_bit, {0x02, 'A', 0xFF}, {0x01}, 8},
  };
  const bytes data = cat({text(std::string(300000, 'x')), test::random_bytes(500000, 3),
                          text("and some text to end it with")});
  for (const row& r : rows) {
    SCOPED_TRACE(r.p->name);
    write_file("data", data);
    ASSERT_EQ(run(*r.p, {"data"}).status, 0);
    ASSERT_EQ(remove_file("data"), 0);
    const size_t stream_size = read_file_size("data.Tolvarine");
    run_result result = run(*r.p, {"data.Tolvarine"}, tight);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, decompress_text(*r.p, stream_size));
    EXPECT_EQ(read_file("data"), data);
    ASSERT_EQ(remove_file("data"), 0);
    ASSERT_EQ(remove_file("data.Tolvarine"), 0);

    write_file("bad.Tolvarine", r.bad);
    result = run(*r.p, {"bad.Tolvarine"}, tight);
    EXPECT_EQ(result.status, 13);
    EXPECT_EQ(result.out, std::string(r.p->banner) + "Decompressing " +
                              std::to_string(r.bad.size()) +
                              " bytes ...\nTolvarine: 'bad.Tolvarine' is not a valid stream (bad "
                              "token at byte " +
                              std::to_string(r.bad.size() - r.token.size()) + ").\n");

    // 100 MB of output from a stream a few times smaller, under 64 MiB.
    bytes big = {r.p == &base ? uint8_t(0x10) : uint8_t(0x20)};  // a run of 16
    big.resize(17, 'B');
    const size_t tokens = (100u << 20) / r.token_output;
    for (size_t k = 0; k < tokens; k++) big.insert(big.end(), r.token.begin(), r.token.end());
    write_file("big.Tolvarine", big);
    result = run(*r.p, {"big.Tolvarine"}, tight);
    EXPECT_EQ(result.status, 13);
    EXPECT_EQ(result.out, std::string(r.p->banner) +
                              "Tolvarine: Can't allocate memory for 'big.Tolvarine' file.\n");
    EXPECT_EQ(files(), (std::set<std::string>{"bad.Tolvarine", "big.Tolvarine"}));
    ASSERT_EQ(remove_file("bad.Tolvarine"), 0);
    ASSERT_EQ(remove_file("big.Tolvarine"), 0);
  }
}
#endif

#if !defined(_WIN32)  // resource limits, signals, permissions or sysfs
// Failures once the output is being written: the message after the rate
// line, no partial file, and an existing file of that name left as it was.
TEST_F(EndToEnd, FailuresWritingOutput) {
  const bytes data = test::random_bytes(20000, 13);
  const std::string long_name(250, 'n');  // its output name exceeds a folder entry
  write_file("data.bin", data);
  write_file(long_name, data);
  write_file("data.bin.Tolvarine", test::text("existing output"));
  ASSERT_EQ(make_folder("out"), 0);
  write_file(".Tolvarine", {});
  // A folder the program may read but not write in.
  ASSERT_EQ(make_folder("locked"), 0);
  write_file("locked/data.bin", data);
  write_file("locked/data.bin.Tolvarine", test::text("existing output"));
  ASSERT_EQ(chmod(path("locked/data.bin.Tolvarine").c_str(), 0666), 0);
  ASSERT_EQ(chmod(path("locked").c_str(), 0555), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  struct row {
    std::string input;
    std::string output;
    limits l;
  };
  const row rows[] = {
      {"data.bin", "data.bin.Tolvarine", limits{1000, RLIM_INFINITY}},  // short write
      {long_name, long_name + ".Tolvarine", limits{}},
      {"out.Tolvarine", "out", limits{}},  // a folder of the output name
      {".Tolvarine", "", limits{}},        // empty output name
      {"locked/data.bin", "locked/data.bin.Tolvarine", limits{unlimited, unlimited, true}},
  };
  for (const program* p : all_programs) {
    ASSERT_EQ(run(*p, {"data.bin"}).status, 0);
    ASSERT_EQ(std::rename(path("data.bin.Tolvarine").c_str(), path("out.Tolvarine").c_str()), 0);
    write_file("data.bin.Tolvarine", test::text("existing output"));
    const std::set<std::string> before = files();
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(p->name) + " " + r.input);
      const run_result result = run(*p, {r.input}, r.l);
      const bool decompress =
          r.input.size() >= 10 && r.input.substr(r.input.size() - 10) == ".Tolvarine";
      const size_t size = read_file(r.input).size();
      const std::string prefix = decompress ? decompress_text(*p, size) : compress_text(*p, size);
      EXPECT_EQ(result.status, 13);
      EXPECT_EQ(result.out, prefix + "Tolvarine: Can't write '" + r.output + "' file.\n");
      EXPECT_EQ(files(), before);
    }
    EXPECT_EQ(read_file("data.bin.Tolvarine"), test::text("existing output"));
    EXPECT_EQ(read_file("locked/data.bin.Tolvarine"), test::text("existing output"));
    ASSERT_EQ(remove_file("out.Tolvarine"), 0);
  }
}
#endif

#if !defined(_WIN32)  // resource limits, signals, permissions or sysfs
// A signal that ends the run while the output is being written takes the
// temporary file with it and leaves the final name as it was; the process
// ends by that signal. A signal the caller ignores stays ignored.
TEST_F(EndToEnd, InterruptedWhileWriting) {
  if (built_with_sanitizers()) GTEST_SKIP() << "the sanitizer runtime's write comes first";
  if (under_emulation()) GTEST_SKIP() << "a preloaded write would go into the emulator";
  const bytes data = cat({test::random_bytes(60000, 21), text(std::string(40000, 'w'))});
  for (const program* p : all_programs) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(p->name) + " signal " + std::to_string(signal_number));
      write_file("data", data);
      write_file("data.Tolvarine", text("existing output"));
      limits l;
      l.signal_on_write = signal_number;
      const run_result r = run(*p, {"data"}, l);
      EXPECT_EQ(r.status, 128 + signal_number);
      EXPECT_EQ(r.out, compress_text(*p, data.size()));
      EXPECT_EQ(files(), (std::set<std::string>{"data", "data.Tolvarine"}));
      EXPECT_EQ(read_file("data.Tolvarine"), text("existing output"));
      EXPECT_EQ(read_file("data"), data);
    }
    // Under nohup the hangup changes nothing: the run completes.
    ASSERT_EQ(remove_file("data.Tolvarine"), 0);
    limits l;
    l.signal_on_write = SIGHUP;
    l.hangup_ignored = true;
    const run_result r = run(*p, {"data"}, l);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(files(), (std::set<std::string>{"data", "data.Tolvarine"}));
    ASSERT_EQ(remove_file("data.Tolvarine"), 0);
    ASSERT_EQ(run(*p, {"data"}).status, 0);
    const bytes stream = read_file("data.Tolvarine");
    ASSERT_EQ(remove_file("data"), 0);
    // The same while decoding.
    limits d;
    d.signal_on_write = SIGTERM;
    EXPECT_EQ(run(*p, {"data.Tolvarine"}, d).status, 128 + SIGTERM);
    EXPECT_EQ(files(), (std::set<std::string>{"data.Tolvarine"}));
    EXPECT_EQ(read_file("data.Tolvarine"), stream);
    ASSERT_EQ(remove_file("data.Tolvarine"), 0);
  }
}
#endif

}  // namespace
}  // namespace tolvarine
