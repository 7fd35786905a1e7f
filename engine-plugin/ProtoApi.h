#pragma once

// The API record of the engine module "proto", as a client of the engine
// reaches it through RimeFindModule("proto")->get_api(). It begins like the
// engine's RimeCustomApi, so data_size is the record's size less that field.

#include <rime_api.h>

namespace sivo::relay {

struct ProtoApi {
    int data_size;
    // The second argument is the generated builder of the message to fill:
    // Commit, Context and Status respectively.
    void (*commit_proto)(RimeSessionId sessionId, void* builder);
    void (*context_proto)(RimeSessionId sessionId, void* builder);
    void (*status_proto)(RimeSessionId sessionId, void* builder);
};

}  // namespace sivo::relay
