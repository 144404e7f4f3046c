/*
 * Sets up a started store on disk, a test runtime and an AIService whose providers all sit at one
 * base URL. A test writes its settings, chats and operators through the store, starts a request,
 * lets the runtime answer it, and then reads the holder it was given. The runtime also records the
 * calls, which is where a sent request is looked up. The free functions build reply bodies in the
 * three shapes the providers use.
 */
#pragma once

// A data store in a temporary folder and an AIService on virtual time, for the logic tests.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ai/ai_service.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace ql::test {

inline constexpr const char* kBase = "http://provider.test";

class AiFixture : public ::testing::Test {
protected:
    // Declaration order matters: the store and the service take the folders, the runtime and the
    // assets by reference, so those are built first and destroyed last.
    TempDir data;
    TempDir asset_dir;
    TestRuntime rt;
    Assets assets{asset_dir.path()};
    Database db{rt, data.path(), assets};
    AIService ai{rt, db, ProviderEndpoints::all_at(kBase)};

    AiFixture() {
        db.start();
        rt.logs().clear();
    }

    // Merges `patch` into settings.json.
    void settings(const json& patch) {
        // Merges at the top level only: keys the patch leaves out keep their values, while a
        // nested object is replaced whole.
        json s = db.load_table(SETTINGS_FILE);
        for (const auto& [k, v] : patch.items()) s[k] = v;
        db.save_table(SETTINGS_FILE, s);
    }
    void chat(const std::string& id, const json& record) {
        json chats = db.load_table(CHATS_FILE);
        chats[id] = record;
        db.save_table(CHATS_FILE, chats);
    }
    void operators(const json& ops) { db.save_table(OPERATORS_FILE, ops); }

    // Starts one attempt; the result lands in the returned holder.
    std::shared_ptr<std::optional<std::string>> attempt(const std::string& prompt,
                                                        std::string_view config = CONFIG_CHAT) {
        // Shared with the callback, which may run after this function returns. Empty means no
        // answer yet; a holder with "" means the request ended without text.
        auto out = std::make_shared<std::optional<std::string>>();
        ai.make_api_request(prompt, config, [out](std::string t) { *out = std::move(t); });
        return out;
    }
    std::shared_ptr<std::optional<std::string>> with_retries(
        const std::string& prompt, std::string_view config = CONFIG_CHAT) {
        auto out = std::make_shared<std::optional<std::string>>();
        ai.request_ai_text(prompt, config, [out](std::string t) { *out = std::move(t); });
        return out;
    }

    // Needs at least one recorded call, since back() on an empty list is undefined.
    const HttpRequest& last_request() { return rt.net().calls().back().request; }
    static std::string header(const HttpRequest& r, const std::string& name) {
        for (const auto& [n, v] : r.headers) {
            if (n == name) return v;
        }
        return "<absent>";
    }
};

inline std::string chat_answer(const std::string& text) {
    return js::dump_compact(json{
        {"choices", json::array({{{"message", {{"role", "assistant"}, {"content", text}}}}})}});
}
inline std::string dashscope_answer(const std::string& text) {
    return js::dump_compact(
        json{{"output", {{"choices", json::array({{{"message", {{"content", text}}}}})}}}});
}
inline std::string gemini_answer(const std::string& text) {
    return js::dump_compact(
        json{{"candidates",
              json::array({{{"content", {{"parts", json::array({{{"text", text}}})}}}}})}});
}

}  // namespace ql::test
