// round_trip.cpp: a buffer through every format with the C++ interface, in
// one call and in pieces through the encoder and decoder classes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tolvarine.hpp>
#include <vector>

namespace {

// Through the decoder in pieces of 100 stream bytes and 1,000 output bytes.
template <class Decoder>
std::string decode_in_pieces(const std::vector<unsigned char>& stream) {
  Decoder d;
  std::string text;
  std::vector<char> room(1000);
  for (size_t at = 0; at <= stream.size(); at += 100) {
    const size_t piece = std::min<size_t>(100, stream.size() - at);
    tolvarine_input in = {stream.data() + at, piece, 0};
    int64_t waiting;
    bool filled;
    do {  // while output waits for room; a piece may end inside a token
      tolvarine_output out = {room.data(), room.size(), 0};
      waiting = piece != 0 ? d.decompress(out, in) : d.finish(out);
      if (tolvarine::is_error(waiting)) return tolvarine::error_name(waiting);
      text.append(room.data(), out.pos);
      filled = out.pos == out.size;
    } while (waiting > 0 && filled);
    if (piece == 0) break;
  }
  return text;
}

template <int64_t (*compress)(const void*, size_t, void*), class Decoder>
bool round_trip(const char* name, const std::string& text) {
  std::vector<unsigned char> stream(tolvarine_compress_bound(text.size()));
  const int64_t length = compress(text.data(), text.size(), stream.data());
  if (tolvarine::is_error(length)) return false;
  stream.resize(size_t(length));
  const bool ok = decode_in_pieces<Decoder>(stream) == text;
  std::printf("%s: %zu bytes -> %zu bytes: %s\n", name, text.size(), stream.size(),
              ok ? "round trip OK" : "FAILED");
  return ok;
}

}  // namespace

int main() {
  std::string text;
  for (int k = 0; k < 2000; k++) text += k % 3 ? "tolvarine " : "stream ";
  bool ok = round_trip<tolvarine::b::compress, tolvarine::b::decoder>("b", text);
  ok &= round_trip<tolvarine::pp::compress, tolvarine::pp::decoder>("pp", text);
  ok &= round_trip<tolvarine::pp7::compress, tolvarine::pp7::decoder>("pp7", text);
  return ok ? 0 : 1;
}
