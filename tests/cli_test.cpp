// The built binary, end to end: what it prints, its exit status and the
// bytes of the file it writes, in a fresh directory per test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures.h"
#include "tests/jpeg_picture.h"

namespace {

using fixtures::Bytes;
using fixtures::Card;
using fixtures::DEFAULT_PARAMETERS;
using fixtures::MakeBitmap;
using fixtures::Matches;
using fixtures::Picture;
using fixtures::Quoted;
using fixtures::RunBinary;
using fixtures::TempDir;
using fixtures::USAGE;

using fixtures::WRITES_PNG;

// What --help prints: the two forms of the command line, what the tool
// does, every option letter and long option, and the exit statuses.
const std::string HELP =
    "usage: vandic [options] <inputfile> [<outputfile>]\n"
    "       vandic [options] --out-dir=DIR [batch options] [<inputfile> ...]\n"
    "  reduces a BMP, PNG, JPEG, GIF, WebP or PNM picture (of an animation the\n"
    "  first frame), cropped and scaled, to 16 colours or a palette, passing\n"
    "  the error on, and writes it as a bitmap, PNG or raw indices; without\n"
    "  <outputfile> it prints the reports only and writes nothing\n"
    "options, before the file names:\n"
    "    -h <height>     output height (480; 0: the input's)\n"
    "    -w <width>      output width (640; 0: the input's; at most --max-width)\n"
    "    -l <left>       first input column of the crop (0)\n"
    "    -b <bottom>     first input line of the crop, from the bottom (0)\n"
    "    -r <right>      last input column of the crop (0: the right edge)\n"
    "    -t <top>        last input line of the crop (0: the top line)\n"
    "    -L <r> <g> <b>  low thresholds: at or above, a colour is on (64 64 64)\n"
    "    -H <r> <g> <b>  high thresholds: at or above, it is bright (192 192 192)\n"
    "    -I <r> <g> <b>  intensity multipliers in 16ths (16 16 16)\n"
    "    -R <x> <y> <z>  red error shares in 16ths: right, above, diagonal (6 6 4)\n"
    "    -G <x> <y> <z>  green error shares (6 6 4)\n"
    "    -B <x> <y> <z>  blue error shares (6 6 4)\n"
    "  --format=LAYOUT             a layout named below (core, or as the name ends)\n"
    "  --fit                       keep the crop's shape inside the -w by -h box\n"
    "  --fill                      cover the -w by -h box: the crop cut to its shape\n"
    "  --resample=point|area       pick a pixel (point) or take the mean (area)\n"
    "  --rotate=90|180|270         turn the upright picture clockwise\n"
    "  --no-auto-orient            keep a photo as stored, not as its EXIF stands\n"
    "  --palette=NAME|FILE         colours: a preset named below, or a palette file\n"
    "  --match=NAME|FILE           colours pixels are matched to (default: palette's)\n"
    "  --dither=METHOD             a method named below (rgbi, or floyd-steinberg)\n"
    "  --space=srgb|linear         match in sRGB values (default) or in linear light\n"
    "  --strength=N                the share of each error passed on, 0 to 100 (100)\n"
    "  --serpentine                every second line right to left\n"
    "  --bits=N                    bits per pixel, 1, 2, 4 or 8 (default: the fewest)\n"
    "  --stretch                   map black and white to the darkest and lightest\n"
    "  --preview                   show the picture on the terminal at the end\n"
    "  --background=R,G,B          colour under transparent pixels (255,255,255)\n"
    "  --max-memory=MIB            most MiB reading a picture may hold (512)\n"
    "  --max-width=N               widest output; a wider request becomes N (1024)\n"
    "  --threads=N                 make a large output's lines on N threads (4)\n"
    "  --quiet                     print warnings and failure messages only\n"
    "  --sync                      make each output durable (fsync) before ending\n"
    "  --out-dir=DIR               a batch: convert every file named into DIR\n"
    "  --files-from=LIST           batch: more names from LIST, one a line (-: stdin)\n"
    "  --null                      batch: the names in LIST end in NUL bytes\n"
    "  --jobs=N                    batch: N at once (default: one per processor)\n"
    "  --shard=I/N                 batch: only the inputs I, I + N, I + 2N, ...\n"
    "  --skip-existing             batch: leave an input whose output is a file alone\n"
    "  --help                      print this text\n"
    "  --version                   print the version\n"
    "layouts: core windows png raw\n"
    "palettes: rgbi grey16 grey4 bw bwr acep7 spectra6 ega spectra6-measured\n"
    "  or a file: a GIMP or JASC palette, or one RRGGBB a line (- unused)\n"
    "methods: rgbi floyd-steinberg false-floyd-steinberg jarvis stucki burkes\n"
    "    sierra sierra2 sierra-lite atkinson bayer2 bayer4 bayer8 none\n"
    "exit status: 0 written, inspected or this text printed; 1 a mistake or a\n"
    "  failure, which its message names; 255 the output could not be closed;\n"
    "  130 or 143 a batch stopped by SIGINT or SIGTERM\n";
// What follows the line of a long option's mistake.
const std::string TRY = "Try 'vandic --help'.\n";
const std::string VERSION = "vandic " VANDIC_VERSION "\n";

TEST(Cli, CommandLinesThatEndInTheUsageText) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{}, DEFAULT_PARAMETERS + USAGE},            // no input name: report first
      {{"-w", "5"}, DEFAULT_PARAMETERS + USAGE},
      {{"-"}, DEFAULT_PARAMETERS + USAGE},
      {{"-x"}, USAGE},                              // unknown letter: no report
      {{"-w"}, USAGE},                              // value missing: no report
      {{"-L", "1", "2"}, USAGE},
      {{"-wx", "5", "in.bmp"}, USAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args.size() << " arguments");
    TempDir dir;
    const fixtures::Result r = RunBinary(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
  }
}

