#pragma once

// Character cards in and out. An imported card becomes a new operator (unlocked, no automatic
// posts) whose personas are built from the card, whose portrait becomes its avatar and whose
// greeting opens its private chat; the card's JSON stays with the operator, so nothing of it is
// lost and an export gives it back. An export writes the avatar as a PNG card with a V2 "chara"
// and a V3 "ccv3" chunk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cards/character_card.h"
#include "cards/lorebook_edit.h"
#include "chat/chat_service.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "store/database.h"
#include "store/user_service.h"

namespace ql {

// Image decoding, which needs a toolkit: the app supplies it where images can be decoded.
class ImageCodec {
public:
    virtual ~ImageCodec() = default;
    // The image cropped to a square (the top of a tall portrait, where the face is) and scaled
    // to size x size, as PNG bytes; nullopt when it does not decode.
    virtual std::optional<std::string> square_png(std::string_view image, int size) = 0;
};

enum class CardImportMode { New, Update };

struct CardImportResult {
    std::string error;  // "" on success
    std::int64_t operator_id = 0;
    std::string chat_id;
    bool default_avatar = false;  // the portrait did not decode
};

class CardService final {
public:
    static constexpr int AVATAR_SIZE = 256;

    CardService(Runtime& runtime, Database& database, const UserService& user, ChatService& chat);

    // Reads a card for the preview; nothing is stored.
    [[nodiscard]] CardRead read_card(const std::filesystem::path& path) const;
    // An operator imported earlier from the same character (same name and creator), or 0.
    [[nodiscard]] std::int64_t find_imported(const CharacterCard& card);
    // New: a new operator and its private chat opened by the greeting. Update: the operator
    // `update_id` takes the card's name, personas, portrait and activity; its chats stay.
    // `greeting` picks the new chat's first line among card_greetings (0: first_mes).
    CardImportResult import_card(const CardRead& read, CardImportMode mode, ImageCodec& images,
                                 std::int64_t update_id = 0, std::size_t greeting = 0);
    // The greetings of an imported operator's card (none for one of our own).
    [[nodiscard]] std::vector<std::string> greetings(std::int64_t operator_id);

    // The operator as a PNG card; nullopt (and error set) when there is no such operator.
    std::optional<std::string> card_png(std::int64_t operator_id, std::string& error);
    // Writes card_png to target; returns an error text, "" on success.
    std::string export_card(std::int64_t operator_id, const std::filesystem::path& target);

    // The card JSON text of an operator record, V2 or V3 form (what the chunks hold). For an
    // imported operator every field of its card stays as it came, in its order.
    [[nodiscard]] static std::string card_text(const json& op, int version);

    // The operator editor's lorebook of an imported operator (its card's entries) and the
    // edited entries stored back into the card. False, nothing written, for an operator without
    // a card or one that is gone.
    [[nodiscard]] std::vector<LoreEdit> lorebook(std::int64_t operator_id);
    bool set_lorebook(std::int64_t operator_id, const std::vector<LoreEdit>& entries);

    Signal<std::int64_t> operator_imported;  // a new or updated operator id

private:
    std::string store_avatar(std::int64_t operator_id, const CardRead& read, ImageCodec& images,
                             bool& default_avatar);

    Runtime& runtime_;
    Database& db_;
    const UserService& user_;
    ChatService& chat_;
};

}  // namespace ql
