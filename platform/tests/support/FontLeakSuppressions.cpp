// fontconfig keeps its patterns and caches for the life of the process in a form
// LeakSanitizer cannot trace; they are the library's, not leaks of ours.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
