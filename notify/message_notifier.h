#pragma once

// When the user is away from the window (minimised, hidden or behind another window), every
// message a character sends and every note she leaves becomes a desktop notice: who wrote, their
// avatar and the start of the text. This unit decides when and what; the desktop shell shows it.
// It also keeps the unread count the tray shows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"
#include "store/records.h"
#include "store/setting_service.h"

namespace ql {

class ChatService;
class NoteService;

struct DesktopNotice {
    // Notices with the same key replace each other: one per chat, one for her notes.
    std::string key;
    std::string chat_id;  // the chat to open when the notice is pressed; "" for her notes
    std::string title;    // who wrote (and in which group)
    std::string body;     // the start of the text, plain text
    std::string avatar;   // asset path of the writer's avatar
    bool operator==(const DesktopNotice&) const = default;
};

class MessageNotifier final {
public:
    // The settings switch (default on).
    static constexpr std::string_view SETTING_KEY = "notifications_enabled";
    // Code points of the text shown before it is cut with "…".
    static constexpr std::size_t BODY_LIMIT = 60;

    MessageNotifier(Runtime& runtime, Database& database, SettingService& settings,
                    ChatService& chat, NoteService& notes);
    MessageNotifier(const MessageNotifier&) = delete;
    MessageNotifier& operator=(const MessageNotifier&) = delete;

    // Whether the user is looking at the window: shown, not minimised and active.
    void set_user_present(bool present);
    [[nodiscard]] bool user_present() const { return present_; }

    // The notice for a message announced in a chat, or nullopt when it shows none.
    [[nodiscard]] std::optional<DesktopNotice> notice_for_message(const std::string& chat_id,
                                                                  const Message& message);
    // The notice for a note she left, or nullopt when it shows none.
    [[nodiscard]] std::optional<DesktopNotice> notice_for_note(const json& note);

    // Unread messages of the chats in the chat list plus her unread notes.
    [[nodiscard]] int unread_total();

    Signal<DesktopNotice> notice;  // show it now
    Signal<int> unread_changed;    // the tray's count, announced when it changes

private:
    [[nodiscard]] bool enabled() const;
    void refresh_unread();

    Runtime& runtime_;
    Database& db_;
    SettingService& settings_;
    NoteService& notes_;
    bool present_ = true;
    int last_unread_ = -1;
    Connections connections_;
};

// The text as one line of at most `limit` code points: white space runs become one space, and a
// longer text ends in "…".
std::string notice_text(std::string_view text, std::size_t limit);

}  // namespace ql
