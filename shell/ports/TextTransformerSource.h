#pragma once

#include <memory>

#include "core/transform/HostAppProfile.h"
#include "core/transform/TextTransformer.h"
#include "core/transform/TransformContext.h"
#include "shell/ports/PortSlot.h"

namespace sivo {

// The language model of the account signed in at this moment, and the context its
// transforms take (the user's lexicon, habits and languages), for whoever
// translates outside the voice coordinator: the selection translator,
// translate-while-typing, the lookup card. The cloud subsystem installs the working
// source with setShared(); this base is signed out.
class TextTransformerSource : public SharedPort<TextTransformerSource> {
public:
    virtual ~TextTransformerSource() = default;
    // A transformer made for one use; nothing when no account is signed in.
    virtual std::shared_ptr<TextTransformer> transformer() { return nullptr; }
    virtual TransformContext context(const HostAppProfile& host) {
        TransformContext context;
        context.host = host;
        return context;
    }
};

}  // namespace sivo
