/*
 * Holds two fixed tables of providers and model names, one for chat and one for the newspaper,
 * each built on its first call and handed out by const reference. They last until the program
 * ends, so ProviderChoice can keep a pointer to one. Order counts: the provider box is filled in
 * table order and its row number indexes the table again.
 */
#include "ui/settings/model_catalog.h"

namespace ql {

namespace {

// Shared by both tables, so a name added here is offered in both.
const std::vector<std::string>& doubao_models() {
    static const std::vector<std::string> models = {
        "doubao-lite-32k-character-250228", "doubao-seed-1-6-flash-250828",
        "doubao-seed-1-6-251015",           "doubao-seed-1-8-251228",
        "doubao-seed-2-0-lite-260215",      "doubao-seed-2-0-mini-260215",
        "doubao-seed-2-0-pro-260215"};
    return models;
}

}  // namespace

const std::vector<ProviderModels>& chat_providers() {
    static const std::vector<ProviderModels> providers = {
        {"DeepSeek", {"deepseek-chat", "deepseek-coder"}},
        {"Minimax", {"abab6.5-chat", "abab5.5-chat"}},
        {"豆包", doubao_models()},
        {"Google", {"gemini-1.5-pro", "gemini-1.5-flash"}},
        {"阿里千问", {"qwen-flash", "qwen-plus", "qwen3-max"}},
        {"智谱AI", {"glm-4", "glm-3-turbo", "glm-4v"}},
        {"硅基流动",
         {"Qwen/Qwen2.5-7B-Instruct", "Qwen/Qwen2.5-14B-Instruct", "Qwen/Qwen2.5-32B-Instruct",
          "Qwen/Qwen2.5-72B-Instruct", "THUDM/glm-4-9b-chat", "Pro/Llama-3.3-70B-Instruct",
          "deepseek-ai/DeepSeek-V2.5", "deepseek-ai/DeepSeek-R1", "Qwen/Qwen2.5-7B-Instruct-128K"}},
        {std::string(kLocalEntry), {}},
        {std::string(kCustomEntry), {}},
    };
    return providers;
}

// Choosing a provider selects its first model: 阿里千问 starts at "qwen-max" here but at "qwen-flash"
// in the chat table.
const std::vector<ProviderModels>& newspaper_providers() {
    static const std::vector<ProviderModels> providers = {
        {"阿里千问", {"qwen-max", "qwen-plus", "qwen-flash"}},
        {"OpenAI", {"gpt-4", "gpt-3.5-turbo", "gpt-4-turbo"}},
        {"豆包", doubao_models()},
        {std::string(kLocalEntry), {}},
        {std::string(kCustomEntry), {}},
    };
    return providers;
}

}  // namespace ql
