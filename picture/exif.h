// The orientation an EXIF block records (tag 0x0112 of its first image
// directory), read from the TIFF structure EXIF is: a byte order mark (II
// little-endian, MM big-endian), 42, the offset of the first directory,
// then its entries of 12 bytes. Every offset and count is checked against
// the block's size, so any bytes at all are safe to give it. Each kind
// that carries EXIF finds its block (a JPEG's APP1 segment after
// "Exif\0\0", a PNG's eXIf chunk, a WebP's EXIF chunk) and hands it here.
//
// A reader of a new kind with EXIF (WebP's EXIF chunk, say) calls
// ExifOrientation with the header and sets InputPicture::orientation from
// it (picture/decoder.h); the run turns the picture upright from that, and
// its held lines (picture/held.h) do the rest. Its input report shows the
// orientation where it is not 1, as the PNG and JPEG reports do:
// "   orientation  6".
#pragma once
#include <cstddef>
#include <cstdint>

// The orientation of the EXIF block of n bytes at data (a leading
// "Exif\0\0", as JPEG's APP1 has and some WebP writers keep, is passed
// over): 1 to 8, or 1 where the block has none, one of another value, or
// is not EXIF. The tag counts where it is an integer (BYTE, SHORT or LONG)
// of one value; a directory's entries are read as far as the block holds
// them (as Pillow reads them), whatever its count says.
unsigned ExifOrientation(const uint8_t* data, std::size_t n);
