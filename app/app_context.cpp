#include "app/app_context.h"

namespace ql {

AppContext::AppContext(Runtime& rt, AppPaths p, AudioOutput& audio, AppPeers peers, Worker* worker)
    : runtime_(rt),
      paths_(std::move(p)),
      // Imported portraits are the user's data: they live (and are backed up) under data/.
      assets_(paths_.asset_root, paths_.data_root / "data" / "avatars"),
      database_(std::make_unique<Database>(runtime_, paths_.data_root, assets_)),
      settings_(std::make_unique<SettingService>(runtime_, *database_)),
      task_queue_(std::make_unique<TaskQueue>(runtime_, *database_)),
      timer_(std::make_unique<TimerService>(runtime_, *database_, *settings_)),
      ai_(std::make_unique<AIService>(runtime_, *database_, peers.endpoints)),
      user_(std::make_unique<UserService>(runtime_, *database_, *settings_)),
      summary_(std::make_unique<SummaryService>(runtime_, *database_, *settings_, *task_queue_,
                                                *ai_, *user_)),
      impressions_(
          std::make_unique<UserImpressionsService>(runtime_, *database_, *task_queue_, *ai_)),
      notes_(std::make_unique<NoteService>(runtime_, *database_, *ai_, *summary_, *user_)),
      velin_(std::make_unique<VelinStateService>(runtime_, *database_, *timer_, *notes_)),
      chat_(std::make_unique<ChatService>(runtime_, *database_, *settings_, *timer_, *ai_,
                                          *summary_, *impressions_, *user_, *velin_)),
      dynamics_(std::make_unique<DynamicService>(runtime_, *database_, *timer_, *task_queue_, *ai_,
                                                 *summary_, *impressions_, *user_)),
      diary_(std::make_unique<DiaryService>(runtime_, *database_, *ai_, *summary_, *user_)),
      newspaper_(std::make_unique<NewspaperService>(runtime_, *database_, *ai_)),
      gacha_(std::make_unique<GachaService>(runtime_, *database_, *user_)),
      tts_(std::make_unique<TTSService>(runtime_, *database_, *settings_, audio, peers.tts_host)),
      stt_(std::make_unique<SpeechToTextService>(runtime_, *settings_, peers.stt_base)),
      voice_messages_(
          std::make_unique<VoiceMessageService>(runtime_, *database_, *chat_, *stt_, audio)),
      runtime_worker_(worker ? nullptr : std::make_unique<RuntimeWorker>(runtime_)),
      backup_(std::make_unique<BackupService>(runtime_, *database_, *settings_, *user_,
                                              worker ? *worker : *runtime_worker_)),
      remote_backup_(
          std::make_unique<RemoteBackupService>(runtime_, *database_, *settings_, *backup_)),
      sync_(std::make_unique<SyncService>(runtime_, *database_, *settings_, *chat_)),
      cards_(std::make_unique<CardService>(runtime_, *database_, *user_, *chat_)),
      search_(std::make_unique<SearchIndex>(runtime_, *database_,
                                            paths_.data_root / "cache" / "search.sqlite")),
      new_day_(std::make_unique<NewDay>(runtime_, *database_, *timer_, *task_queue_, *ai_, *user_,
                                        *velin_, *summary_, *impressions_, *dynamics_, *backup_)) {
    // The two references that cannot be constructor arguments, each for its reason:
    // - the daily login makes characters write first through the chat service, which itself
    //   reads the profile (the nickname in every prompt);
    user_->set_operator_initiator(*chat_);
    // - her notes need her attitude and current work, and her state asks for a note when she
    //   goes out or to bed;
    notes_->set_state_service(*velin_);
}

AppContext::~AppContext() = default;

void AppContext::follow_for_search() {
    search_links_ +=
        chat_->message_received.connect([this](const std::string& chat_id, const Message& m) {
            search_->message_stored(chat_id, m.to_json());
        });
    // A voice message is stored before its text: the text is indexed once it is heard.
    search_links_ += voice_messages_->transcribed.connect(
        [this](const std::string& chat_id, std::int64_t id, const std::string&) {
            json message;
            database_->read_messages(chat_id, [&](const json& all) {
                if (const json* m = js::row(all, std::to_string(id))) message = *m;
            });
            if (message.is_object()) search_->message_stored(chat_id, message);
        });
    search_links_ +=
        chat_->message_revoked.connect([this](const std::string& chat_id, std::int64_t id) {
            search_->message_revoked(chat_id, id);
        });
    // A redo (a new answer, an edit, a deletion) changes rows in place: the chat is read again.
    search_links_ += chat_->turn_changed.connect(
        [this](const std::string& chat_id) { search_->chat_changed(chat_id); });
    // A cleared history or a deleted group leaves no message file: its rows go.
    search_links_ += chat_->chat_list_updated.connect([this](const std::string& chat_id) {
        const MessageDigest* digest = chat_id.empty() ? nullptr : database_->known_digest(chat_id);
        if (digest && digest->count == 0) {
            search_->chat_changed(chat_id);
        }
    });
    // The feed changes in bursts (a day's posts, a thread of replies): indexed once it settles.
    auto feed_changed = [this] {
        if (search_feed_pending_) return;
        search_feed_pending_ = true;
        runtime_.after(2.0, [this] {
            search_feed_pending_ = false;
            search_->feed_changed();
        });
    };
    search_links_ +=
        dynamics_->dynamics_updated.connect([feed_changed](std::int64_t) { feed_changed(); });
    search_links_ +=
        dynamics_->comments_updated.connect([feed_changed](std::int64_t) { feed_changed(); });
    search_links_ += notes_->notes_updated.connect([this] { search_->notes_changed(); });
}

void AppContext::start() {
    database_->start();
    settings_->start();
    timer_->start();
    task_queue_->start();
    summary_->start();
    impressions_->start();
    chat_->start();
    user_->start();
    notes_->start();
    velin_->start();
    dynamics_->start();
    diary_->start();
    newspaper_->start();
    gacha_->start();
    tts_->start();
    backup_->start();
    remote_backup_->start();
    // Its catch-up reads every chat's stamp and pages of its database: after the first frame.
    runtime_.after(2.0, [this, alive = std::weak_ptr<int>(life_)] {
        if (!alive.expired()) search_->start();
    });
    follow_for_search();
    sync_links_ += sync_->id_class_changed.connect([this](const RowIdClass& c) {
        dynamics_->set_row_id_class(c);
        notes_->set_row_id_class(c);
    });
    sync_->start();
    // Files another machine wrote reach the chat list and an open chat like local changes.
    sync_links_ += sync_->files_arrived.connect([this](const std::vector<std::string>& paths) {
        for (const std::string& p : paths)
            if (p.starts_with(MESSAGES_PREFIX) && p.ends_with(".json")) {
                const std::string chat_id =
                    p.substr(MESSAGES_PREFIX.size(), p.size() - MESSAGES_PREFIX.size() - 5);
                search_->chat_changed(chat_id);
                chat_->chat_list_updated.emit(chat_id);
            }
    });
    // One machine does the day's model work; the others receive it by sync.
    new_day_->set_model_gate(
        [this](std::function<void(bool)> done) {
            // Without sync the day goes on in the same frame, as it always did.
            if (!sync_->enabled()) return done(true);
            sync_->take_day_lease(std::move(done));
        },
        [this] { sync_->release_day_lease(); });
    new_day_->start();
}

}  // namespace ql
