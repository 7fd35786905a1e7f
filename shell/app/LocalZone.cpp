#include "shell/app/LocalZone.h"

#include <cstdlib>

namespace sivo {

void readLocalZoneOnce() {
    if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace sivo
