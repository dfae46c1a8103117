// Loading a library by its soname and resolving its entries, through the
// system's dynamic loader.
#include "picture/library.h"

#include <dlfcn.h>

#include <cstdio>

Library::Library(const char* soname) : soname_(soname) {
  // Every entry resolved now, and the library's symbols kept to itself.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    failed_ = true;
    const char* why = dlerror();
    std::snprintf(reason_.data(), reason_.size(), "%s", why != nullptr ? why : soname);
  }
}

void* Library::Find(const char* name) {
  if (handle_ == nullptr) return nullptr;
  dlerror();  // cleared, so that what follows is this lookup's
  void* entry = dlsym(handle_, name);
  if (entry == nullptr && !failed_) {
    failed_ = true;
    const char* why = dlerror();
    std::snprintf(reason_.data(), reason_.size(), "%s", why != nullptr ? why : name);
  }
  return entry;
}

Failure Library::Loaded() const {
  if (!failed_) return {};
  Failure f{Fault::LibraryNotLoaded};
  f.library = soname_;
  f.reason = reason_.data();
  return f;
}
