// The fuzz targets' leak options, built into each of them (libFuzzer runs
// them without the tests' environment). fontconfig, which Qt's font
// database fills the first time a target draws text, keeps its caches for
// the whole process; they are freed only by FcFini, which must not run while
// Qt still holds the library's patterns and which nothing calls at exit. It
// is the one library left out, as tests/lsan.supp leaves it out of the tests.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
