// The picture libraries loaded when a run first meets their kind, through
// the built binary: what each run maps (the loader's own account, under
// LD_DEBUG=files), so that a run of bitmaps maps none of them; and a run
// whose library is missing, or lacks what the tool calls, failing with its
// message, never crashing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "tests/jpeg_picture.h"
#include "tests/new_kinds_pictures.h"

namespace {

using fixtures::Bytes;
using fixtures::Quoted;
using fixtures::TempDir;

// Every library a build may load (and zlib, which libspng loads), by
// soname: none of these is mapped by a run that meets no kind of theirs.
const std::vector<std::string> PICTURE_LIBRARIES = {
#ifdef VANDIC_SONAME_SPNG
    VANDIC_SONAME_SPNG,
    "libz.so.1",
#endif
#ifdef VANDIC_SONAME_JPEG
    VANDIC_SONAME_JPEG,
#endif
#ifdef VANDIC_SONAME_GIF
    VANDIC_SONAME_GIF,
#endif
#ifdef VANDIC_SONAME_WEBP
    VANDIC_SONAME_WEBP,
    VANDIC_SONAME_WEBPDEMUX,
#endif
};

// The built tool in dir, with the shell's environment assignments env
// before it and its standard error in dir/stderr.txt.
fixtures::Result RunWith(const TempDir& dir, const std::string& env,
                         const std::vector<std::string>& args) {
  std::vector<std::string> sh{"-c", env + " exec \"$0\" \"$@\" 2>stderr.txt", VANDIC_EXE};
  sh.insert(sh.end(), args.begin(), args.end());
  return fixtures::RunBinary(dir, sh, "/bin/sh");
}

// The files the dynamic loader mapped in a run of args, by the names it
// was asked for (its LD_DEBUG=files account, "file=NAME [...]"). Under the
// emulator the tool's own loader alone is asked, never the emulator's
// (which maps libraries of its own, zlib among them).
std::vector<std::string> Mapped(const TempDir& dir, const std::vector<std::string>& args) {
#ifdef VANDIC_EMULATED
  const char* debug = "export QEMU_SET_ENV=LD_DEBUG=files,LD_DEBUG_OUTPUT=ld;";
#else
  const char* debug = "export LD_DEBUG=files LD_DEBUG_OUTPUT=ld;";
#endif
  const fixtures::Result r = RunWith(dir, debug, args);
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (!entry.path().filename().string().starts_with("ld.")) continue;
    const Bytes log = dir.Read(entry.path().filename().string());
    const std::string text(log.begin(), log.end());
    for (size_t at = text.find("file="); at != std::string::npos; at = text.find("file=", at)) {
      at += 5;
      names.push_back(text.substr(at, text.find_first_of(" \t\n", at) - at));
    }
    std::filesystem::remove(entry.path());
  }
  return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

Bytes Bitmap() {
  return fixtures::MakeBitmap(fixtures::Picture{24, 8, 8, [](int x, int y) {
                                                  return static_cast<uint32_t>(x * 0x203040 + y);
                                                }});
}

// One picture of each kind this build reads, and the libraries a run of it
// must map (a PNM and a bitmap: none; a PNG, zlib with libspng).
struct Kind {
  std::string name;
  Bytes file;
  std::vector<std::string> loads;
};

std::vector<Kind> Kinds() {
  std::vector<Kind> kinds{{"bitmap", Bitmap(), {}},
                          {"PNM", {'P', '6', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 1, 2, 3}, {}}};
#ifdef VANDIC_SONAME_SPNG
  fixtures::PngPicture png{.width = 5, .height = 4};
  png.sample = [](uint32_t x, uint32_t y, unsigned c) { return (x * 50 + y * 20 + c * 70) & 0xFF; };
  kinds.push_back({"PNG", fixtures::MakePng(png), {VANDIC_SONAME_SPNG, "libz.so.1"}});
#endif
#ifdef VANDIC_SONAME_JPEG
  fixtures::JpegPicture jpeg{.width = 9, .height = 7};
  kinds.push_back({"JPEG", fixtures::MakeJpeg(jpeg), {VANDIC_SONAME_JPEG}});
#endif
#ifdef VANDIC_SONAME_GIF
  fixtures::GifPicture gif{.screenwidth = 4, .screenheight = 3, .width = 4, .height = 3};
  gif.global = {{0, 0, 0}, {255, 255, 255}};
  kinds.push_back({"GIF", fixtures::MakeGif(gif), {VANDIC_SONAME_GIF}});
#endif
#ifdef VANDIC_SONAME_WEBP
  fixtures::WebpPicture webp{.width = 6, .height = 5};
  kinds.push_back({"WebP", fixtures::MakeWebp(webp), {VANDIC_SONAME_WEBP, VANDIC_SONAME_WEBPDEMUX}});
#endif
  return kinds;
}

TEST(Loading, EachRunMapsTheLibrariesOfTheKindsItMeetsAndNoOthers) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    dir.Write("in.pic", k.file);
    const std::vector<std::string> mapped = Mapped(dir, {"-w", "8", "-h", "8", "in.pic", "out.bmp"});
    for (const std::string& library : PICTURE_LIBRARIES)
      EXPECT_EQ(Has(mapped, library), Has(k.loads, library)) << library;
    // An inspection meets the kind too.
    const std::vector<std::string> inspected = Mapped(dir, {"in.pic"});
    for (const std::string& library : k.loads) EXPECT_TRUE(Has(inspected, library)) << library;
  }
