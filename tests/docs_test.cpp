// The examples of doc/formats.md are the bytes the code writes: each worked
// example's input compresses to its stream and the stream decodes back to
// it, and each malformed example is refused at the offset the document says.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/formats.h"
#include "tests/support/frame_options.h"
#include "tests/support/test_data.h"
#include "tolvarine.h"

namespace tolvarine {
namespace {

using test::bytes;

// A fenced block of the document whose first line is "format: F" or
// "frame: F", with its "name: value" lines.
using example = std::map<std::string, std::string>;

std::vector<example> examples_of(const std::string& path) {
  std::ifstream doc(path);
  std::vector<example> found;
  std::string line;
  bool in_block = false;
  example current;
  while (std::getline(doc, line)) {
    if (line.rfind("```", 0) == 0) {
      if (in_block && (current.count("format") || current.count("frame"))) found.push_back(current);
      in_block = !in_block;
      current.clear();
      continue;
    }
    if (!in_block) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t value = colon + 1;
    while (value < line.size() && line[value] == ' ') value++;
    current[line.substr(0, colon)] = line.substr(value);
  }
  return found;
}

bytes hex(const std::string& text) {
  std::istringstream in(text);
  bytes out;
  for (std::string byte; in >> byte;) out.push_back(uint8_t(std::stoul(byte, nullptr, 16)));
  return out;
}

TEST(FormatsDocument, ExamplesAreWhatTheCodeDoes) {
  const std::vector<example> examples =
      examples_of(std::string(TOLVARINE_SOURCE_DIR) + "/doc/formats.md");
  std::set<std::string> worked, malformed;
  size_t frames = 0;
  for (const example& e : examples) {
    if (e.count("frame")) {
      // A frame written with the defaults but for its format.
      SCOPED_TRACE("frame: " + e.at("content"));
      const bytes content = test::text(e.at("content")), frame = hex(e.at("bytes"));
      tolvarine_frame_options o = TOLVARINE_FRAME_OPTIONS_INIT;
      o.format = tolvarine_format(&test::format_named(e.at("frame").c_str()) - test::formats);
      o.threads = 1;
      bytes written(tolvarine_frame_compress_bound(content.size()));
      written.resize(size_t(tolvarine_frame_compress(content.data(), content.size(), written.data(),
                                                     written.size(), &o)));
      EXPECT_EQ(written, frame);
      bytes out(content.size());
      EXPECT_EQ(tolvarine_frame_decompress(frame.data(), frame.size(), out.data(), out.size(),
                                           with_threads(1)),
                int64_t(content.size()));
      EXPECT_EQ(out, content);
      frames++;
      continue;
    }
    SCOPED_TRACE(e.at("format") + ": " + e.at("stream"));
    const test::format_row& codec = test::format_named(e.at("format").c_str());
    bytes stream = hex(e.at("stream"));
    const size_t length = stream.size();
    bytes out(length * 64);
    if (e.count("input")) {
      const bytes input = hex(e.at("input"));
      bytes written(compress_bound(input.size()));
      written.resize(codec.compress(input.data(), input.size(), written.data()));
      EXPECT_EQ(written, bytes(stream.begin(), stream.begin() + length));
      EXPECT_EQ(codec.decoded_size(stream.data(), length), int64_t(input.size()));
      ASSERT_EQ(codec.decompress(stream.data(), length, out.data(), out.size()),
                int64_t(input.size()));
      EXPECT_EQ(bytes(out.begin(), out.begin() + input.size()), input);
      worked.insert(e.at("format"));
    } else {
      const int64_t offset = std::stoll(e.at("malformed at"));
      const int64_t code = error_code(malformed_stream, uint64_t(offset));
      EXPECT_EQ(codec.decoded_size(stream.data(), length), code);
      EXPECT_EQ(codec.decompress(stream.data(), length, out.data(), out.size()), code);
      malformed.insert(e.at("format"));
    }
  }
  // A worked and a malformed example of every format, and the frame's: a
  // document whose blocks the reader no longer finds would pass otherwise.
  std::set<std::string> all;
  for (const test::format_row& f : test::formats) all.insert(f.name);
  EXPECT_EQ(worked, all);
  EXPECT_EQ(malformed, all);
  EXPECT_EQ(frames, 1u);
}

}  // namespace
}  // namespace tolvarine
