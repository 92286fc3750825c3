// Function tables of libraries opened on first use. A service or a codec that
// only some sessions need (video files, downloads, JPEG 2000, camera RAW)
// must not make every start of every program map and relocate its library
// and the libraries behind it; the table is filled once, the first time the
// service is asked for.
//
// A table lists its functions once, as an X-macro, and expands it twice:
//   #define GT_FOO_FUNCTIONS(X) X(foo_open) X(foo_read)
//   struct TFoo : GtDynTable {
//     GT_FOO_FUNCTIONS(GT_DYN_POINTER)
//     TFoo() { Open({"libfoo.so.1"}); GT_FOO_FUNCTIONS(GT_DYN_BIND) }
//   };
//   const TFoo* Foo() { return GtDynLoad<TFoo>(); }
#pragma once

#include <dlfcn.h>

#include <initializer_list>

// Opens each of Names (sonames) for the process's lifetime and binds the
// functions Fill asks for. Ok() is false when a library or a function is
// missing: the service then reports that it is unavailable.
class GtDynTable {
 public:
  bool Ok() const { return FOk; }

  // Binds Fn to the function Name of the libraries opened so far.
  template <class F>
  void Bind(F*& Fn, const char* Name) {
    Fn = nullptr;
    for (void* lib : FLibs)
      if (lib && (Fn = reinterpret_cast<F*>(dlsym(lib, Name)))) return;
    FOk = false;
  }

 protected:
  // Each library brings its own dependencies; nothing is closed again, as
  // the libraries keep process-wide state of their own.
  void Open(std::initializer_list<const char*> Names) {
    for (const char* n : Names) {
      void* lib = dlopen(n, RTLD_NOW | RTLD_LOCAL);
      if (!lib) FOk = false;
      if (FCount < kMaxLibs) FLibs[FCount++] = lib;
    }
  }

 private:
  static constexpr int kMaxLibs = 8;
  void* FLibs[kMaxLibs] = {};
  int FCount = 0;
  bool FOk = true;
};

// A pointer member typed as the function the library's header declares, and
// its binding by the same name.
#define GT_DYN_POINTER(f) decltype(&::f) f = nullptr;
#define GT_DYN_BIND(f) Bind(f, #f);

// The process's one table of type T, or nullptr when its library or one of
// its functions is missing (not retried: the answer holds for the process).
template <class T>
const T* GtDynLoad() {
  static const T table;
  return table.Ok() ? &table : nullptr;
}
