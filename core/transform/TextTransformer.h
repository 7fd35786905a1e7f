#pragma once

#include <string>

#include "core/transform/AsyncCompletion.h"
#include "core/transform/TransformContext.h"
#include "core/transform/TransformIntent.h"

namespace sivo {

// One language-model text transform (finalise, translate, polish and translate,
// define). Implemented by the cloud client; called from the main thread. The
// completion follows the shape in AsyncCompletion.h.
class TextTransformer {
public:
    virtual ~TextTransformer() = default;
    virtual void transform(std::string text, TransformIntent intent, TransformContext context, CancellationToken cancel,
                           Completion<std::string> completion) = 0;
};

}  // namespace sivo
