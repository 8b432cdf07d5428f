// The tolvarine command, in the manner of gzip, zstd and lz4: each file, or
// standard input, is coded in one pass (pipeline.h) to a temporary file
// beside its final name, which is renamed into place only once complete,
// or listed.
#include "driver/command/command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/command/messages.h"
#include "driver/command/options.h"
#include "driver/command/pipeline.h"
#include "driver/platform.h"
#include "tolvarine.h"

namespace tolvarine {

namespace {

constexpr char frame_suffix[] = ".tlv";
constexpr char raw_suffix[] = ".Tolvarine";

bool ends_with(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// ---- Listing.

// The listing's reader: a file, with whether reading it failed.
struct listed_file {
  platform::input_file* file;
  bool failed;
};

int64_t read_listed(void* source, void* data, size_t size) {
  auto* f = static_cast<listed_file*>(source);
  const int64_t n = platform::read_some(*f->file, static_cast<uint8_t*>(data), size);
  if (n < 0) f->failed = true;
  return n;
}

// Merges a setting into a total's: -1 is none yet, -2 mixed.
void merge_setting(int& field, int value) {
  if (value != -1) field = field == -1 || field == value ? value : -2;
}

// Adds the listing of one file to a total of several.
void add_listing(tolvarine_frame_listing& total, const tolvarine_frame_listing& l) {
  total.frames += l.frames;
  total.skippable += l.skippable;
  total.compressed += l.compressed;
  total.content += l.content;
  merge_setting(total.format, l.format);
  merge_setting(total.block_log, l.block_log);
  merge_setting(total.content_checksum, l.content_checksum);
  merge_setting(total.block_checksums, l.block_checksums);
}

std::string listed(int value, const char* name, const char* mixed) {
  if (value == -2) return mixed;
  if (value < 0 || name == nullptr) return "-";
  return name;
}

void print_listing(const tolvarine_frame_listing& l, const std::string& name) {
  std::string block = "-";
  if (l.block_log == -2) block = "mixed";
  if (l.block_log >= 20) block = std::to_string(1u << (l.block_log - 20)) + "M";
  if (l.block_log >= 0 && l.block_log < 20) block = std::to_string(1u << (l.block_log - 10)) + "K";
  std::string check =
      listed(l.content_checksum, l.content_checksum == 1 ? "XXH3" : "none", "mixed");
  if (l.block_checksums == 1) check += "+blocks";
  char ratio[32] = "-";
  if (l.compressed > 0) {
    std::snprintf(ratio, sizeof ratio, "%.3f", double(l.content) / double(l.compressed));
  }
  std::printf("%6llu %6llu %-6s %-6s %15llu %15llu %7s %-12s %s\n", (unsigned long long)l.frames,
              (unsigned long long)l.skippable,
              listed(l.format, tolvarine_format_name(l.format), "mixed").c_str(), block.c_str(),
              (unsigned long long)l.compressed, (unsigned long long)l.content, ratio, check.c_str(),
              name.c_str());
}

// ---- Files.

struct run {
  options o;
  buffers b;
  coder c;
  bool coder_made = false;
  bool listed_header = false;
  tolvarine_frame_listing total = TOLVARINE_FRAME_LISTING_INIT;
  uint64_t listed_files = 0;
};

// The output's name for an input name, or empty where the input has not the
// suffix to take off.
std::string output_name(const run& r, const std::string& name) {
  const char* suffix = r.o.raw ? raw_suffix : frame_suffix;
  if (r.o.action == mode::compress) return name + suffix;
  if (!ends_with(name, suffix) || name.size() == std::strlen(suffix)) return std::string();
  const std::string out = name.substr(0, name.size() - std::strlen(suffix));
  // A name that is only a folder and the suffix has nothing to decode to.
  return out.back() == '/' || out.back() == '\\' ? std::string() : out;
}

std::string error_text(int64_t e) {
  return std::string(tolvarine_error_name(e)) + " at byte " +
         std::to_string((unsigned long long)tolvarine_error_offset(e));
}

bool list_file(run& r, platform::input_file& in, const std::string& name) {
  tolvarine_frame_listing l = TOLVARINE_FRAME_LISTING_INIT;
  listed_file source{&in, false};
  const int64_t e = tolvarine_frame_list(read_listed, &source, &l);
  if (source.failed) {
    say("%s: cannot read: %s", shown(name).c_str(), platform::last_error().c_str());
    return false;
  }
  if (e != 0) {
    say("%s: %s", shown(name).c_str(), error_text(e).c_str());
    return false;
  }
  if (!r.listed_header) {
    std::printf("%6s %6s %-6s %-6s %15s %15s %7s %-12s %s\n", "Frames", "Skips", "Format", "Block",
                "Compressed", "Uncompressed", "Ratio", "Check", "Name");
    r.listed_header = true;
  }
  print_listing(l, shown(name));
  add_listing(r.total, l);
  r.listed_files++;
  return true;
}

// Codes one input (a name, or "-") and returns whether all went well.
bool do_file(run& r, const std::string& name) {
  const options& o = r.o;
  const bool from_stdin = name == "-";
  const bool encoding = o.action == mode::compress;
  platform::input_file in;
  platform::file_stamp stamp;
  uint64_t size = 0;
  bool sized = false;  // a regular file, whose size is known
  if (from_stdin) {
    if (!encoding && platform::is_terminal(platform::standard_input)) {
      say("stdin is a terminal; compressed data is not read from one");
      return false;
    }
    platform::use_standard_input(in);
  } else {
    // A symbolic link to a file is skipped, as zstd skips one, unless -f
    // follows it; one to a stream (/dev/stdin, /dev/fd/N) is read.
    if (!o.force && platform::is_symbolic_link(name) &&
        platform::kind_of(name) == platform::regular_path) {
      say("%s: is a symbolic link -- ignored (use -f to follow it)", name.c_str());
      return false;
    }
    if (platform::kind_of(name) == platform::folder_path) {
      say("%s: is a directory -- ignored", name.c_str());
      return false;
    }
    // A FIFO, a device, /dev/stdin or a process substitution is read as a
    // stream, to its end.
    if (!platform::open_stream_input(name, in, size, sized)) {
      say("%s: %s", name.c_str(), platform::last_error().c_str());
      return false;
    }
    if (sized) platform::input_stamp(in, stamp);
  }
  struct closer {
    platform::input_file& f;
    bool standard;
    ~closer() {
      if (!standard) platform::close_input(f);
    }
  } closing{in, from_stdin};

  if (o.action == mode::list) return list_file(r, in, name);

  // Where the output goes.
  std::string target;
  bool to_stdout = o.to_stdout || (from_stdin && o.output.empty());
  if (o.action == mode::test) {
    to_stdout = false;
  } else if (!o.output.empty()) {
    target = o.output;
  } else if (!to_stdout) {
    const char* suffix = o.raw ? raw_suffix : frame_suffix;
    if (encoding && ends_with(name, suffix) && !o.force) {
      say("%s: already has the %s suffix -- ignored", name.c_str(), suffix);
      return false;
    }
    target = output_name(r, name);
    if (target.empty()) {
      say("%s: unknown suffix (%s expected) -- ignored", name.c_str(), suffix);
      return false;
    }
  }
  if (to_stdout && encoding && platform::is_terminal(platform::standard_output)) {
    say("stdout is a terminal; compressed data is not written to one (use -o or a redirection)");
    return false;
  }
  platform::output_file out;
  platform::output_file* out_file = nullptr;
  if (to_stdout) {
    platform::use_standard_output(out);
    out_file = &out;
  } else if (!target.empty()) {
    const platform::path_kind kind = platform::kind_of(target);
    if (kind == platform::folder_path) {
      say("%s: not a regular file; not overwritten", target.c_str());
      return false;
    }
    if (!from_stdin && kind != platform::no_path && platform::same_file(in, target)) {
      say("%s: is the input %s too; not overwritten", target.c_str(), name.c_str());
      return false;
    }
    if (kind == platform::other_path) {
      // /dev/null, a FIFO, a terminal: written as it is, never replaced.
      if (!platform::open_device_output(target, out)) {
        say("%s: %s", target.c_str(), platform::last_error().c_str());
        return false;
      }
    } else {
      // A dangling symbolic link is a name taken too.
      const bool taken = kind == platform::regular_path || platform::is_symbolic_link(target);
      if (taken && !o.force) {
        say("%s already exists; not overwritten (use -f to replace it)", target.c_str());
        return false;
      }
      if (!platform::create_output(target, out)) {
        say("%s: %s", target.c_str(), platform::last_error().c_str());
        return false;
      }
    }
    out_file = &out;
  }

  if (!r.coder_made) {
    if (!make_coder(r.c, o, encoding)) {
      if (out_file != nullptr) platform::abandon_output(out);
      say("%s: out of memory", shown(name).c_str());
      return false;
    }
    r.coder_made = true;
  } else {
    end_coder(r.c, false);
  }
  progress shown_progress;
  shown_progress.shown = o.verbosity > 0 && platform::is_terminal(platform::standard_error);
  shown_progress.name = shown(name);
  shown_progress.start = shown_progress.last = platform::milliseconds();

  const pass p = run_pass(in, out_file, r.c, r.b, shown_progress);
  clear_progress();
  bool ok = p.read_error.empty() && p.write_error.empty() && p.error == 0;
  if (!p.read_error.empty()) say("%s: cannot read: %s", shown(name).c_str(), p.read_error.c_str());
  if (!p.write_error.empty()) {
    say("%s: cannot write: %s", to_stdout ? "stdout" : target.c_str(), p.write_error.c_str());
  }
  if (p.error != 0) say("%s: %s", shown(name).c_str(), error_text(p.error).c_str());
  // A file that grew or shrank while it was read gave some other content
  // than either, which no frame records: the output is not kept. A file
  // whose system gives it no size (those of /proc) is read to its end.
  if (ok && sized && size != 0 && p.read != size) {
    say("%s: file size changed while it was read (%llu bytes, then %llu)", name.c_str(),
        (unsigned long long)size, (unsigned long long)p.read);
    ok = false;
  }
  if (out_file != nullptr && !ok) platform::abandon_output(out);
  if (out_file != nullptr && ok &&
      !platform::commit_output(out, sized ? &stamp : nullptr, o.force)) {
    // A name that another run took in the meantime is told as any taken one.
    if (errno == EEXIST) {
      say("%s already exists; not overwritten (use -f to replace it)", target.c_str());
    } else {
      say("%s: %s", to_stdout ? "stdout" : target.c_str(), platform::last_error().c_str());
    }
    ok = false;
  }
  if (!ok) return false;

  if (o.verbosity >= 2) {
    const std::string where = o.action == mode::test ? "OK" : to_stdout ? "stdout" : target;
    if (encoding) {
      const uint64_t per = p.read == 0 ? 0 : p.written * 10000 / p.read;
      std::fprintf(stderr, "%s: %llu.%02llu%% (%llu => %llu bytes, %s)\n", shown(name).c_str(),
                   (unsigned long long)(per / 100), (unsigned long long)(per % 100),
                   (unsigned long long)p.read, (unsigned long long)p.written, where.c_str());
    } else {
      // The same ratio both ways: compressed bytes over content.
      const uint64_t per = p.written == 0 ? 0 : p.read * 10000 / p.written;
      std::fprintf(stderr, "%s: %llu.%02llu%% (%llu => %llu bytes, %s)\n", shown(name).c_str(),
                   (unsigned long long)(per / 100), (unsigned long long)(per % 100),
                   (unsigned long long)p.read, (unsigned long long)p.written, where.c_str());
    }
  }
  // Windows removes no file that is open.
  if (!from_stdin) platform::close_input(in);
  // Only a regular file is removed: never a FIFO or a device read as a stream.
  if (o.remove_source && sized && !target.empty() && !out.device && !platform::remove_file(name)) {
    say("%s: cannot remove: %s", name.c_str(), platform::last_error().c_str());
    return false;
  }
  return true;
}

// A name as the command line gives it (in_walk false) or as -r finds it in
// a folder: a folder is walked with -r, in the order of its names; in a
// walk, symbolic links are left alone, and only the files a mode takes
// (with the suffix to decode, without it to compress) are coded.
bool do_path(run& r, const std::string& name, bool in_walk) {
  const bool link = name != "-" && platform::is_symbolic_link(name);
  const platform::path_kind kind = name == "-" ? platform::other_path : platform::kind_of(name);
  if (in_walk) {
    if (link) return true;
    if (kind == platform::regular_path) {
      const char* suffix = r.o.raw ? raw_suffix : frame_suffix;
      if (ends_with(name, suffix) == (r.o.action == mode::compress)) return true;
      return do_file(r, name);
    }
    if (kind != platform::folder_path) return true;
  } else if (!r.o.recursive || kind != platform::folder_path || link) {
    return do_file(r, name);
  }
  std::vector<std::string> entries;
  if (!platform::list_folder(name, entries)) {
    say("%s: %s", name.c_str(), platform::last_error().c_str());
    return false;
  }
  const std::string folder = name.back() == '/' ? name : name + "/";
  bool ok = true;
  for (const std::string& entry : entries) ok = do_path(r, folder + entry, true) && ok;
  return ok;
}

// Whether all that went to standard output reached it: a listing, the help
// or the version written to a full disk fails as any other write does.
bool stdout_written() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  say("stdout: cannot write: %s", platform::last_error().c_str());
  return false;
}

}  // namespace

int run_command(const std::vector<std::string>& args) {
  run r;
  switch (parse_options(args, r.o)) {
    case parsed::done: return stdout_written() ? 0 : 1;
    case parsed::bad: return 1;
    case parsed::run: break;
  }
  if (!allocate_buffers(r.b, r.o.threads)) {
    say("out of memory");
    return 1;
  }
  bool all_ok = true;
  for (const std::string& name : r.o.files) all_ok = do_path(r, name, false) && all_ok;
  if (r.o.action == mode::list && r.listed_files > 1) print_listing(r.total, "(total)");
  end_coder(r.c, true);
  free_buffers(r.b);
  return stdout_written() && all_ok ? 0 : 1;
}

}  // namespace tolvarine
