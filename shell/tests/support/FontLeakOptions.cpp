// Text drawn by the panels goes through fontconfig, whose process-long caches
// LeakSanitizer reports; the suppressions live beside this file.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_options() {
    return "suppressions=" SIVO_SOURCE_DIR "/shell/tests/support/fontconfig-leaks.supp";
}
#endif