#ifdef VANDIC_SONAME_SPNG
  // A PNG written from a bitmap maps libspng (and what it needs) alone.
  TempDir dir;
  dir.Write("in.bmp", Bitmap());
  const std::vector<std::string> mapped = Mapped(dir, {"-w", "8", "-h", "8", "in.bmp", "out.png"});
  for (const std::string& library : PICTURE_LIBRARIES)
    EXPECT_EQ(Has(mapped, library), library == VANDIC_SONAME_SPNG || library == "libz.so.1")
        << library;
#endif
}

// A library the build has, not loadable where the tool runs: the file the
// loader finds first under its soname (LD_LIBRARY_PATH) is empty, or a
// library that has none of the entries the tool calls (as an older version
// may lack one). The run fails with the message naming the library it
// could not load (for a WebP the demuxer, which needs libwebp, whichever
// of the two fails), and standard error says why.
TEST(Loading, ALibraryThatCannotBeLoadedFailsTheRunWithItsMessage) {
  struct Case {
    std::string library;  // the one not loadable
    std::string kind;     // the kind read
    std::string named;    // the one the message names
  };
  std::vector<Case> cases;
#ifdef VANDIC_SONAME_SPNG
  cases.push_back({VANDIC_SONAME_SPNG, "PNG", VANDIC_SONAME_SPNG});
#endif
#ifdef VANDIC_SONAME_JPEG
  cases.push_back({VANDIC_SONAME_JPEG, "JPEG", VANDIC_SONAME_JPEG});
#endif
#ifdef VANDIC_SONAME_GIF
  cases.push_back({VANDIC_SONAME_GIF, "GIF", VANDIC_SONAME_GIF});
#endif
#ifdef VANDIC_SONAME_WEBP
  cases.push_back({VANDIC_SONAME_WEBPDEMUX, "WebP", VANDIC_SONAME_WEBPDEMUX});
  cases.push_back({VANDIC_SONAME_WEBP, "WebP", VANDIC_SONAME_WEBPDEMUX});
#endif
  if (cases.empty()) GTEST_SKIP() << "this build loads no library";
  const std::vector<Kind> kinds = Kinds();
  for (const Case& c : cases)
    for (const bool empty : {true, false}) {
      SCOPED_TRACE(c.library + (empty ? ", an empty file" : ", a library without the entries"));
      TempDir dir;
      std::filesystem::create_directory(dir.path() / "lib");
      if (empty)
        dir.Write("lib/" + c.library, {});
      else
        std::filesystem::copy_file(STUB_LIBRARY, dir.path() / "lib" / c.library);
      const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                     [&](const Kind& k) { return k.name == c.kind; });
      dir.Write("in.pic", kind->file);
      dir.Write("in.bmp", Bitmap());
      // The bitmap converts as ever: nothing is loaded for it.
      fixtures::Result r = RunWith(dir, "export LD_LIBRARY_PATH=lib;", {"--quiet", "in.bmp", "a.bmp"});
      EXPECT_EQ(r.status, 0) << Quoted(r.out);
      r = RunWith(dir, "export LD_LIBRARY_PATH=lib;", {"--quiet", "in.pic", "out.bmp"});
      EXPECT_EQ(r.out, "cannot load " + c.named + " to read this picture: in.pic\n");
      EXPECT_EQ(r.status, 1);
      EXPECT_FALSE(dir.Exists("out.bmp"));
      const Bytes err = dir.Read("stderr.txt");
      const std::string why(err.begin(), err.end());
      const bool names = why.find(c.library) != std::string::npos ||
                         why.find(c.named) != std::string::npos;
      EXPECT_TRUE(why.starts_with("vandic: ") && names &&
                  why.find(empty ? "too short" : "undefined symbol") != std::string::npos)
          << why;
#ifdef VANDIC_SONAME_SPNG
      // A PNG output, before any input is read.
      if (c.library != VANDIC_SONAME_SPNG) continue;
      r = RunWith(dir, "export LD_LIBRARY_PATH=lib;", {"in.bmp", "out.png"});
      EXPECT_TRUE(r.out.ends_with("cannot load " + c.library + " to write this picture\n"))
          << Quoted(r.out);
      EXPECT_EQ(r.status, 1);
      EXPECT_FALSE(dir.Exists("out.png"));
#endif
    }
}

}  // namespace
