// The Python module vandic, over the library's C functions
// (include/vandic/vandic.h): quantise, image and convert, the command
// line's options as keyword arguments. Pixels are read where they lie
// wherever their rows are packed, and the pass runs without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "vandic/vandic.h"

namespace py = pybind11;

namespace {

// vandic.Error and vandic.Warning, made once with the module and kept for
// the process's life.
PyObject* ERROR = nullptr;
PyObject* WARNING = nullptr;

// A handle for one call.
struct Handle {
  vandic* v = vandic_new();
  Handle() {
    if (v == nullptr) throw std::bad_alloc();
  }
  ~Handle() { vandic_free(v); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// What a call that did not end with VANDIC_OK raises: ValueError for a
// mistake in the options, vandic.Error for a failure, each with the
// command's message.
[[noreturn]] void Raise(vandic* v, int result) {
  if (result == VANDIC_MISTAKE) throw py::value_error(vandic_message(v));
  py::object e = py::reinterpret_borrow<py::object>(ERROR)(vandic_message(v));
  e.attr("status") = vandic_status(v);
  e.attr("reason") = py::str(vandic_reason(v));
  e.attr("report") = py::str(vandic_report(v));
  PyErr_SetObject(ERROR, e.ptr());
  throw py::error_already_set();
}

void Check(vandic* v, int result) {
  if (result != VANDIC_OK) Raise(v, result);
}

// The options, as keyword arguments: a long option's name with _ for -
// (max_memory), or a letter; True for a switch, False or None for an
// option not given; a tuple or list for a letter's values or for
// --background's (joined by commas); anything else as its str() (a path
// as os.fspath gives it).
void SetOptions(vandic* v, const py::kwargs& options) {
  const py::object fspath = py::module_::import("os").attr("fspath");
  for (const auto& [key, value] : options) {
    std::string name = py::str(key);
    if (name.size() > 1)
      for (char& c : name)
        if (c == '_') c = '-';
    if (value.is_none()) continue;
    if (py::isinstance<py::bool_>(value)) {
      if (value.cast<bool>()) Check(v, vandic_option(v, name.c_str(), nullptr));
      continue;
    }
    std::string text;
    if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
      for (const py::handle item : value) {
        if (!text.empty()) text += ',';
        text += py::str(item).cast<std::string>();
      }
    } else if (py::hasattr(value, "__fspath__")) {
      text = py::str(fspath(value));
    } else {
      text = py::str(value);
    }
    Check(v, vandic_option(v, name.c_str(), text.c_str()));
  }
}

// Pixels as the library takes them, and what holds them.
struct Pixels {
  py::object owner;
  std::unique_ptr<py::buffer_info> view;
  const uint8_t* top = nullptr;
  uint32_t width = 0, height = 0;
  std::ptrdiff_t stride = 0;
  int channels = 3;
};

constexpr const char* PIXELSWANTED =
    "pixels must be a numpy uint8 array of shape (height, width, 3) or (height, width, 4) "
    "(or (height, width) of grey), or a Pillow image";

// A Pillow image's pixels: its RGB or RGBA bytes (grey, grey and alpha as
// they are), as convert("RGB") or convert("RGBA") gives them, RGBA where
// the image has alpha or transparency.
Pixels ImagePixels(const py::handle image) {
  std::string mode = py::str(image.attr("mode"));
  const py::object bands = image.attr("getbands")();
  const bool alpha = bands.contains("A") || bands.contains("a") ||
                     image.attr("info").contains("transparency");
  py::object rgb = py::reinterpret_borrow<py::object>(image);
  const bool kept = (mode == "RGB" || mode == "L") ? !alpha : (mode == "RGBA" || mode == "LA");
  if (!kept) {
    mode = alpha ? "RGBA" : "RGB";
    rgb = image.attr("convert")(mode);
  }
  Pixels p;
  p.channels = mode == "L" ? 1 : mode == "LA" ? 2 : mode == "RGB" ? 3 : 4;
  const py::tuple size = rgb.attr("size");
  p.width = size[0].cast<uint32_t>();
  p.height = size[1].cast<uint32_t>();
  p.owner = rgb.attr("tobytes")();
  p.top = reinterpret_cast<const uint8_t*>(PyBytes_AsString(p.owner.ptr()));
  p.stride = static_cast<std::ptrdiff_t>(p.width) * p.channels;
  return p;
}

// An array's pixels, read where they lie when each row is packed (any
// stride between rows, a view's or a flipped array's); copied into one
// packed block otherwise.
Pixels ArrayPixels(const py::handle pixels) {
  if (!PyObject_CheckBuffer(pixels.ptr())) throw py::type_error(PIXELSWANTED);
  Pixels p;
  p.owner = py::reinterpret_borrow<py::object>(pixels);
  p.view = std::make_unique<py::buffer_info>(py::reinterpret_borrow<py::buffer>(pixels).request());
  {
    const py::buffer_info& b = *p.view;
    if (b.itemsize != 1 || (b.format != "B" && b.format != "=B" && b.format != "<B") ||
        (b.ndim != 2 && b.ndim != 3) || (b.ndim == 3 && (b.shape[2] < 1 || b.shape[2] > 4)))
      throw py::type_error(PIXELSWANTED);
    if (b.shape[0] > UINT32_MAX || b.shape[1] > UINT32_MAX) throw py::value_error(PIXELSWANTED);
    p.channels = b.ndim == 3 ? static_cast<int>(b.shape[2]) : 1;
    const bool packed = b.strides[1] == p.channels && (b.ndim == 2 || b.strides[2] == 1);
    if (!packed) {
      const py::array copy = py::module_::import("numpy").attr("ascontiguousarray")(pixels);
      p.view = std::make_unique<py::buffer_info>(copy.request());
      p.owner = copy;
    }
  }
  const py::buffer_info& b = *p.view;
  p.height = static_cast<uint32_t>(b.shape[0]);
  p.width = static_cast<uint32_t>(b.shape[1]);
  p.stride = b.strides[0];
  p.top = static_cast<const uint8_t*>(b.ptr);
  return p;
}

Pixels TakePixels(const py::handle pixels) {
  if (py::hasattr(pixels, "getbands") && py::hasattr(pixels, "tobytes") &&
      py::hasattr(pixels, "convert"))
    return ImagePixels(pixels);
  return ArrayPixels(pixels);
}

// Inspects the pixels under the options: the output's size is settled, and
// each warning the command would print is given as a vandic.Warning.
void Inspect(vandic* v, const Pixels& p) {
  Check(v, vandic_inspect_pixels(v, p.top, p.width, p.height, p.stride, p.channels));
  const std::string report = vandic_report(v);
  for (std::size_t from = 0, at; (at = report.find('\n', from)) != std::string::npos; from = at + 1)
    if (PyErr_WarnEx(WARNING, report.substr(from, at - from).c_str(), 2) != 0)
      throw py::error_already_set();
}

// Converts into indices, rows stride bytes apart, without the GIL.
void ConvertInto(vandic* v, uint8_t* indices, std::size_t stride) {
  int result;
  {
    py::gil_scoped_release unlocked;
    result = vandic_convert_pixels(v, indices, stride);
  }
  Check(v, result);
}

py::list Colours(vandic* v) {
  uint8_t rgb[768];
  const unsigned n = vandic_colours(v, rgb);
  py::list colours;
  for (unsigned k = 0; k < n; ++k) colours.append(py::make_tuple(rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2]));
  return colours;
}

py::tuple Quantise(const py::handle pixels, const py::kwargs& options) {
  Handle h;
  SetOptions(h.v, options);
  const Pixels p = TakePixels(pixels);
  Inspect(h.v, p);
  const py::ssize_t width = vandic_width(h.v), height = vandic_height(h.v);
  py::array_t<uint8_t> indices({height, width});
  ConvertInto(h.v, indices.mutable_data(), static_cast<std::size_t>(width));
  return py::make_tuple(indices, Colours(h.v));
}

py::object Image(const py::handle pixels, const py::kwargs& options) {
  const py::object frombytes = py::module_::import("PIL.Image").attr("frombytes");
  Handle h;
  SetOptions(h.v, options);
  const Pixels p = TakePixels(pixels);
  Inspect(h.v, p);
  const uint32_t width = vandic_width(h.v), height = vandic_height(h.v);
  py::bytes data(nullptr, std::size_t{width} * height);
  ConvertInto(h.v, reinterpret_cast<uint8_t*>(PyBytes_AsString(data.ptr())), width);
  py::object image = frombytes("P", py::make_tuple(width, height), data);
  py::list flat;
  for (const py::handle c : Colours(h.v))
    for (const py::handle component : c) flat.append(component);
  image.attr("putpalette")(flat);
  return image;
}

py::str Convert(const py::object& input, const py::object& output, const py::kwargs& options) {
  const py::object fspath = py::module_::import("os").attr("fspath");
  Handle h;
  SetOptions(h.v, options);
  const std::string in = py::str(fspath(input));
  const std::string out = output.is_none() ? std::string() : std::string(py::str(fspath(output)));
  int result;
  {
    py::gil_scoped_release unlocked;
    result = vandic_convert_file(h.v, in.c_str(), output.is_none() ? nullptr : out.c_str());
  }
  Check(h.v, result);
  return vandic_report(h.v);
}

}  // namespace

