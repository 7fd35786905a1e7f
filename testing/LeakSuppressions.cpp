// Libraries that keep process-long state in a form LeakSanitizer cannot trace:
// fontconfig's patterns and caches, and the engine, which is set up once and never
// torn down (as in the program). Their own allocations are left out; ours are
// still checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:librime.so\n"; }
