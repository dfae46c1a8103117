/* vandic.h: the tool's conversion as a library, for C, C++ and any language
 * that calls C functions (ctypes, cffi, a foreign-function interface).
 *
 * A handle holds the options, set by the command line's own names and
 * values, and runs conversions with them: pixels in memory into indices in
 * memory, or a file into a file as the command does. Every byte is the
 * command's: the indices are those the command writes for the same picture
 * and options, and every mistake and failure is given in the command's
 * words with its exit status.
 *
 *     vandic *v = vandic_new();
 *     vandic_option(v, "palette", "acep7");
 *     vandic_option(v, "w", "800");
 *     if (vandic_inspect_pixels(v, rgb, width, height, 3 * width, 3) == VANDIC_OK &&
 *         vandic_convert_pixels(v, NULL, 0) == VANDIC_OK)
 *       use(vandic_indices(v), vandic_width(v), vandic_height(v));
 *     else
 *       fprintf(stderr, "%s\n", vandic_message(v));
 *     vandic_free(v);
 *
 * A handle holds no state any other handle shares, and nothing here keeps
 * state outside the handles: each may be used from one thread at a time,
 * and any number of handles at once, each in its own thread. The strings
 * and the indices a handle gives stay valid until its next call other than
 * the ones that only read it (vandic_width to vandic_status), or until it
 * is freed. */
#ifndef VANDIC_VANDIC_H
#define VANDIC_VANDIC_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define VANDIC_API __attribute__((visibility("default")))
#else
#define VANDIC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vandic vandic;

/* What a call gives: done; a mistake in the options, as the command line
 * has them (the command ends with the usage text or a line that says what
 * is wrong); or a failure (a file that cannot be read, a palette file not
 * understood, ...). vandic_message words it as the command does,
 * vandic_status gives the command's exit status. */
enum {
  VANDIC_OK = 0,
  VANDIC_MISTAKE = 1,
  VANDIC_FAILURE = 2
};

/* The library's version, as vandic --version prints it: "1.0.0". */
VANDIC_API const char *vandic_version(void);

/* A new handle, with no options set; NULL when there is no memory for it. */
VANDIC_API vandic *vandic_new(void);
/* Frees the handle and everything it holds; NULL is let be. */
VANDIC_API void vandic_free(vandic *v);

/* --- Options ------------------------------------------------------------
 * Sets an option as the command line does, through the command line's own
 * table of options, its value rules and its words for a mistake, so that
 * every option the command has is here the day it is added:
 *   - name is a long option's name without its "--" ("palette", "dither",
 *     "serpentine", "max-memory") and value its value after the "="
 *     ("acep7"), or NULL for a switch;
 *   - or name is an option letter ("w", "L"; "wh" takes both letters'
 *     values) and value its values, separated by blanks or commas ("320",
 *     "64 64 64", "64,64,64"), each read as the command reads it.
 * A name may also be given as the command line has it ("--palette", "-w").
 * Options add up, the later winning, as on a command line; they hold for
 * every conversion after. A mistake sets nothing: VANDIC_MISTAKE, with the
 * command's message ("unknown option: --palete=acep7 (did you mean
 * --palette?)" and the line after it, or the usage text for a letter).
 * --out-dir, a batch of the command's, is refused here. */
VANDIC_API int vandic_option(vandic *v, const char *name, const char *value);
/* Forgets every option set. */
VANDIC_API void vandic_clear_options(vandic *v);

/* --- Pixels in memory ---------------------------------------------------
 * A picture in memory, width by height pixels of channels bytes each: 3
 * red, green, blue; 4 red, green, blue, alpha; 1 grey; 2 grey, alpha. Rows
 * top row first, stride bytes from the start of a row to the start of the
 * next (3 * width for packed RGB rows; negative where the rows run upwards
 * in memory). Alpha is laid over the background colour (--background,
 * white by default) as for every kind of file the command reads.
 *
 * Inspecting settles what the conversion makes, as the command settles it
 * for a file: the output's size, which is the picture's own unless the
 * options say otherwise (-w and -h of 0, not the command's 640 by 480; a
 * width above 1024, or above the "max-width" option's, becomes that), and
 * its colours. Warnings ("invalid crop
 * left") are given as the report's text (vandic_report). The pixels are
 * read from then until the conversion, which must follow, ends: they are
 * not copied. */
VANDIC_API int vandic_inspect_pixels(vandic *v, const void *pixels, uint32_t width, uint32_t height,
                                     ptrdiff_t stride, int channels);
/* The output's width and height once a picture is inspected; 0 before. */
VANDIC_API uint32_t vandic_width(const vandic *v);
VANDIC_API uint32_t vandic_height(const vandic *v);
/* The output's colours, the table written (index k is entry k): its number
 * of entries, and where rgb is not NULL, red, green and blue of each into
 * rgb (at most 256 entries, 768 bytes); an entry never chosen (an unused
 * one of a palette file) is black. 0 before a picture is inspected. */
VANDIC_API unsigned vandic_colours(const vandic *v, uint8_t *rgb);
/* Converts the inspected picture: one byte an index, the top row first,
 * into indices, rows stride bytes apart (at least vandic_width), or, where
 * indices is NULL, into the handle's own memory (vandic_indices). The
 * indices are those the command writes for the same pixels and options. */
VANDIC_API int vandic_convert_pixels(vandic *v, uint8_t *indices, size_t stride);
/* The handle's own indices after vandic_convert_pixels(v, NULL, 0):
 * vandic_width bytes a row, the top row first; NULL otherwise. */
VANDIC_API const uint8_t *vandic_indices(const vandic *v);

/* --- Files --------------------------------------------------------------
 * The command's run on files, with the options set: input converted into
 * output, or, where output is NULL, only inspected (the reports printed,
 * nothing written), exactly as `vandic [options] input [output]` does. What
 * the command prints on standard output is the report's text. The
 * library leaves the process's signals alone: a program that writes into a
 * pipe whose reader may go away ignores SIGPIPE itself, as the command does
 * (Python does). */
VANDIC_API int vandic_convert_file(vandic *v, const char *input, const char *output);

/* --- What the last call said ----------------------------------------------
 * The report's text: what the command prints on standard output (the
 * reports, the warnings, the progress lines and, at the end, the message);
 * for pixels, which have no reports, the warnings and the message. Empty
 * where the text goes to a writer instead. */
VANDIC_API const char *vandic_report(const vandic *v);
/* Gives the report's text to write(user, text, length) as it is printed,
 * instead of holding it; NULL holds it again. A large output's progress
 * lines are printed by the thread that writes it, so write may be called
 * from a thread of the conversion's own, one piece at a time. */
typedef void (*vandic_writer)(void *user, const char *text, size_t length);
VANDIC_API void vandic_set_writer(vandic *v, vandic_writer write, void *user);
/* The mistake's or failure's message in the command's words, without the
 * last line feed ("cannot open file: in.bmp"); empty after VANDIC_OK. */
VANDIC_API const char *vandic_message(const vandic *v);
/* What the command prints about it on standard error, the system's reason
 * ("vandic: in.bmp: No such file or directory"), without the last line
 * feed; empty where there is none. */
VANDIC_API const char *vandic_reason(const vandic *v);
/* The command's exit status for the last call: 0 done, 1 a mistake or a
 * failure, 255 an output that could not be closed. */
VANDIC_API int vandic_status(const vandic *v);

#ifdef __cplusplus
}
#endif

#endif
