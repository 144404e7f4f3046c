#pragma once

// The arguments of the pages that take any, one struct per page. The stack keeps them as a
// dictionary (a deep copy per page); each struct reads and writes that dictionary here and only
// here, so the keys are spelled once. Writing leaves out what was not set, so a page pushed
// without an argument sees the same data as before.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace ql {

// A chat screen, optionally scrolled to one message with the search words marked.
struct ChatArgs {
    static constexpr std::string_view kPage = "ChatDetail";
    std::string chat_id{};
    std::int64_t focus_message_id = 0;  // 0: none
    std::string query{};

    [[nodiscard]] json to_data() const;
    static ChatArgs from_data(const json& data);
};

// The operator editor. The id is kept as given (a number, or text with or without "private_").
struct OperatorEditArgs {
    static constexpr std::string_view kPage = "OperatorEdit";
    json operator_id{};  // null: not given

    [[nodiscard]] json to_data() const;
    static OperatorEditArgs from_data(const json& data);
};

// The group editor: a new group, or the group of chat_id.
struct GroupEditArgs {
    static constexpr std::string_view kPage = "GroupEdit";
    bool create = true;
    std::string chat_id{};

    [[nodiscard]] json to_data() const;
    static GroupEditArgs from_data(const json& data);
};

// The model settings, on one of their tabs ("chat", "news", "voice"; empty: the first).
struct ModelSettingArgs {
    static constexpr std::string_view kPage = "ModelSetting";
    std::string tab{};

    [[nodiscard]] json to_data() const;
    static ModelSettingArgs from_data(const json& data);
};

// One post with its comments.
struct DynamicArgs {
    static constexpr std::string_view kPage = "DynamicDetail";
    std::int64_t dynamic_id = 0;  // 0: none

    [[nodiscard]] json to_data() const;
    static DynamicArgs from_data(const json& data);
};

// A character card file to import.
struct CardImportArgs {
    static constexpr std::string_view kPage = "CardImport";
    std::string path{};

    [[nodiscard]] json to_data() const;
    static CardImportArgs from_data(const json& data);
};

// An operator's earlier conversations; with start, the page that begins a new one.
struct ArchiveArgs {
    static constexpr std::string_view kPage = "ConversationArchive";
    json operator_id{};  // as stored: a number or text
    bool start = false;

    [[nodiscard]] json to_data() const;
    static ArchiveArgs from_data(const json& data);
};

// The search page, optionally asked a question at once.
struct SearchArgs {
    static constexpr std::string_view kPage = "SearchPage";
    std::string query{};

    [[nodiscard]] json to_data() const;
    static SearchArgs from_data(const json& data);
};

}  // namespace ql