PYBIND11_MODULE(vandic, m) {
  m.doc() = R"(Pictures reduced to a few colours, exactly as the vandic command does.

The three calls take the command line's options as keyword arguments: a
long option's name with _ for - (palette="acep7", dither="atkinson",
max_memory=256), a letter as itself (w=640, h=480, l=, r=, b=, t=, and the
triples L=(64, 64, 64), H=, I=, R=, G=, B=); True for a switch
(serpentine=True, fit=True), False or None for an option not given; a
tuple for background=(255, 255, 255). Every option of the command is
taken, with its values and its rules (man vandic).

    quantise(pixels, **options) -> (indices, colours)
    image(pixels, **options) -> a Pillow image in mode P
    convert(input_path, output_path=None, **options) -> the report's text

pixels is a numpy uint8 array of shape (height, width, 3) or (height,
width, 4) (or (height, width) of grey), top row first, or a Pillow image
of any mode. The output is the picture's own size unless w, h or fit say
otherwise (not the command's 640 by 480), and its indices are exactly those
the command writes for the same pixels and options.

A mistake in the options raises ValueError, and a failure vandic.Error,
each with the command's own message; what the command would warn of
("invalid crop left") is a vandic.Warning.)";

  // Each function's docstring begins with its own signature.
  py::options options;
  options.disable_function_signatures();

  ERROR = PyErr_NewExceptionWithDoc(
      "vandic.Error",
      "A conversion that failed: the command's message, and its exit status (status), "
      "what the command prints on standard error about it (reason) and the report's text "
      "up to it (report).",
      nullptr, nullptr);
  WARNING = PyErr_NewExceptionWithDoc(
      "vandic.Warning", "What the command warns of: a crop or a size corrected.", PyExc_UserWarning,
      nullptr);
  if (ERROR == nullptr || WARNING == nullptr) throw py::error_already_set();
  m.attr("Error") = py::handle(ERROR);
  m.attr("Warning") = py::handle(WARNING);
  m.attr("__version__") = vandic_version();

  m.def("quantise", &Quantise, py::arg("pixels"),
        R"(quantise(pixels, **options) -> (indices, colours)

Reduces pixels (a numpy uint8 array of shape (height, width, 3) or (height,
width, 4), or (height, width) of grey, top row first; or a Pillow image,
converted as convert("RGB") or, where it has alpha or transparency,
convert("RGBA") would) to the colours the options choose, the rgbi
sixteen by default. Alpha is laid over background (white by default).

indices is a numpy uint8 array of shape (outH, outW), top row first, one
index a pixel; colours the table written, a list of (r, g, b) tuples,
index k being entry k. The size is the picture's own unless w, h or fit
say otherwise. An array whose rows are packed is read where it lies, not
copied; the GIL is released while the pass runs.

    indices, colours = vandic.quantise(photo, palette="acep7", w=800, h=480, fit=True)
)");
  m.def("image", &Image, py::arg("pixels"),
        R"(image(pixels, **options) -> PIL.Image.Image

What quantise makes, as a Pillow image in mode P with the colours as its
palette (needs Pillow, not numpy).

    vandic.image(Image.open("photo.jpg"), palette="grey16", dither="atkinson").save("out.png")
)");
  m.def("convert", &Convert, py::arg("input_path"), py::arg("output_path") = py::none(),
        R"(convert(input_path, output_path=None, **options) -> str

The command's run on files: input_path converted into output_path (its
layout by --format or its name, as the command chooses), or only inspected
where output_path is None. Returns what the command prints on standard
output (the reports, the warnings, the progress lines; quiet=True keeps
only the warnings). Defaults are the command's (640 by 480). A failure
raises vandic.Error, whose status is the command's exit status.

    report = vandic.convert("photo.jpg", "frame.raw", palette="acep7", w=800, h=480)
)");
}
