#pragma once

namespace sivo {

// Unless TZ is set, points it at the system's zone file, ":/etc/localtime".
// librime's log takes the local time for every message, those below its level as
// well (one a key), and with TZ unset glibc looks at /etc/localtime again each time:
// a system call inside the key's answer. Named, the file is read once; programs we
// start still read it afresh. Call it before any thread starts.
void readLocalZoneOnce();

}  // namespace sivo
