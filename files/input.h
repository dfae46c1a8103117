// Reading an input picture: the reader's face, and the table of kinds read.
// The run opens the input, has its report printed and its checks run,
// plans and starts its lines for a crop, and takes them one at a time in
// the form the pass takes; which kind of file it is, and how its lines are
// stored, stay behind this face. Each kind is a decoder of its own
// (picture/decoder.h).
#pragma once
#include <cstddef>
#include <cstdio>

#include "picture/decoder.h"
#include "picture/fault.h"
#include "picture/kernel.h"
#include "picture/picture.h"

// Opens iname, reads its first bytes to know its kind, and reads its
// header into pic: "cannot open file", "cannot read file" (a short or
// faulty header), for a kind this build leaves out or the tool never
// reads, its refusal, or, where the library the kind is read through
// cannot be loaded, "cannot load", when that fails; where in.memory is set,
// its pixels are the input, named iname, and no file is opened. Pixels with alpha
// will be laid over background; the decoder's own SIMD paths take what
// kernel allows; the decoder and the held lines may hold maxmemory bytes
// together. Nothing is printed. Every failure here and below that the
// system gave a reason for (a failed open, read or seek) carries it.
Failure OpenInput(InputReader& in, InputPicture& pic, const char* iname,
                  const ColorTriple& background, Kernel kernel, std::size_t maxmemory);
// The input report of the kind read.
void ReportInput(std::FILE* out, const InputReader& in, const char* iname);
// The kind's checks, in their order, reading what they need (the colour
// table): the first that fails, or none.
Failure CheckInput(InputReader& in, InputPicture& pic, const char* iname);
// Plans reading the lines of the crop, of which the output takes those sel
// names: where they start, whether they can be reached (a pipe reads
// forward only), in which form the pass gets them, and, where they must be
// decoded from the top, room to hold them. Call after the checks, before
// the output is created; "cannot read this bitmap from a pipe" where they
// cannot be reached, "picture too large to read" where there is no room.
// sel must outlive the reading.
Failure PlanLines(InputReader& in, const InputPicture& pic, const Crop& crop,
                  const LineSelection& sel, LineForm& form, const char* iname);
// Positions the input at the first line of the crop (once the output
// header is written) and readies lb for its lines; where they are held,
// decodes them all: "cannot read file" on a failed seek, a short read or
// faulty data.
Failure StartLines(InputReader& in, const InputPicture& pic, LineBuffers& lb, const char* iname);
// Reads the next line (from the bottom of the crop up) into lb in the
// planned form. False on a short read.
bool NextLine(InputReader& in, const InputPicture& pic, LineBuffers& lb);
// The failure of a NextLine that returned false: "cannot read file", with
// the system's reason where a read failed.
Failure ReadFailure(const InputReader& in, const char* iname);
// Closes the input once every line is read.
void CloseInput(InputReader& in);
