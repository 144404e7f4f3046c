#pragma once

// The providers the model settings offer, with their models, in the order shown.

#include <string>
#include <string_view>
#include <vector>

namespace ql {

// The provider that stands for an OpenAI-compatible endpoint, and the model entry that lets
// the user type a name.
inline constexpr std::string_view kCustomEntry = "自填";
// A server on the user's machine; its models are read from the server.
inline constexpr std::string_view kLocalEntry = "本地模型";

struct ProviderModels {
    std::string label;  // what is stored as the provider
    std::vector<std::string> models;
};

// Each ends with "本地模型" (models from the server) and "自填", which have no models here.
const std::vector<ProviderModels>& chat_providers();
const std::vector<ProviderModels>& newspaper_providers();

}  // namespace ql
