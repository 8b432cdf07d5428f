// Round-trips a buffer through each format of an installed library, with
// buffers laid out as its header asks.
#include <tolvarine.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using codec = uint32_t (*)(const uint8_t*, uint32_t, uint8_t*);

// Compresses data, decodes the stream and compares, then feeds the same decoder a malformed
// stream. Both parts must succeed for a true result.
bool round_trip(const char* name, codec compress, codec decompress,
                const std::vector<uint8_t>& data) {
  std::vector<uint8_t> stream(tolvarine::compress_bound(data.size()));
  const uint32_t length = compress(data.data(), uint32_t(data.size()), stream.data());
  // Sized by the library's constant rather than by data.size(), as the decoder is given no output
  // length to stop at.
  uint8_t* out = static_cast<uint8_t*>(std::malloc(tolvarine::decoded_capacity));
  if (out == nullptr) return false;
  const uint32_t back = decompress(stream.data(), length, out);
  // One number carries either a length or an error, so the malformed case is ruled out first, and
  // memcmp runs only on equal lengths.
  const bool ok = !tolvarine::is_malformed(back) && back == data.size() &&
                  std::memcmp(out, data.data(), data.size()) == 0;
  // A stream that starts with a match is refused at its first byte.
  const uint8_t bad[2] = {0xFF, 0xFF};
  const uint32_t refused = decompress(bad, 2, out);
  std::free(out);
  const bool refused_ok =
      tolvarine::is_malformed(refused) && tolvarine::bad_token_offset(refused) == 0;
  std::printf("%s: %zu bytes -> %u bytes, %s\n", name, data.size(), length,
              ok && refused_ok ? "round trip OK" : "FAILED");
  return ok && refused_ok;
}

}  // namespace

int main() {
  std::vector<uint8_t> data;
  for (int k = 0; k < 2000; k++) {
    // Every third word is "stream ": 667 of those and 1333 of the other make 17999 repetitive
    // bytes.
    const char* word = k % 3 ? "tolvarine " : "stream ";
    data.insert(data.end(), word, word + std::strlen(word));
  }
  bool ok = round_trip("b", tolvarine::b::compress_buffer, tolvarine::b::decompress_buffer, data);
  // &= does not short-circuit, so later formats still run and print after a failure.
  ok &= round_trip("pp", tolvarine::pp::compress_buffer, tolvarine::pp::decompress_buffer, data);
  ok &= round_trip("pp7", tolvarine::pp7::compress_buffer, tolvarine::pp7::decompress_buffer, data);
  return ok ? 0 : 1;
}
