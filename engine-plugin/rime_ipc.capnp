@0xd30600b3651feef7;

# The three messages of one engine round trip, for the module's clients;
# the module itself never builds one.

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("sivo::relay");

using Proto = import "rime_proto.capnp";

struct RimeIpcResponse @0xe78e451126c0702a {
  commit @0 :Proto.Commit;
  context @1 :Proto.Context;
  status @2 :Proto.Status;
}
