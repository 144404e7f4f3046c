#pragma once

// The composition root: owns one instance of every service, builds them with references to the
// services they use, hands over the few references to services built later (explicit setters),
// then starts each in start-up order. Tests build it on a TestRuntime and a temporary data
// directory; the app builds it on a QtRuntime.

#include <filesystem>
#include <memory>
#include <string>

#include "ai/ai_service.h"
#include "chat/chat_service.h"
#include "chat/task_queue.h"
#include "chat/timer_service.h"
#include "companion/note_service.h"
#include "companion/velin_state_service.h"
#include "core/assets.h"
#include "core/runtime.h"
#include "feed/reminder_feed.h"
#include "memory/summary_service.h"
#include "memory/user_impressions_service.h"
#include "store/database.h"
#include "store/setting_service.h"
#include "store/user_service.h"
#include "voice/audio_output.h"
#include "voice/tts_service.h"

namespace ql {

struct AppPaths {
    std::filesystem::path data_root;   // the per-user data directory ("data/" lies inside)
    std::filesystem::path asset_root;  // the folder that holds "assets/"
};

// Where the network peers are; the app uses the defaults, tests the loopback mock provider.
struct AppPeers {
    ProviderEndpoints endpoints = ProviderEndpoints::defaults();
    std::string tts_host = "https://api.minimaxi.com";

    static AppPeers all_at(const std::string& base) {
        return {ProviderEndpoints::all_at(base), base};
    }
};

class AppContext final {
public:
    AppContext(Runtime& runtime, AppPaths paths, AudioOutput& audio, AppPeers peers = {});
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // Starts every service in start-up order.
    void start();

    Runtime& runtime;
    const AppPaths paths;
    Assets assets;

    std::unique_ptr<Database> database;
    std::unique_ptr<SettingService> settings;
    std::unique_ptr<TaskQueue> task_queue;
    std::unique_ptr<TimerService> timer;
    std::unique_ptr<AIService> ai;
    std::unique_ptr<SummaryService> summary;
    std::unique_ptr<UserImpressionsService> impressions;
    std::unique_ptr<ChatService> chat;
    std::unique_ptr<UserService> user;
    std::unique_ptr<NoteService> notes;
    std::unique_ptr<VelinStateService> velin;
    std::unique_ptr<TTSService> tts;
    // The feed's reminders (none until the social feed exists).
    std::unique_ptr<ReminderFeed> reminders = std::make_unique<ReminderFeed>();
};

}  // namespace ql