// The long options' grammar, through the binary: a word beginning with
// "--" is a long option only where an option word is read, never as a
// letter's value; after the first file name it is a mistake. "--" alone,
// unknown names, abbreviations, a switch given a value, a valued option
// without one and a value it does not take are mistakes, each with its
// line and the pointer to --help, with status 1, before anything is read
// or reported. Each long option adds its rows. "…" stands for the reports.
TEST(Cli, LongOptionGrammar) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;     // a pattern (fixtures::Matches)
    std::string written;  // the file the run leaves, if any
  };
  const std::string inspected = DEFAULT_PARAMETERS + "input bitmap structure for in.bmp:\n…";
  const bool png = WRITES_PNG;
  const std::string nopng = "PNG pictures are not written by this build\n";
  // A long option's mistake: its line, then the pointer to --help.
  const auto Mistaken = [](const std::string& line) { return line + "\n" + TRY; };
  const std::string format = "--format takes core, windows, png or raw, not ";
  const std::string bg = "--background takes three numbers from 0 to 255 as R,G,B, not ";
  const std::string jobs = "--jobs takes a number from 1 to 4096, not ";
  const std::string shard = "--shard takes I/N with I below N, N at most 4096, not ";
  const Case cases[] = {
      {{"--"}, 1, Mistaken("unknown option: --"), ""},
      {{"--", "in.bmp"}, 1, Mistaken("unknown option: --"), ""},
      {{"---", "in.bmp"}, 1, Mistaken("unknown option: ---"), ""},
      {{"--=1", "in.bmp"}, 1, Mistaken("unknown option: --=1"), ""},
      {{"--no-such-option", "in.bmp"}, 1, Mistaken("unknown option: --no-such-option"), ""},
      {{"-w", "9", "--no-such-option", "in.bmp"}, 1,
       Mistaken("unknown option: --no-such-option"), ""},
      // A letter's value, even when it begins with "--": width 0 takes the
      // input's, 9.
      {{"-w", "--no-such-option", "in.bmp"}, 0,
       inspected + "output: (X=   9)/(Y= 480)…bmWidth      9\n…", ""},
      {{"-L", "--a", "--b", "--c", "in.bmp"}, 0,
       "RED:\n    thresholds = LO:  0 HI:192\n…", ""},
      // After the first name it is a mistake, before anything is read; a
      // file of that name is given as ./--name.
      {{"-w", "9", "-h", "2", "in.bmp", "--no-such-option"}, 1,
       "options go before the file names: --no-such-option\n", ""},
      {{"-w", "9", "-h", "2", "in.bmp", "./--no-such-option"}, 0,
       inspected + "output bitmap structure for ./--no-such-option:\n…line 1 (1)\r",
       "--no-such-option"},
      // --format: each layout's report; exact names only, a value always.
      {{"--format=core", "in.bmp"}, 0, inspected + "output bitmap structure for (null):\n"
                                                   "   dwSize       153674\n…",
       ""},
      {{"--format=windows", "in.bmp"}, 0,
       inspected + "output bitmap structure for (null):\n   dwSize       153718\n"
                   "   dwBitsOffset 118\n…",
       ""},
      {{"--format=png", "in.bmp"}, png ? 0 : 1,
       png ? inspected + "output picture for (null):\n   format       PNG\n…"
           : DEFAULT_PARAMETERS + nopng,
       ""},
      {{"--format=png", "--format=windows", "in.bmp"}, 0, "…   dwBitsOffset 118\n…", ""},
      {{"--format=windows", "--format=core", "in.bmp"}, 0, "…   dwBitsOffset 74\n…", ""},
      {{"--format", "in.bmp"}, 1, Mistaken("--format needs a value"), ""},
      {{"--format=", "in.bmp"}, 1, Mistaken("--format needs a value"), ""},
      {{"--format=PNG", "in.bmp"}, 1, Mistaken(format + "PNG"), ""},
      {{"--format=bmp", "in.bmp"}, 1, Mistaken(format + "bmp"), ""},
      {{"--format=png=1", "in.bmp"}, 1, Mistaken(format + "png=1"), ""},
      {{"--format png", "in.bmp"}, 1, Mistaken("unknown option: --format png"), ""},
      {{"--form=png", "in.bmp"}, 1,
       Mistaken("unknown option: --form=png (did you mean --format?)"), ""},
      {{"--formats=png", "in.bmp"}, 1,
       Mistaken("unknown option: --formats=png (did you mean --format?)"), ""},
      {{"-format=png", "in.bmp"}, 1, USAGE, ""},  // letters: -f is none
      // After the first name, a mistake.
      {{"-w", "9", "-h", "2", "in.bmp", "--format=png"}, 1,
       "options go before the file names: --format=png\n", ""},
      // --fit: a switch, between letters or after them; as a letter's value
      // it is the value 0 (the input's width here, 9, by 480).
      {{"--fit", "in.bmp"}, 0, "…output: (X= 640)/(Y= 142) = 4.507042\n…", ""},
      {{"-w", "90", "--fit", "-h", "90", "in.bmp"}, 0, "…output: (X=  90)/(Y=  20)…", ""},
      {{"-w", "--fit", "in.bmp"}, 0, "…output: (X=   9)/(Y= 480)…", ""},
      {{"--fit=1", "in.bmp"}, 1, Mistaken("--fit takes no value, not 1"), ""},
      {{"--fit=", "in.bmp"}, 1, Mistaken("--fit takes no value, not "), ""},
      {{"--Fit", "in.bmp"}, 1, Mistaken("unknown option: --Fit (did you mean --fit?)"), ""},
      {{"--fi", "in.bmp"}, 1, Mistaken("unknown option: --fi (did you mean --fit?)"), ""},
      // --fill: the crop (9 by 2) cut to the box's shape around its centre,
      // the odd column to the right; not with --fit, the later one named.
      {{"--fill", "-w", "4", "-h", "2", "in.bmp"}, 0,
       inspected + "crop rectangle: (   2,   0)-(   5,   1)  (X=   4)/(Y=   2) = 2.000000\n"
                   "                                 output: (X=   4)/(Y=   2) = 2.000000\n…",
       ""},
      {{"--fit", "--fill", "in.bmp"}, 1, Mistaken("--fill cannot be used with --fit"), ""},
      {{"--fill", "-w", "9", "--fit", "--fit", "in.bmp"}, 1,
       Mistaken("--fit cannot be used with --fill"), ""},
      {{"--fill", "--fill", "-w", "0", "-h", "0", "in.bmp"}, 0, "…output: (X=   9)/(Y=   2)…", ""},
      {{"--fill=1", "in.bmp"}, 1, Mistaken("--fill takes no value, not 1"), ""},
      // --rotate: the crop and size are the turned picture's (2 by 9).
      {{"--rotate=90", "-w", "0", "-h", "0", "in.bmp"}, 0,
       "…crop rectangle: (   0,   0)-(   1,   8)  (X=   2)/(Y=   9) = 0.222222\n"
       "                                 output: (X=   2)/(Y=   9)…",
       ""},
      {{"--rotate=180", "-w", "0", "-h", "0", "in.bmp"}, 0, "…output: (X=   9)/(Y=   2)…", ""},
      {{"--rotate=45", "in.bmp"}, 1, Mistaken("--rotate takes 90, 180 or 270, not 45"), ""},
      {{"--rotate=-90", "in.bmp"}, 1, Mistaken("--rotate takes 90, 180 or 270, not -90"), ""},
      {{"--rotate", "in.bmp"}, 1, Mistaken("--rotate needs a value"), ""},
      {{"--no-auto-orient=0", "in.bmp"}, 1, Mistaken("--no-auto-orient takes no value, not 0"),
       ""},
      {{"--resample=area", "in.bmp"}, 0, inspected, ""},
      {{"--resample=cubic", "in.bmp"}, 1, Mistaken("--resample takes point or area, not cubic"),
       ""},
      {{"--resample=", "in.bmp"}, 1, Mistaken("--resample needs a value"), ""},
      {{"--stretch=on", "in.bmp"}, 1, Mistaken("--stretch takes no value, not on"), ""},
      // --quiet: an inspection prints nothing at all.
      {{"--quiet", "in.bmp"}, 0, "", ""},
      {{"--quiet=yes", "in.bmp"}, 1, Mistaken("--quiet takes no value, not yes"), ""},
      {{"-h", "--quiet", "in.bmp"}, 0, inspected + "…output: (X= 640)/(Y=   2)…", ""},
      // --help and --version: once the options are read without fault,
      // the first of them acts and nothing else runs.
      {{"--help"}, 0, HELP, ""},
      {{"--help", "in.bmp", "out.bmp"}, 0, HELP, ""},
      {{"-w", "9", "--quiet", "--help", "--version", "in.bmp"}, 0, HELP, ""},
      {{"--version", "--help"}, 0, VERSION, ""},
      {{"--version", "--format=png", "in.bmp", "out.bmp"}, 0, VERSION, ""},
      {{"--help", "-x", "in.bmp"}, 1, USAGE, ""},
      {{"--version", "--fit=1"}, 1, Mistaken("--fit takes no value, not 1"), ""},
      {{"--help=1"}, 1, Mistaken("--help takes no value, not 1"), ""},
      {{"--version=1"}, 1, Mistaken("--version takes no value, not 1"), ""},
      {{"--h"}, 1, Mistaken("unknown option: --h"), ""},
      {{"-h", "--help", "in.bmp"}, 0, inspected + "…output: (X= 640)/(Y=   2)…", ""},
      {{"in.bmp", "--version"}, 1, "options go before the file names: --version\n", ""},
      {{"--help", "in.bmp", "--version"}, 1, "options go before the file names: --version\n", ""},
      // --background=R,G,B: three numbers of 1 to 3 digits, 0 to 255, no
      // sign, no blanks. It changes no report, and a later one wins.
      {{"--background=0,0,0", "in.bmp"}, 0, inspected, ""},
      {{"--background=255,255,255", "--background=007,10,200", "in.bmp"}, 0, inspected, ""},
      {{"-w", "9", "--background=1,2,3", "-h", "2", "in.bmp", "out.bmp"}, 0,
       inspected + "line 1 (1)\r", "out.bmp"},
      {{"--background", "in.bmp"}, 1, Mistaken("--background needs a value"), ""},
      {{"--background=", "in.bmp"}, 1, Mistaken("--background needs a value"), ""},
      {{"--background=1,2", "in.bmp"}, 1, Mistaken(bg + "1,2"), ""},
      {{"--background=1,2,3,4", "in.bmp"}, 1, Mistaken(bg + "1,2,3,4"), ""},
      {{"--background=1,2,3,", "in.bmp"}, 1, Mistaken(bg + "1,2,3,"), ""},
      {{"--background=,1,2,3", "in.bmp"}, 1, Mistaken(bg + ",1,2,3"), ""},
      {{"--background=1,,3", "in.bmp"}, 1, Mistaken(bg + "1,,3"), ""},
      {{"--background=256,0,0", "in.bmp"}, 1, Mistaken(bg + "256,0,0"), ""},
      {{"--background=0,0,1000", "in.bmp"}, 1, Mistaken(bg + "0,0,1000"), ""},
      {{"--background=0001,0,0", "in.bmp"}, 1, Mistaken(bg + "0001,0,0"), ""},
      {{"--background=+1,2,3", "in.bmp"}, 1, Mistaken(bg + "+1,2,3"), ""},
      {{"--background=-1,2,3", "in.bmp"}, 1, Mistaken(bg + "-1,2,3"), ""},
      {{"--background= 1,2,3", "in.bmp"}, 1, Mistaken(bg + " 1,2,3"), ""},
      {{"--background=1, 2,3", "in.bmp"}, 1, Mistaken(bg + "1, 2,3"), ""},
      {{"--background=1,2,3 ", "in.bmp"}, 1, Mistaken(bg + "1,2,3 "), ""},
      {{"--background=1;2;3", "in.bmp"}, 1, Mistaken(bg + "1;2;3"), ""},
      {{"--background=0x10,0,0", "in.bmp"}, 1, Mistaken(bg + "0x10,0,0"), ""},
      {{"--backgrounds=1,2,3", "in.bmp"}, 1,
       Mistaken("unknown option: --backgrounds=1,2,3 (did you mean --background?)"), ""},
      {{"--back=1,2,3", "in.bmp"}, 1, Mistaken("unknown option: --back=1,2,3"), ""},
      {{"--Background=1,2,3", "in.bmp"}, 1,
       Mistaken("unknown option: --Background=1,2,3 (did you mean --background?)"), ""},
      {{"-w", "--background=1,2,3", "in.bmp"}, 0, inspected + "bmWidth      9\n…", ""},

      // The batch options. --out-dir makes a batch, whatever follows.
      {{"--out-dir"}, 1, Mistaken("--out-dir needs a value"), ""},
      {{"--out-dir="}, 1, "cannot use output directory: \n", ""},
      {{"--out-dir=sub", "in.bmp"}, 1, "cannot use output directory: sub\n", ""},
      {{"--out-dir=."}, 0, "0 converted, 0 skipped, 0 failed\n", ""},
      {{"--out-dir=sub", "--out-dir=."}, 0, "0 converted, 0 skipped, 0 failed\n", ""},
      {{"--out-dir=.", "-w", "5", "in.bmp"}, 1,
       "failed\tin.bmp\t./in.bmp\tinput and output are the same file: ./in.bmp\n"
       "0 converted, 0 skipped, 1 failed\n",
       ""},
      {{"--out", "in.bmp"}, 1, Mistaken("unknown option: --out (did you mean --fit?)"), ""},
      {{"--outdir=.", "in.bmp"}, 1,
       Mistaken("unknown option: --outdir=. (did you mean --out-dir?)"), ""},
      {{"--Out-dir=.", "in.bmp"}, 1,
       Mistaken("unknown option: --Out-dir=. (did you mean --out-dir?)"), ""},
      // The others only with it.
      {{"--files-from=list", "in.bmp"}, 1, Mistaken("--files-from needs --out-dir"), ""},
      {{"--null", "in.bmp"}, 1, Mistaken("--null needs --out-dir"), ""},
      {{"--skip-existing", "in.bmp"}, 1, Mistaken("--skip-existing needs --out-dir"), ""},
      {{"--jobs=2", "in.bmp"}, 1, Mistaken("--jobs needs --out-dir"), ""},
      {{"--shard=0/2", "in.bmp"}, 1, Mistaken("--shard needs --out-dir"), ""},
      {{"-w", "9", "--jobs=2"}, 1, Mistaken("--jobs needs --out-dir"), ""},
      {{"--out-dir=.", "--files-from=/dev/null", "--null", "--skip-existing", "--jobs=3", "--shard=1/2"}, 0,
       "0 converted, 0 skipped, 0 failed\n", ""},
      {{"--out-dir=.", "--null=1"}, 1, Mistaken("--null takes no value, not 1"), ""},
      {{"--out-dir=.", "--skip-existing=yes"}, 1,
       Mistaken("--skip-existing takes no value, not yes"), ""},
      {{"--out-dir=.", "--files-from"}, 1, Mistaken("--files-from needs a value"), ""},
      // Counts: plain decimal, 1 to 4096; shards I/N, I below N.
      {{"--out-dir=.", "--jobs"}, 1, Mistaken("--jobs needs a value"), ""},
      {{"--out-dir=.", "--jobs=1"}, 0, "0 converted, 0 skipped, 0 failed\n", ""},
      {{"--out-dir=.", "--jobs=4096"}, 0, "0 converted, 0 skipped, 0 failed\n", ""},
      {{"--out-dir=.", "--jobs=007"}, 0, "0 converted, 0 skipped, 0 failed\n", ""},
      {{"--out-dir=.", "--jobs=0"}, 1, Mistaken(jobs + "0"), ""},
      {{"--out-dir=.", "--jobs=4097"}, 1, Mistaken(jobs + "4097"), ""},
      {{"--out-dir=.", "--jobs=65537"}, 1, Mistaken(jobs + "65537"), ""},  // no wrap to 1
      {{"--out-dir=.", "--jobs=99999999999999999999"}, 1,
       Mistaken(jobs + "99999999999999999999"), ""},
      {{"--out-dir=.", "--jobs="}, 1, Mistaken("--jobs needs a value"), ""},
      {{"--out-dir=.", "--jobs=+1"}, 1, Mistaken(jobs + "+1"), ""},
      {{"--out-dir=.", "--jobs=-1"}, 1, Mistaken(jobs + "-1"), ""},
      {{"--out-dir=.", "--jobs= 1"}, 1, Mistaken(jobs + " 1"), ""},
      {{"--out-dir=.", "--jobs=1 "}, 1, Mistaken(jobs + "1 "), ""},
      {{"--out-dir=.", "--jobs=2x"}, 1, Mistaken(jobs + "2x"), ""},
      {{"--out-dir=.", "--jobs=0x10"}, 1, Mistaken(jobs + "0x10"), ""},
      {{"--out-dir=.", "--jobs=2", "--jobs=0"}, 1, Mistaken(jobs + "0"), ""},
      {{"--out-dir=.", "--shard=0/1"}, 0, "0 converted, 0 skipped, 0 failed\n", ""},
      {{"--out-dir=.", "--shard=4095/4096"}, 0, "0 converted, 0 skipped, 0 failed\n", ""},
      {{"--out-dir=.", "--shard=3/3"}, 1, Mistaken(shard + "3/3"), ""},
      {{"--out-dir=.", "--shard=0/0"}, 1, Mistaken(shard + "0/0"), ""},
      {{"--out-dir=.", "--shard=0/4097"}, 1, Mistaken(shard + "0/4097"), ""},
      {{"--out-dir=.", "--shard=1"}, 1, Mistaken(shard + "1"), ""},
      {{"--out-dir=.", "--shard=/3"}, 1, Mistaken(shard + "/3"), ""},
      {{"--out-dir=.", "--shard=0/"}, 1, Mistaken(shard + "0/"), ""},
      {{"--out-dir=.", "--shard=1/2/3"}, 1, Mistaken(shard + "1/2/3"), ""},
      {{"--out-dir=.", "--shard=-0/2"}, 1, Mistaken(shard + "-0/2"), ""},
      {{"--out-dir=.", "--shard= 0/2"}, 1, Mistaken(shard + " 0/2"), ""},
      {{"--out-dir=.", "--shard=0 /2"}, 1, Mistaken(shard + "0 /2"), ""},
      // A letter's value, and a mistake after the first name.
      {{"-w", "--out-dir=.", "in.bmp"}, 0,
       inspected + "output: (X=   9)/(Y= 480)…bmWidth      9\n…", ""},
      {{"-w", "9", "-h", "2", "in.bmp", "--out-dir=."}, 1,
       "options go before the file names: --out-dir=.\n", ""},

      // Option words after the first name, batches too: "-" and letters
      // that take values, or "--" and anything; the first one is named.
      // Any other word is ignored, or names the output, as ever.
      {{"in.bmp", "out.bmp", "-w", "320", "-h", "240"}, 1,
       "options go before the file names: -w\n", ""},
      {{"in.bmp", "-w", "320"}, 1, "options go before the file names: -w\n", ""},
      {{"in.bmp", "out.bmp", "x", "-lrbt"}, 1, "options go before the file names: -lrbt\n", ""},
      {{"in.bmp", "out.bmp", "--"}, 1, "options go before the file names: --\n", ""},
      {{"--out-dir=sub", "in.bmp", "-Lw"}, 1, "options go before the file names: -Lw\n", ""},
      {{"--out-dir=.", "in.bmp", "in.bmp", "--jobs=2"}, 1,
       "options go before the file names: --jobs=2\n", ""},
      {{"-w", "9", "-h", "2", "in.bmp", "./-w"}, 0,
       inspected + "output bitmap structure for ./-w:\n…line 1 (1)\r", "-w"},
      {{"-w", "9", "-h", "2", "in.bmp", "-"}, 0,
       inspected + "output bitmap structure for -:\n…line 1 (1)\r", "-"},
      {{"-w", "9", "-h", "2", "in.bmp", "-w5"}, 0,
       inspected + "output bitmap structure for -w5:\n…line 1 (1)\r", "-w5"},
      {{"-w", "9", "-h", "2", "in.bmp", "out.bmp", "-", "-w5", "-x", "extra.bmp"}, 0,
       inspected + "output bitmap structure for out.bmp:\n…line 1 (1)\r", "out.bmp"},

      // An output named .png, in any case, is a PNG unless --format says
      // otherwise, and --format=png writes a PNG whatever the name.
      {{"-w", "9", "-h", "2", "in.bmp", "out.png"}, png ? 0 : 1,
       png ? inspected + "output picture for out.png:\n   format       PNG\n…line 1 (1)\r"
           : DEFAULT_PARAMETERS + nopng,
       png ? "out.png" : ""},
      {{"-w", "9", "-h", "2", "in.bmp", "OUT.Png"}, png ? 0 : 1,
       png ? inspected + "output picture for OUT.Png:\n   format       PNG\n…"
           : DEFAULT_PARAMETERS + nopng,
       png ? "OUT.Png" : ""},
      {{"-w", "9", "-h", "2", "--format=core", "in.bmp", "out.png"}, 0,
       inspected + "output bitmap structure for out.png:\n   dwSize       90\n…", "out.png"},
      {{"-w", "9", "-h", "2", "--format=windows", "in.bmp", "out.png"}, 0,
       inspected + "output bitmap structure for out.png:\n…   dwBitsOffset 118\n…", "out.png"},
      {{"-w", "9", "-h", "2", "in.bmp", "out.png.bmp"}, 0,
       inspected + "output bitmap structure for out.png.bmp:\n   dwSize       90\n…",
       "out.png.bmp"},
      {{"--format=png", "in.bmp", "out.bmp"}, png ? 0 : 1,
       png ? inspected + "output picture for out.bmp:\n   format       PNG\n…"
           : DEFAULT_PARAMETERS + nopng,
       png ? "out.bmp" : ""},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += " " + a;
    SCOPED_TRACE(what);
    TempDir dir;
    dir.Write("in.bmp", MakeBitmap(Card(24, 9, 2)));
    const fixtures::Result r = RunBinary(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(Matches(r.out, c.out)) << Quoted(r.out);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename() != "in.bmp") files.push_back(e.path().filename().string());
    EXPECT_EQ(files, c.written.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{c.written});
  }
}

