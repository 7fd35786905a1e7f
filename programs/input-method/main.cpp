#include <string>
#include <vector>

#include "shell/app/SivoApp.h"

int main(int argc, char** argv) { return sivo::SivoApp::main(std::vector<std::string>(argv, argv + argc)); }
