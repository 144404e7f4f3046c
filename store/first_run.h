#pragma once

// The data directory's contents beyond the store's own rules: the files a first start writes
// (the crew, the starting group, the settings, the profile, the draws' redeem codes, her state)
// and the upgrades that give older data what later versions added. Works through the store's
// public tables only.
//
// The upgrade of chats.json (her chat's mood) reads a table that grows with every chat, so what
// it found is recorded in cache/upgrades.json with the file's stamp: while chats.json has that
// stamp the check is skipped, and at exit the stamp it has then is recorded when it needs nothing.

#include <filesystem>
#include <string>

#include "core/json.h"
#include "core/runtime.h"
#include "store/atomic_file.h"

namespace ql {

class Assets;
class Database;

class FirstRun final {
public:
    FirstRun(Database& db, Runtime& runtime, const Assets& assets);

    // Writes every default file that is missing; true when there was no chats table (the app's
    // first start).
    bool write_default_files();
    // The operators' and the companion's upgrades of older data.
    void upgrade();
    // At exit: records chats.json as needing no upgrade when that holds for it as it stands.
    void record();

    [[nodiscard]] json operator_template() const;
    static json fallback_operators();
    static json default_redeem_codes();
    [[nodiscard]] std::filesystem::path record_path() const;

private:
    void upgrade_operators();
    void upgrade_companion();
    // The companion's chat upgrade, skipped while chats.json has the recorded stamp.
    void upgrade_companion_chat();
    [[nodiscard]] FileStamp chats_stamp() const;
    [[nodiscard]] FileStamp recorded_stamp() const;

    Database& db_;
    Runtime& runtime_;
    const Assets& assets_;
    FileStamp recorded_;  // as read at start; exists false when there was no record
    bool checked_ = false;
};

}  // namespace ql