// Without --format, an output whose name ends in .png, in any case, is
// the file --format=png writes; --format wins over the name. A batch names
// its outputs itself, in the layout --format gives (the first by default),
// whatever its inputs are called.
TEST(Cli, AnOutputNamedPngIsAPng) {
  TempDir dir;
  dir.Write("in.bmp", MakeBitmap(Card(24, 37, 19)));
  dir.Write("pic.png", MakeBitmap(Card(24, 37, 19)));  // a bitmap, by its bytes
  std::filesystem::create_directory(dir.path() / "sub");
  const auto run = [&](const std::vector<std::string>& args) {
    const fixtures::Result r = RunBinary(dir, args);
    EXPECT_EQ(r.status, 0) << r.out;
  };
  run({"in.bmp", "core.bmp"});
  run({"--format=core", "in.bmp", "core.png"});
  EXPECT_EQ(dir.Read("core.png"), dir.Read("core.bmp"));
  run({"--format=windows", "in.bmp", "windows.PNG"});
  run({"--format=windows", "in.bmp", "windows.bmp"});
  EXPECT_EQ(dir.Read("windows.PNG"), dir.Read("windows.bmp"));
  run({"--out-dir=sub", "pic.png"});
  EXPECT_EQ(dir.Read("sub/pic.bmp"), dir.Read("core.bmp"));
  if (!WRITES_PNG) return;
  run({"--format=png", "in.bmp", "given.png"});
  for (const char* name : {"out.png", "OUT.PNG", "out.pNg"}) {
    SCOPED_TRACE(name);
    run({"in.bmp", name});
    EXPECT_EQ(dir.Read(name), dir.Read("given.png"));
  }
}

