// How a fuzz input is laid out, shared by the fuzz target and the seed
// writer:
//
//   byte 0          where the output goes (OutputMode, taken modulo 8) and,
//                   in the byte divided by 8, modulo 4, the pass's kernel:
//                   0 the fastest, 1 plain, 2 SSE2, 3 AVX2 (the fastest
//                   where the processor lacks it)
//   bytes 1..       option words and values, one per '\n'-separated token,
//                   up to the first 0 byte
//   after the 0     the bytes of the input file
//
// Without a 0 byte the whole rest is option text and the input file is empty.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzinput {

enum OutputMode : uint8_t {
  kInspect = 0,      // no output name
  kFile = 1,         // a fresh file (1 to 4 all mean this)
  kFullDevice = 5,   // /dev/full
  kSameFile = 6,     // the input's own name
  kMissingDir = 7,   // a name in a directory that does not exist
};

inline OutputMode ModeOf(uint8_t b) {
  const uint8_t m = b % 8u;
  return m >= 1 && m <= 4 ? kFile : static_cast<OutputMode>(m);
}

// At most this many tokens are taken; the rest of the option text is ignored.
constexpr std::size_t kMaxTokens = 48;

struct Decoded {
  OutputMode mode = kInspect;
  uint8_t kernel = 0;
  std::vector<std::string> tokens;
  const uint8_t* file = nullptr;
  std::size_t filesize = 0;
};

inline Decoded Decode(const uint8_t* data, std::size_t size) {
  Decoded d;
  if (size == 0) return d;
  d.mode = ModeOf(data[0]);
  d.kernel = static_cast<uint8_t>(data[0] / 8u % 4u);
  std::size_t i = 1;
  std::string tok;
  bool any = false;
  for (; i < size && data[i] != 0; ++i) {
    any = true;
    if (data[i] == '\n') {
      if (d.tokens.size() < kMaxTokens) d.tokens.push_back(tok);
      tok.clear();
    } else {
      tok.push_back(static_cast<char>(data[i]));
    }
  }
  if (any && d.tokens.size() < kMaxTokens) d.tokens.push_back(tok);
  if (i < size) {  // skip the 0 byte
    d.file = data + i + 1;
    d.filesize = size - i - 1;
  }
  return d;
}

inline std::vector<uint8_t> Encode(OutputMode mode, const std::vector<std::string>& tokens,
                                   const std::vector<uint8_t>& file, uint8_t kernel = 0) {
  std::vector<uint8_t> b{static_cast<uint8_t>(mode + 8u * kernel)};
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (k > 0) b.push_back('\n');
    b.insert(b.end(), tokens[k].begin(), tokens[k].end());
  }
  b.push_back(0);
  b.insert(b.end(), file.begin(), file.end());
  return b;
}

}  // namespace fuzzinput
