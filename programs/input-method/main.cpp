#include <malloc.h>

#include <string>
#include <vector>

#include "shell/app/LocalZone.h"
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

int main(int argc, char** argv) {
    // Each key has the engine allocate and free a few hundred KB at the heap's top;
    // with the default threshold every key handed that back to the system and asked
    // for it again (system calls and fresh page faults inside the key's answer).
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    mallopt(M_TOP_PAD, 1 << 20);
    sivo::readLocalZoneOnce();
    return sivo::SivoApp::main(std::vector<std::string>(argv, argv + argc));
}