TEST(Cli, ConvertsAndPrintsEveryByteAsItShould) {
  TempDir dir;
  const uint32_t colours[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF},   // bottom line
                                  {0xFFFFFF, 0x000000, 0xFFFF00}};
  dir.Write("in.bmp", MakeBitmap(Picture{24, 3, 2, [&](int x, int y) {
                                           return colours[y][x];
                                         }}));
  const fixtures::Result r = RunBinary(dir, {"-w", "0", "-h", "0", "in.bmp", "out.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, DEFAULT_PARAMETERS +
                       "input bitmap structure for in.bmp:\n"
                       "   wType        4D42\n"
                       "   dwSize       50\n"
                       "   xHotspot     0\n"
                       "   yHotspot     0\n"
                       "   dwBitsOffset 26\n"
                       "   cbFix        12\n"
                       "   bmWidth      3\n"
                       "   bmHeight     2\n"
                       "   bmPlanes     1\n"
                       "   bmBitcount   24\n"
                       "   line length  12\n\n"
                       "crop rectangle: (   0,   0)-(   2,   1)  (X=   3)/(Y=   2) = 1.500000\n"
                       "                                 output: (X=   3)/(Y=   2) = 1.500000\n\n"
                       "output bitmap structure for out.bmp:\n"
                       "   dwSize       82\n"
                       "   dwBitsOffset 74\n"
                       "   bmWidth      3\n"
                       "   bmHeight     2\n"
                       "   bmPlanes     1\n"
                       "   bmBitcount   4\n"
                       "   line length  4\n\n"
                       "line 0 (0)\rline 1 (1)\r");  // no newline after the last
  const Bytes want{
      0x42, 0x4D, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4A, 0x00, 0x00,
      0x00, 0x0C, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x01, 0x00, 0x04, 0x00,
      // the 16 colours, blue green red
      0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00, 0x80, 0x80,
      0x80, 0x00, 0x00, 0x80, 0x00, 0x80, 0x80, 0x80, 0x00, 0x80, 0x80, 0x80,
      0x20, 0x20, 0x20, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
      0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF,
      // bottom line red, green, blue; top line white, black, yellow
      0x9A, 0xC0, 0x00, 0x00, 0xF0, 0xB0, 0x00, 0x00};
  EXPECT_EQ(dir.Read("out.bmp"), want);
}

