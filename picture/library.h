// The shared libraries the kinds of file are read and written through
// (libspng, libjpeg, giflib, libwebp), loaded the first time a run meets a
// kind that needs one, as image tools load their coders: a run that never
// meets the kind pays nothing for its library, and every library is still
// the system's shared one, which the system's updates reach. The tool is
// not linked to any of them; each is a table of the entry points the tool
// calls in it, a struct of function pointers declared in the kind's room
// (png/libspng.h, say), one line an entry, filled by their names once for
// the whole process and shared by every thread.
#pragma once
#include <array>

#include "picture/fault.h"

// One library, opened by its soname (the name the build's library gives
// itself, which the configure step reads), and the entries resolved in it.
// What it failed at, if anything, is kept: the loader's words, for the
// failure's reason.
class Library {
 public:
  explicit Library(const char* soname);
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // entry = the entry point named name, or nullptr, and the library counts
  // as failed, where it has none (an older version, say).
  template <class F>
  void Resolve(F& entry, const char* name) {
    entry = reinterpret_cast<F>(Find(name));
  }
  // None where the library is loaded with every entry resolved; otherwise
  // Fault::LibraryNotLoaded, naming the library, with the loader's reason.
  Failure Loaded() const;

 private:
  void* Find(const char* name);

  const char* soname_;
  void* handle_ = nullptr;
  bool failed_ = false;
  std::array<char, 512> reason_{};
};

// One library's table: T is a struct of its entries with
//   static constexpr const char* SONAME;
//   void Resolve(Library&);  // every entry, by name
// The first call, from any thread, loads it; every later one finds it.
template <class T>
struct LoadedTable {
  Library library{T::SONAME};
  T table = [this] {
    T t{};
    t.Resolve(library);
    return t;
  }();
};
template <class T>
const LoadedTable<T>& Load() {
  static const LoadedTable<T> loaded;
  return loaded;
}
// The entries, once LibraryLoaded<T>() has said they are all there.
template <class T>
const T& Entries() {
  return Load<T>().table;
}
// Loads T's library where it is not yet: none where it is there with every
// entry, the failure otherwise. A kind's load function in its row.
template <class T>
Failure LibraryLoaded() {
  return Load<T>().library.Loaded();
}

// The lines of a table: for each entry of a library's list,
// LIBRARY_ENTRIES(VANDIC_ENTRY) declares its pointer, of the type of the
// library's own declaration, and LIBRARY_ENTRIES(VANDIC_RESOLVE) fills it.
#define VANDIC_ENTRY(name) decltype(&::name) name = nullptr;
#define VANDIC_RESOLVE(name) library.Resolve(name, #name);
