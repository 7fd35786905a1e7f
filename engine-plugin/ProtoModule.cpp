// Registers the engine module "proto" when the engine loads this library.

#include <rime_api.h>

#include "ProtoApi.h"
#include "ProtoMessages.h"

// Lets a client that links the library directly pull the module in.
void rime_require_module_proto() {}

namespace {

// Both records are static and live as long as the process: the engine keeps
// the module's address in its registry and clients keep the API's address.
RimeModule protoModule = {};
sivo::relay::ProtoApi protoApi = {};

void rime_proto_initialize() {}
void rime_proto_finalize() {}

RimeCustomApi* rime_proto_get_api() {
    if (!protoApi.data_size) {
        RIME_STRUCT_INIT(sivo::relay::ProtoApi, protoApi);
        protoApi.commit_proto = rime_commit_proto;
        protoApi.context_proto = rime_context_proto;
        protoApi.status_proto = rime_status_proto;
    }
    return reinterpret_cast<RimeCustomApi*>(&protoApi);
}

}  // namespace

RIME_MODULE_INITIALIZER(rime_register_module_proto) {
    if (!protoModule.data_size) {
        RIME_STRUCT_INIT(RimeModule, protoModule);
        protoModule.module_name = "proto";
        protoModule.initialize = rime_proto_initialize;
        protoModule.finalize = rime_proto_finalize;
        protoModule.get_api = rime_proto_get_api;
    }
    RimeRegisterModule(&protoModule);
}