// The binary's exit statuses, with the end of what it prints and the files
// it leaves in its directory.
TEST(Cli, ExitStatuses) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string prints;           // as in fixtures::Matches
    // What the directory holds afterwards: each file's name and size.
    std::vector<std::pair<std::string, uintmax_t>> files;
  };
  const Case cases[] = {
      {"inspection", {"in.bmp"}, 0,
       "…output bitmap structure for (null):\n   dwSize       153674\n   dwBitsOffset 74\n"
       "   bmWidth      640\n   bmHeight     480\n   bmPlanes     1\n   bmBitcount   4\n"
       "   line length  320\n\n",
       {{"in.bmp", 810}}},
      {"options after the input name are a mistake", {"in.bmp", "-w", "100"}, 1,
       "options go before the file names: -w\n", {{"in.bmp", 810}}},
      {"a file named like an option", {"in.bmp", "./-w"}, 0,
       "…output bitmap structure for ./-w:\n   dwSize       153674\n…\rline 479 (3)\r",
       {{"-w", 74 + 320 * 480}, {"in.bmp", 810}}},
      {"a long option's mistake", {"--format=PNG", "in.bmp", "out.bmp"}, 1,
       "--format takes core, windows, png or raw, not PNG\n" + TRY, {{"in.bmp", 810}}},
      // Everything fits the stream's buffer, so only the final close fails:
      // no message.
      {"a full device noticed at the close", {"-w", "4", "-h", "4", "in.bmp", "/dev/full"}, 255,
       "…   line length  4\n\nline 0 (0)\rline 3 (3)\r", {{"in.bmp", 810}}},
      // 640 by 480 overflows the buffer: a line write fails.
      {"a full device noticed in a line write", {"in.bmp", "/dev/full"}, 1,
       "…\rcannot write file: /dev/full\n", {{"in.bmp", 810}}},
      {"help", {"--help", "in.bmp", "out.bmp"}, 0, HELP, {{"in.bmp", 810}}},
      {"version", {"--version", "in.bmp", "out.bmp"}, 0, VERSION, {{"in.bmp", 810}}},
      // --quiet: warnings and failure messages alone.
      {"quiet, written", {"--quiet", "-w", "4", "-h", "4", "in.bmp", "out.bmp"}, 0, "",
       {{"in.bmp", 810}, {"out.bmp", 74 + 4 * 4}}},
      {"quiet, with a warning", {"-l", "9", "--quiet", "-w", "4", "-h", "4", "in.bmp", "out.bmp"},
       0, "invalid crop left\n", {{"in.bmp", 810}, {"out.bmp", 74 + 4 * 4}}},
      {"quiet, failed", {"--quiet", "in.bmp", "/dev/full"}, 1, "cannot write file: /dev/full\n",
       {{"in.bmp", 810}}},
      {"quiet, no input name", {"--quiet", "-w", "4"}, 1, USAGE, {{"in.bmp", 810}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("in.bmp", MakeBitmap(Card(8, 4, 4)));
    const fixtures::Result r = RunBinary(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(Matches(r.out, c.prints)) << "printed " << Quoted(r.out);
    std::vector<std::pair<std::string, uintmax_t>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      files.emplace_back(e.path().filename().string(), e.file_size());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files);
  }
}

// The tool never writes over its input, whatever name reaches it: status 1
// and the input untouched.
TEST(Cli, RefusesToOverwriteItsInput) {
  TempDir dir;
  const Bytes card = MakeBitmap(Card(8, 8, 4));
  dir.Write("in.bmp", card);
  std::filesystem::create_directory(dir.path() / "sub");
  std::filesystem::create_symlink("../in.bmp", dir.path() / "sub" / "link.bmp");
  std::filesystem::create_symlink("in.bmp", dir.path() / "link.bmp");
  std::filesystem::create_hard_link(dir.path() / "in.bmp", dir.path() / "hard.bmp");
  const std::string absolute = dir / "in.bmp";
  struct Case {
    std::string input, output;
  };
  const Case cases[] = {
      {"in.bmp", "in.bmp"},       {"in.bmp", "./in.bmp"},     {"in.bmp", "sub/../in.bmp"},
      {"in.bmp", "sub/link.bmp"}, {"in.bmp", "link.bmp"},     {"in.bmp", "hard.bmp"},
      {"in.bmp", absolute},       {"sub/link.bmp", "in.bmp"},  // the input through a link
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " to " + c.output);
    const fixtures::Result r = RunBinary(dir, {c.input, c.output});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Matches(r.out, "…   line length  320\n\ninput and output are the same file: " +
                                   c.output + "\n"))
        << "printed " << Quoted(r.out);
    EXPECT_EQ(dir.Read("in.bmp"), card);
  }
}

