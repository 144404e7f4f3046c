#pragma once

// The composition root: owns one instance of every service for the whole run, builds each with
// references to the services it uses, then starts them in start-up order. Tests build it on a
// TestRuntime and a temporary data directory; the app builds it on a QtRuntime.
//
// Services are built in dependency order, which differs from the start-up order in one place:
// the profile is built before the summaries and the chat service (they read the nickname) but
// starts after the chat service (its daily login may make characters write first).

#include <filesystem>
#include <memory>
#include <string>

#include "ai/ai_service.h"
#include "backup/backup_service.h"
#include "backup/remote_backup_service.h"
#include "backup/worker.h"
#include "cards/card_service.h"
#include "chat/chat_service.h"
#include "companion/note_service.h"
#include "companion/velin_state_service.h"
#include "core/assets.h"
#include "core/runtime.h"
#include "daily/diary_service.h"
#include "daily/gacha_service.h"
#include "daily/newspaper_service.h"
#include "feed/dynamic_service.h"
#include "memory/summary_service.h"
#include "memory/user_impressions_service.h"
#include "newday/new_day.h"
#include "schedule/task_queue.h"
#include "schedule/timer_service.h"
#include "search/search_index.h"
#include "store/database.h"
#include "store/setting_service.h"
#include "store/user_service.h"
#include "sync/sync_service.h"
#include "voice/audio_output.h"
#include "voice/speech_to_text.h"
#include "voice/tts_service.h"
#include "voice/voice_messages.h"

namespace ql {

struct AppPaths {
    std::filesystem::path data_root;   // the per-user data directory ("data/" lies inside)
    std::filesystem::path asset_root;  // the folder that holds "assets/"
};

// Where the network peers are; the app uses the defaults, tests the loopback mock provider.
struct AppPeers {
    ProviderEndpoints endpoints = ProviderEndpoints::defaults();
    std::string tts_host = "https://api.minimaxi.com";
    std::string stt_base = std::string(STT_SILICONFLOW_BASE);

    static AppPeers all_at(const std::string& base) {
        return {ProviderEndpoints::all_at(base), base, base + "/v1"};
    }
};

class AppContext final {
public:
    // `runtime`, `audio` and `worker` must outlive the context: services keep references to them
    // and schedule callbacks on the runtime until they are destroyed. Without a worker (the app),
    // backups are compressed on the runtime's pool; tests may hand in a gated one.
    AppContext(Runtime& runtime, AppPaths paths, AudioOutput& audio, AppPeers peers = {},
               Worker* worker = nullptr);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // Starts every service in start-up order.
    void start();

    [[nodiscard]] Runtime& runtime() const { return runtime_; }
    [[nodiscard]] const AppPaths& paths() const { return paths_; }
    [[nodiscard]] const Assets& assets() const { return assets_; }

    [[nodiscard]] Database& database() const { return *database_; }
    [[nodiscard]] SettingService& settings() const { return *settings_; }
    [[nodiscard]] TaskQueue& task_queue() const { return *task_queue_; }
    [[nodiscard]] TimerService& timer() const { return *timer_; }
    [[nodiscard]] AIService& ai() const { return *ai_; }
    [[nodiscard]] UserService& user() const { return *user_; }
    [[nodiscard]] SummaryService& summary() const { return *summary_; }
    [[nodiscard]] UserImpressionsService& impressions() const { return *impressions_; }
    [[nodiscard]] NoteService& notes() const { return *notes_; }
    [[nodiscard]] VelinStateService& velin() const { return *velin_; }
    [[nodiscard]] ChatService& chat() const { return *chat_; }
    [[nodiscard]] DynamicService& dynamics() const { return *dynamics_; }
    [[nodiscard]] DiaryService& diary() const { return *diary_; }
    [[nodiscard]] NewspaperService& newspaper() const { return *newspaper_; }
    [[nodiscard]] GachaService& gacha() const { return *gacha_; }
    [[nodiscard]] TTSService& tts() const { return *tts_; }
    [[nodiscard]] SpeechToTextService& speech_to_text() const { return *stt_; }
    [[nodiscard]] VoiceMessageService& voice_messages() const { return *voice_messages_; }
    [[nodiscard]] BackupService& backup() const { return *backup_; }
    [[nodiscard]] RemoteBackupService& remote_backup() const { return *remote_backup_; }
    [[nodiscard]] SyncService& sync() const { return *sync_; }
    [[nodiscard]] CardService& cards() const { return *cards_; }
    [[nodiscard]] SearchIndex& search() const { return *search_; }
    [[nodiscard]] NewDay& new_day() const { return *new_day_; }

private:
    Runtime& runtime_;
    const AppPaths paths_;
    const Assets assets_;

    // Declared in build order (members are built top to bottom and destroyed bottom to top), so
    // each service outlives every service that holds a reference to it.
    const std::unique_ptr<Database> database_;
    const std::unique_ptr<SettingService> settings_;
    // Built before the timer (services built after both use it), started after it.
    const std::unique_ptr<TaskQueue> task_queue_;
    const std::unique_ptr<TimerService> timer_;
    const std::unique_ptr<AIService> ai_;
    const std::unique_ptr<UserService> user_;
    const std::unique_ptr<SummaryService> summary_;
    const std::unique_ptr<UserImpressionsService> impressions_;
    const std::unique_ptr<NoteService> notes_;
    const std::unique_ptr<VelinStateService> velin_;
    const std::unique_ptr<ChatService> chat_;
    const std::unique_ptr<DynamicService> dynamics_;
    const std::unique_ptr<DiaryService> diary_;
    const std::unique_ptr<NewspaperService> newspaper_;
    const std::unique_ptr<GachaService> gacha_;
    const std::unique_ptr<TTSService> tts_;
    const std::unique_ptr<SpeechToTextService> stt_;
    const std::unique_ptr<VoiceMessageService> voice_messages_;
    const std::unique_ptr<Worker> runtime_worker_;  // only when no worker was supplied
    const std::unique_ptr<BackupService> backup_;
    const std::unique_ptr<RemoteBackupService> remote_backup_;
    const std::unique_ptr<SyncService> sync_;
    Connections sync_links_;
    const std::unique_ptr<CardService> cards_;
    const std::unique_ptr<SearchIndex> search_;
    // What the search index follows: stored and recalled lines, chats gone, the feed, her notes.
    Connections search_links_;
    bool search_feed_pending_ = false;
    void follow_for_search();
    // For timers that may fire after the context is gone (a test's runtime outlives it).
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    const std::unique_ptr<NewDay> new_day_;
};

}  // namespace ql
