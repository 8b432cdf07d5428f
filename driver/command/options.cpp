// The command's options, from one table.
#include "driver/command/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/command/messages.h"

namespace tolvarine {

namespace {

// Each id ties a table row to its case in set_flag or set_value. An id without one falls to their
// defaults: set_flag carries on as if nothing was given, while set_value fails the run without a
// message.
enum class option_id {
  compress,
  decompress,
  test,
  list,
  to_stdout,
  output,
  keep,
  remove,
  force,
  threads,
  memory,
  format,
  block_size,
  no_check,
  raw,
  quiet,
  verbose,
  help,
  version,
  recursive,
  level,  // -1 to -4, the digits as options
  fast,
  best,
};

// One option: its letter (or 0), its long names, the name of its value
// (null for none) and its lines of help, where "@" stands for the formats.
struct option_row {
  option_id id;
  char letter;
  const char* names[2];
  // Also decides how an option is parsed: take sends a row with null here to set_flag and the
  // others to set_value, and a bundle of short options stops at one that has a value.
  const char* value;
  const char* help;
};

// Rows stand in the order the help prints them. The '#' row serves the help alone: by_letter
// refuses that letter and the row has no long names, so levels are read as digits in
// parse_options.
const option_row table[] = {
    {option_id::compress, 'z', {"compress"}, nullptr, "compress (the default)"},
    {option_id::decompress,
     'd',
     {"decompress", "uncompress"},
     nullptr,
     "decompress; the frames say their format"},
    {option_id::test, 't', {"test"}, nullptr, "decompress and check, writing nothing"},
    {option_id::list, 'l', {"list"}, nullptr, "list what each file holds"},
    {option_id::to_stdout, 'c', {"stdout", "to-stdout"}, nullptr, "write to standard output"},
    {option_id::output, 'o', {"output"}, "FILE", "write to FILE (a single input)"},
    {option_id::keep, 'k', {"keep"}, nullptr, "keep the input files (the default)"},
    {option_id::remove, 0, {"rm"}, nullptr, "remove each input file once its output is in place"},
    {option_id::force,
     'f',
     {"force"},
     nullptr,
     "replace existing outputs, and follow symbolic links"},
    {option_id::recursive,
     'r',
     {"recursive"},
     nullptr,
     "code the files in each folder and the folders in it"},
    {option_id::threads,
     'T',
     {"threads"},
     "N",
     "code on N threads; 0: one per core (default 1, at most 64)"},
    {option_id::memory,
     'M',
     {"memory"},
     "SIZE",
     "decode with at most SIZE of blocks in flight (default 1G)"},
    {option_id::format, 'F', {"format"}, "F", "@"},
    {option_id::level,
     '#',
     {},
     nullptr,
     "level: 1 fastest, 2 fast, 3 nearest (the default, as small\n"
     "as 4), 4 exact (the parse of the three programs)"},
    {option_id::fast, 0, {"fast"}, nullptr, "the fastest level, -1"},
    {option_id::best, 0, {"best"}, nullptr, "level 4, -4"},
    {option_id::block_size,
     'B',
     {"block-size"},
     "SIZE",
     "block size, a power of two from 64K to 64M (default 1M)"},
    {option_id::no_check, 0, {"no-check"}, nullptr, "leave out the content checksum"},
    {option_id::raw,
     0,
     {"raw"},
     nullptr,
     "read and write the bare streams that the programs\n"
     "tolvarine-F write (.Tolvarine); needs -F"},
    {option_id::quiet, 'q', {"quiet"}, nullptr, "print nothing but errors"},
    {option_id::verbose, 'v', {"verbose"}, nullptr, "print a line for each file"},
    {option_id::help, 'h', {"help"}, nullptr, "print this help"},
    {option_id::version, 'V', {"version"}, nullptr, "print the version"},
};

// The help's text column, and the widest first column that shares its line.
constexpr size_t help_column = 24;

// Builds each row's left column from its letter, names and value, then pads it or breaks the line
// so that the help text starts at help_column.
void print_usage() {
  std::string text =
      "Usage: tolvarine [OPTION]... [FILE]...\n"
      "Compress each FILE into FILE.tlv, or decompress FILE.tlv into FILE, in frames\n"
      "that say their format and catch every cut and damaged byte. With no FILE, or\n"
      "when FILE is -, read standard input and write standard output.\n"
      "\n";
  for (const option_row& row : table) {
    std::string left;
    if (row.letter == '#') {
      for (int level = TOLVARINE_LEVEL_FASTEST; level <= TOLVARINE_LEVEL_MAX; level++) {
        left += (left.empty() ? "-" : ", -") + std::to_string(level);
      }
    } else if (row.letter != 0) {
      left = std::string("-") + row.letter + (row.value ? " " : "");
    }
    if (row.letter != 0 && row.letter != '#' && row.value != nullptr) left += row.value;
    for (const char* name : row.names) {
      if (name == nullptr) continue;
      left += (left.empty() ? "    --" : ", --") + std::string(name);
      if (row.value != nullptr) left += std::string("=") + row.value;
    }
    left = "  " + left;
    std::string help = row.help;
    if (help == "@") {
      help = std::string(tolvarine_format_name(0)) + " (the default), " + format_choices(1);
    }
    // At least two blanks must part the columns. "  -q, --quiet" is 13 long and gets 11 blanks; "
    // -o FILE, --output=FILE" is 24, and 26 is past the column, so its help starts on the next
    // line.
    if (left.size() + 2 > help_column) {
      left += "\n" + std::string(help_column, ' ');
    } else {
      left += std::string(help_column - left.size(), ' ');
    }
    // Indents the help's own continuation lines. The step skips the newline and the blanks just
    // put in; without it, find would stop at the same newline for ever.
    for (size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += help_column + 1) {
      help.insert(at + 1, std::string(help_column, ' '));
    }
    text += left + help + "\n";
  }
  text +=
      "  --                    what follows is a file name\n"
      "\n"
      "The status is 0 when every file was coded, 1 otherwise.\n";
  std::fputs(text.c_str(), stdout);
}

// Reads a decimal count with an optional unit, where K, KB and KiB all mean 1024: "64K" gives 64
// << 10 = 65536. The value is written only on success.
bool parse_size(const std::string& text, uint64_t& value) {
  // strtoull would skip leading blanks and take a sign, turning "-1" into a huge number, so the
  // first character must be a digit.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  const std::string unit = end;
  unsigned shift = 0;
  if (unit == "" || unit == "B") {
    shift = 0;
  } else if (unit == "K" || unit == "k" || unit == "KiB" || unit == "KB") {
    shift = 10;
  } else if (unit == "M" || unit == "m" || unit == "MiB" || unit == "MB") {
    shift = 20;
  } else if (unit == "G" || unit == "g" || unit == "GiB" || unit == "GB") {
    shift = 30;
  } else {
    return false;
  }
  // Tests before the shift, which would drop high bits silently. With G the largest count is 2^34
  // - 1, so 17179869183G passes and 17179869184G is refused.
  if (errno == ERANGE || n > (~0ull >> shift)) return false;
  value = uint64_t(n) << shift;
  return true;
}

// Any count of threads, as the peers take it: the library runs a count past
// its cap as the cap.
bool parse_threads(const std::string& text, unsigned& threads) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
  // A number too big for unsigned becomes its largest value instead of wrapping: with 32 bits,
  // 4294967296 would otherwise turn into 0, which asks for one thread per core.
  const bool huge = errno == ERANGE || n > ~0u;
  threads = tolvarine_threads(huge ? ~0u : unsigned(n));
  return true;
}

bool set_value(options& o, option_id id, const std::string& value) {
  switch (id) {
    case option_id::output:
      // -o - is standard output, as it is for the peers.
      o.output = value == "-" ? std::string() : value;
      // Set both ways so that the last of -c and -o wins: -c -o x writes to x, and for -o x -c
      // set_flag clears the output name.
      o.to_stdout = value == "-";
      if (value.empty()) say("-o needs a file name");
      return !value.empty();
    case option_id::threads:
      if (parse_threads(value, o.threads)) return true;
      say("bad thread count '%s'", value.c_str());
      return false;
    case option_id::memory:
      if (parse_size(value, o.memory_limit) && o.memory_limit != 0) return true;
      say("bad memory limit '%s'", value.c_str());
      return false;
    case option_id::format:
      o.format = tolvarine_format_of_name(value.c_str());
      if (o.format >= 0) return true;
      say("unknown format '%s' (%s)", value.c_str(), format_choices().c_str());
      return false;
    case option_id::block_size: {
      uint64_t size = 0;
      if (parse_size(value, size)) {
        // Finds the exponent by trying each: 1M is 1 << 20 and gives block_log 20, while 3M or a
        // size outside the range matches none and falls through to the error.
        for (unsigned log = TOLVARINE_FRAME_BLOCK_LOG_MIN; log <= TOLVARINE_FRAME_BLOCK_LOG_MAX;
             log++) {
          if (size == uint64_t(1) << log) {
            o.block_log = log;
            return true;
          }
        }
      }
      say("bad block size '%s' (a power of two from 64K to 64M)", value.c_str());
      return false;
    }
    default: return false;
  }
}

// A flag's effect; --help and --version print here and end the run.
parsed set_flag(options& o, option_id id) {
  // Flags act in the order given, so the last of several modes wins: -dt tests. Returning run lets
  // the parsing go on; done ends the command at once, with arguments after it unread.
  switch (id) {
    case option_id::compress: o.action = mode::compress; break;
    case option_id::decompress: o.action = mode::decompress; break;
    case option_id::test: o.action = mode::test; break;
    case option_id::list: o.action = mode::list; break;
    case option_id::to_stdout:
      o.to_stdout = true;
      o.output.clear();
      break;
    case option_id::keep: o.remove_source = false; break;
    case option_id::remove: o.remove_source = true; break;
    case option_id::force: o.force = true; break;
    case option_id::recursive: o.recursive = true; break;
    case option_id::no_check: o.no_check = true; break;
    case option_id::raw: o.raw = true; break;
    case option_id::quiet: o.verbosity = 0; break;
    case option_id::verbose: o.verbosity++; break;
    case option_id::fast: o.level = TOLVARINE_LEVEL_FASTEST; break;
    case option_id::best: o.level = TOLVARINE_LEVEL_MAX; break;
    case option_id::help: print_usage(); return parsed::done;
    case option_id::version:
      std::printf("tolvarine %s\n", tolvarine_version_string());
      return parsed::done;
    default: break;
  }
  return parsed::run;
}

const option_row* by_letter(char letter) {
  for (const option_row& row : table) {
    if (row.letter == letter && letter != '#') return &row;
  }
  return nullptr;
}

// The row of a long option's name, or of a prefix of one that no other
// option's names share, as gzip takes them (--dec for --decompress); null
// for none, and with ambiguous set for a prefix of several.
const option_row* by_name(const std::string& name, bool& ambiguous) {
  const option_row* found = nullptr;
  ambiguous = false;
  for (const option_row& row : table) {
    for (const char* n : row.names) {
      if (n != nullptr && name == n) return &row;
      if (n != nullptr && !name.empty() && std::strncmp(n, name.c_str(), name.size()) == 0) {
        // Two names of one row may share a prefix, since they mean the same option. "--for" fits
        // both force and format and is ambiguous, while "--forc" finds force. An exact name has
        // already returned above, whatever prefixes matched before it.
        if (found != nullptr && found != &row) ambiguous = true;
        found = &row;
      }
    }
  }
  return ambiguous ? nullptr : found;
}

// Takes the option row found in argument a at args[k], with its value
// (given, or taken from the next argument).
parsed take(options& o, const option_row& row, bool has_value, std::string value,
            const std::vector<std::string>& args, size_t& k, const std::string& shown_as) {
  if (row.value == nullptr) return set_flag(o, row.id);
  if (!has_value) {
    if (k + 1 >= args.size()) {
      say("option '%s' needs a value", shown_as.c_str());
      return parsed::bad;
    }
    // Moves the caller's index too, so that the value is not read again as an argument. It is
    // taken as it stands, even with a leading dash: "-o -" depends on that.
    value = args[++k];
  }
  return set_value(o, row.id, value) ? parsed::run : parsed::bad;
}

}  // namespace