// Standard input and other pipes, through a shell: the same file and the
// same report as from the file's path (bar the name), in both layouts, run
// lengths, a wide picture and a top-down file among them, and for PNG and
// JPEG; a top-down file whose lines start inside its header is refused
// before the output exists.
TEST(Cli, PipesGiveWhatThePathGives) {
  TempDir dir;
  fixtures::LongPicture wide{40, 32, 37, 19};
  wide.pixel = [](int x, int y) {
    return static_cast<uint32_t>(x) * 0x01030507u + static_cast<uint32_t>(y) * 0x0B0D1113u;
  };
  fixtures::LongPicture topdown = wide;
  topdown.height = -19;
  // One byte between the header and the lines, skipped on a pipe.
  fixtures::LongPicture gap = wide;
  gap.gap = 1;
  fixtures::RlePicture rle{56, 4, 41, 23, fixtures::OutputColours()};
  rle.pixel = [](int x, int y) { return static_cast<uint32_t>(x / 3 + y) % 16; };
  rle.unset = [](int x, int y) { return (x + y) % 9 == 2 || x > 35 - y; };
  rle.rest = fixtures::RlePicture::DeltaUp;
  dir.Write("card.bmp", MakeBitmap(Card(8, 45, 30)));
  dir.Write("long.bmp", fixtures::MakeLongBitmap(wide));
  dir.Write("topdown.bmp", fixtures::MakeLongBitmap(topdown));
  dir.Write("gap.bmp", fixtures::MakeLongBitmap(gap));
  // A top-down file whose lines start inside its header.
  Bytes inside = fixtures::MakeLongBitmap(topdown);
  fixtures::Put32(inside, 10, 30);
  dir.Write("inside.bmp", inside);
  const auto sample = [](uint32_t x, uint32_t y, unsigned c) { return x * 7 + y * 11 + c * 50; };
  dir.Write("in.png", fixtures::MakePng({37, 19, 8, 6, 1, sample}));
#ifdef VANDIC_HAVE_JPEG
  dir.Write("in.jpg", fixtures::MakeJpeg({37, 19, JCS_RGB, true, 90, 0, [&](auto x, auto y, auto c) {
                                            return static_cast<uint8_t>(sample(x, y, c));
                                          }}));
#endif
  dir.Write("rle.bmp", fixtures::MakeRleBitmap(rle).bytes);
  dir.Write("wide.bmp", MakeBitmap(Card(24, 3000, 9)));
  const std::string vandic = VANDIC_EXE;
  struct Case {
    const char* what;
    const char* file;
    std::string options;
    std::string command;  // the run through a pipe, in bash, output in pipe.bmp
  };
  const Case cases[] = {
      {"standard input", "card.bmp", "-l 3 -b 7 -w 50 -h 20",
       "cat card.bmp | " + vandic + " -l 3 -b 7 -w 50 -h 20 /dev/stdin pipe.bmp"},
      {"standard input, longer layout", "long.bmp", "-b 4",
       "cat long.bmp | " + vandic + " -b 4 /dev/stdin pipe.bmp"},
      {"standard input, a byte before the lines", "gap.bmp", "-w 0 -h 0",
       "cat gap.bmp | " + vandic + " -w 0 -h 0 /dev/stdin pipe.bmp"},
      {"a process substitution", "long.bmp", "-w 0 -h 0",
       vandic + " -w 0 -h 0 <(cat long.bmp) pipe.bmp"},
      {"a named pipe", "card.bmp", "",
       "mkfifo fifo && { cat card.bmp > fifo & " + vandic + " fifo pipe.bmp; }"},
      {"standard input, top line first", "topdown.bmp", "-l 3 -b 7 -w 50 -h 20",
       "cat topdown.bmp | " + vandic + " -l 3 -b 7 -w 50 -h 20 /dev/stdin pipe.bmp"},
      {"standard input, a PNG", "in.png", "-b 4 -w 0 -h 0",
       "cat in.png | " + vandic + " -b 4 -w 0 -h 0 /dev/stdin pipe.bmp"},
      {"a process substitution, a JPEG", "in.jpg", "",
       vandic + " <(cat in.jpg) pipe.bmp"},
      {"standard input, run lengths", "rle.bmp", "-b 5 -w 0 -h 30",
       "cat rle.bmp | " + vandic + " -b 5 -w 0 -h 30 /dev/stdin pipe.bmp"},
      {"standard input, 3000 pixels wide", "wide.bmp", "-l 1500 -r 2700 -b 2 -w 0 -h 0",
       "cat wide.bmp | " + vandic + " -l 1500 -r 2700 -b 2 -w 0 -h 0 /dev/stdin pipe.bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.file == std::string("in.png") && !fixtures::READS_PNG) ||
        (c.file == std::string("in.jpg") && !fixtures::READS_JPEG))
      continue;
    std::filesystem::remove(dir.path() / "fifo");
    const fixtures::Result path =
        RunBinary(dir, {"-c", vandic + " " + c.options + " " + c.file + " path.bmp"}, "/bin/bash");
    ASSERT_EQ(path.status, 0) << path.out;
    const fixtures::Result pipe = RunBinary(dir, {"-c", c.command}, "/bin/bash");
    ASSERT_EQ(pipe.status, 0) << pipe.out;
    EXPECT_EQ(dir.Read("pipe.bmp"), dir.Read("path.bmp"));
    // The reports name the files they were given.
    const auto named = [](std::string out, const std::string& name, const std::string& as) {
      for (size_t at; (at = out.find(name)) != std::string::npos;) out.replace(at, name.size(), as);
      return out;
    };
    const size_t from = pipe.out.find(" for ", pipe.out.find("input ")) + 5;
    const std::string iname = pipe.out.substr(from, pipe.out.find(":\n", from) - from);
    EXPECT_EQ(named(named(pipe.out, iname, "IN"), "pipe.bmp", "OUT"),
              named(named(path.out, c.file, "IN"), "path.bmp", "OUT"));
  }
  const fixtures::Result refused =
      RunBinary(dir, {"-c", "cat inside.bmp | " + vandic + " /dev/stdin refused.bmp"}, "/bin/bash");
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Matches(refused.out,
                      "…   line length  320\n\ncannot read this bitmap from a pipe: /dev/stdin\n"))
      << "printed " << Quoted(refused.out);
  EXPECT_FALSE(dir.Exists("refused.bmp"));
}

