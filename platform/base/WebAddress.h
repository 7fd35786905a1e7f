#pragma once

#include <string_view>

namespace sivo {

// An absolute http or https address with a host and no spaces or control
// characters: the only kind of address the program hands to a browser. Text from
// outside (a language model's minutes, a user's file) names other schemes too.
bool isWebAddress(std::string_view url);

}  // namespace sivo
