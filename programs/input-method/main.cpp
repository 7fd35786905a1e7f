#include <string>
#include <vector>

#include "shell/app/SivoApp.h"

// The engine and fontconfig keep process-long allocations of their own, and so does
// OpenSSL's one-time set-up; leak checking leaves those out and still checks ours.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:librime.so\nleak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz.so\nleak:libglib-2.0.so\n"
           "leak:libcrypto.so\n";
}
// The suppressions' own tally would otherwise be printed at exit.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) { return sivo::SivoApp::main(std::vector<std::string>(argv, argv + argc)); }
