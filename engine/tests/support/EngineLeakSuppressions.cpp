// The engine is set up once and never torn down (as in the program), so what the
// engine library allocates for itself lives until the process ends. Leak checking
// leaves the library's own allocations out; ours are still checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:librime.so\n"; }