// Options and file names may come in any order, so the loop only collects them, and the checks of
// what goes together wait until all are read. The first bad argument ends the parse.
parsed parse_options(const std::vector<std::string>& args, options& o) {
  bool names_only = false;
  for (size_t k = 1; k < args.size(); k++) {
    const std::string& a = args[k];
    if (names_only || a == "-" || a.size() < 2 || a[0] != '-') {
      o.files.push_back(a);
      continue;
    }
    if (a == "--") {
      names_only = true;
      continue;
    }
    if (a[1] == '-') {
      const size_t eq = a.find('=');
      bool ambiguous = false;
      // The name lies between the dashes and any "=": in "--threads=4" that sign is at 9, so 7
      // characters from 2 are taken. Without one, eq is npos, which as a count takes the rest.
      const option_row* row =
          by_name(a.substr(2, eq == std::string::npos ? eq : eq - 2), ambiguous);
      if (ambiguous) {
        say("option '%s' is ambiguous\nTry 'tolvarine --help' for help.", a.c_str());
        return parsed::bad;
      }
      // A value given to a flag, as in --force=1, is refused here, because take would drop it
      // without a word.
      if (row == nullptr || (eq != std::string::npos && row->value == nullptr)) {
        say("unknown option '%s'\nTry 'tolvarine --help' for help.", a.c_str());
        return parsed::bad;
      }
      const bool has_value = eq != std::string::npos;
      const parsed p =
          take(o, *row, has_value, has_value ? a.substr(eq + 1) : std::string(), args, k, a);
      if (p != parsed::run) return p;
      continue;
    }
    // Short options may be bundled (-dc); one that takes a value takes the
    // rest of the bundle (-T0) or the next argument (-T 0).
    for (size_t at = 1; at < a.size(); at++) {
      // A level is a number among the short options: -1, -kf3; -19 is
      // level 19, which does not exist.
      if (a[at] >= '0' && a[at] <= '9') {
        const size_t digits = a.find_first_not_of("0123456789", at);
        const std::string number = a.substr(at, digits - at);
        // Longer numbers become 0, which is below the lowest level, so the range check refuses
        // them and strtoul never meets one that could overflow.
        const unsigned long level =
            number.size() > 2 ? 0 : std::strtoul(number.c_str(), nullptr, 10);
        if (level < TOLVARINE_LEVEL_FASTEST || level > TOLVARINE_LEVEL_MAX) {
          say("bad level '-%s' (-1 to -%d)", number.c_str(), TOLVARINE_LEVEL_MAX);
          return parsed::bad;
        }
        o.level = int(level);
        // Stops on the last digit because the loop steps on by itself: in -3k the digits end at 2,
        // at becomes 1, and the next turn reads k.
        at = (digits == std::string::npos ? a.size() : digits) - 1;
        continue;
      }
      const option_row* row = by_letter(a[at]);
      if (row == nullptr) {
        say("unknown option '-%c'\nTry 'tolvarine --help' for help.", a[at]);
        return parsed::bad;
      }
      const bool rest = row->value != nullptr && at + 1 < a.size();
      const parsed p = take(o, *row, rest, rest ? a.substr(at + 1) : std::string(), args, k,
                            std::string("-") + a[at]);
      if (p != parsed::run) return p;
      if (row->value != nullptr) break;
    }
  }
  if (o.files.empty()) o.files.push_back("-");
  if (!o.output.empty() && o.files.size() > 1 &&
      (o.action == mode::compress || o.action == mode::decompress)) {
    say("-o takes a single input file");
    return parsed::bad;
  }
  const bool writing = o.action == mode::compress || o.action == mode::decompress;
  if (!writing && (!o.output.empty() || o.remove_source)) {
    say("%s writes nothing: %s does nothing with it", o.action == mode::test ? "-t" : "-l",
        o.output.empty() ? "--rm" : "-o");
    return parsed::bad;
  }
  // Refused even for a single name, as one folder may yield many outputs for the one file.
  if (o.recursive && !o.output.empty()) {
    say("-o takes a single input file, not the files of -r");
    return parsed::bad;
  }
  // The format is still negative only when no -F was given, so this check must come before the
  // default is filled in below.
  if (o.raw && o.format < 0) {
    say("--raw needs the format of the bare stream: -F %s", format_choices().c_str());
    return parsed::bad;
  }
  // Levels start at 1, so 0 here means that none was chosen. A level given while decoding is let
  // through.
  if (o.raw && o.level != 0 && o.action == mode::compress) {
    say("--raw writes the three programs' stream, of one parse: no level is taken");
    return parsed::bad;
  }
  if (o.raw && o.action == mode::list) {
    say("--list reads frames; a bare stream holds nothing to list");
    return parsed::bad;
  }
  if (o.format < 0) o.format = 0;  // the first format, b
  return parsed::run;
}

}  // namespace tolvarine
