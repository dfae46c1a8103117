// Conversions held to those of a copy: the 26-byte 24-bit bitmap of the
// pixels a file holds, converted under the same options, must give the
// same output file and the same messages bar the input report. For the
// longer layouts, run lengths, PNG and JPEG (tests/formats_test.cpp,
// tests/png_jpeg_test.cpp).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace fixtures {

// The option sets a file and its copy are converted under: at the input's
// size, the default 640 by 480, a crop at its own size, a crop scaled, and
// other multipliers and thresholds.
inline const std::vector<std::vector<std::string>> COPY_OPTION_SETS = {
    {"-w", "0", "-h", "0"},
    {},
    {"-l", "1", "-r", "7", "-b", "2", "-t", "5", "-w", "0", "-h", "0"},
    {"-l", "2", "-b", "1", "-w", "13", "-h", "9"},
    {"-I", "20", "16", "9", "-L", "50", "60", "70", "-w", "5", "-h", "17"},
};

// A colour of a copy's pixels, and the rules the copies are made by.
struct Rgb {
  uint8_t r, g, b;
};
inline constexpr Rgb WHITE{255, 255, 255};
// c of alpha a over bg, rounded to nearest.
inline uint8_t Over(uint8_t c, uint8_t a, uint8_t bg) {
  return static_cast<uint8_t>((a * c + (255 - a) * bg + 127) / 255);
}
// c as a pixel of a 24-bit picture.
inline uint32_t Pack(Rgb c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

// The 26-byte 24-bit bitmap of colour(x, y), y counted from the top.
inline Bytes Copy24(uint32_t w, uint32_t h,
                    const std::function<uint32_t(uint32_t, uint32_t)>& colour) {
  return MakeBitmap(Picture{24, static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                            [=](int x, int y) {
                              return colour(static_cast<uint32_t>(x),
                                            h - 1 - static_cast<uint32_t>(y));
                            }});
}

// The copies' option sets, and the top lines alone, for the kinds decoded
// from the top: the decoding stops after them.
inline const std::vector<std::vector<std::string>> TOP_OPTION_SETS = [] {
  std::vector<std::vector<std::string>> sets = COPY_OPTION_SETS;
  sets.push_back({"-b", "8", "-w", "3", "-h", "4"});
  return sets;
}();

// What a run printed, without its input report (a bitmap's or a picture's).
inline std::string WithoutInputReport(const std::string& out) {
  for (const char* start : {"input picture for ", "input bitmap structure for "}) {
    const size_t from = out.find(start);
    if (from != std::string::npos) return out.substr(0, from) + out.substr(out.find("\n\n", from) + 2);
  }
  return out;
}

// The in-process runs of a file and of its copy.
struct Runs {
  Result file, copy;
};

// Runs args (the file's) and then copy_args (its copy's) in dir, each
// naming out.bmp as the output: both end with status 0 and write the same
// bytes. The runs are left in runs, where given.
inline void ExpectSameOutput(const TempDir& dir, const std::vector<std::string>& args,
                             const std::vector<std::string>& copy_args, Runs* runs = nullptr) {
  Runs r;
  r.file = RunInProcess(dir, args);
  ASSERT_EQ(r.file.status, 0) << r.file.out;
  const Bytes out = dir.Read("out.bmp");
  r.copy = RunInProcess(dir, copy_args);
  ASSERT_EQ(r.copy.status, 0) << r.copy.out;
  EXPECT_EQ(out, dir.Read("out.bmp"));
  if (runs != nullptr) *runs = r;
}

// Converts file (written as name) and copy under every option set, with
// more options before each: the same output file and the same messages
// apart from the input report, which for file holds report.
inline void ExpectSameAsCopy(const Bytes& file, const std::string& name, const Bytes& copy,
                             const std::string& report, const std::vector<std::string>& more,
                             const std::vector<std::vector<std::string>>& option_sets) {
  TempDir dir;
  dir.Write(name, file);
  dir.Write("copy.bmp", copy);
  for (const auto& options : option_sets) {
    SCOPED_TRACE(testing::Message() << options.size() << " option words");
    std::vector<std::string> a = more;
    a.insert(a.end(), options.begin(), options.end());
    std::vector<std::string> b = a;
    a.insert(a.end(), {name, "out.bmp"});
    b.insert(b.end(), {"copy.bmp", "out.bmp"});
    Runs runs;
    ASSERT_NO_FATAL_FAILURE(ExpectSameOutput(dir, a, b, &runs));
    EXPECT_NE(runs.file.out.find(report), std::string::npos) << runs.file.out;
    EXPECT_EQ(WithoutInputReport(runs.file.out), WithoutInputReport(runs.copy.out));
  }
}

}  // namespace fixtures