// The picture libraries print nothing, whatever they meet: what the
// binary says on both streams together is what it says on standard output,
// with its own messages only.
TEST(Cli, ThePictureLibrariesPrintNothing) {
  TempDir dir;
  const auto sample = [](uint32_t x, uint32_t y, unsigned c) { return x * 7 + y * 11 + c * 50; };
  Bytes png = fixtures::MakePng({9, 4, 8, 2, 0, sample});
  png[45] ^= 0xFF;  // inside the image data: a bad CRC and bad compressed data
  dir.Write("bad.png", png);
  std::vector<std::string> files{"bad.png"};
#ifdef VANDIC_HAVE_JPEG
  Bytes jpeg = fixtures::MakeJpeg({9, 4, JCS_RGB, false, 90, 0, [&](auto x, auto y, auto c) {
                                     return static_cast<uint8_t>(sample(x, y, c));
                                   }});
  Bytes junk = jpeg;  // bytes before a marker: a warning the library would print
  junk.insert(junk.begin() + 4 + (long{jpeg[4]} << 8 | jpeg[5]), {0x12, 0x34});
  dir.Write("junk.jpg", junk);
  jpeg.resize(jpeg.size() - 20);  // the scan cut short
  dir.Write("cut.jpg", jpeg);
  files.insert(files.end(), {"junk.jpg", "cut.jpg"});
#endif
  const std::string vandic = VANDIC_EXE;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const fixtures::Result alone = RunBinary(dir, {"-c", vandic + " " + f + " out.bmp 2>/dev/null"},
                                             "/bin/bash");
    const fixtures::Result both = RunBinary(dir, {"-c", vandic + " " + f + " out.bmp 2>&1"},
                                            "/bin/bash");
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.out, alone.out);
    EXPECT_TRUE(both.out.ends_with("\ncannot read file: " + f + "\n") ||
                (!fixtures::READS_PNG && both.out.ends_with("by this build: " + f + "\n")))
        << Quoted(both.out);
  }
}

TEST(Cli, TheShippedSampleIsWhatTheGeneratorWrites) {
  TempDir dir;
  const fixtures::Result r = RunBinary(dir, {"testcard.bmp"}, MKSAMPLE_EXE);
  ASSERT_EQ(r.status, 0) << r.out;
  std::ifstream f(std::string(VANDIC_SOURCE_DIR) + "/samples/testcard.bmp", std::ios::binary);
  const Bytes shipped((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(dir.Read("testcard.bmp"), shipped);
}

}  // namespace
