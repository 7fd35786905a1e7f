#pragma once

#include "shell/ports/TextTransformerSource.h"

namespace sivo {

// The language model through the gateway: a transformer for the account's token and
// provider of this moment, the context from TranslationService.
class GatewayTransformerSource final : public TextTransformerSource {
public:
    std::shared_ptr<TextTransformer> transformer() override;
    TransformContext context(const HostAppProfile& host) override;
};

}  // namespace sivo
