#include "shell/voice/GatewayTransformerSource.h"

#include "cloud/ChatCompletions.h"
#include "cloud/LLMTransformer.h"
#include "shell/voice/TranslationService.h"

namespace sivo {

std::shared_ptr<TextTransformer> GatewayTransformerSource::transformer() {
    auto config = ChatCompletions::Config::fromAccount();
    if (!config) return nullptr;
    return std::make_shared<LLMTransformer>(std::move(*config));
}

TransformContext GatewayTransformerSource::context(const HostAppProfile& host) {
    return TranslationService::context(host);
}

}  // namespace sivo
