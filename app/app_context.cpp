#include "app/app_context.h"

#include "memory/dialog_text.h"

namespace ql {

AppContext::AppContext(Runtime& rt, AppPaths p, AudioOutput& audio, AppPeers peers, Worker* worker)
    : runtime_(rt),
      paths_(std::move(p)),
      // Imported portraits are the user's data: they live (and are backed up) under data/.
      assets_(paths_.asset_root, paths_.data_root / "data" / "avatars"),
      database_(std::make_unique<Database>(runtime_, paths_.data_root, assets_)),
      settings_(std::make_unique<SettingService>(runtime_, *database_)),
      task_queue_(std::make_unique<TaskQueue>(runtime_, *database_)),
      timer_(std::make_unique<TimerService>(runtime_, *database_, *settings_, *task_queue_)),
      ai_(std::make_unique<AIService>(runtime_, *database_, peers.endpoints)),
      user_(std::make_unique<UserService>(runtime_, *database_, *settings_)),
      summary_(std::make_unique<SummaryService>(runtime_, *database_, *settings_, *timer_,
                                                *task_queue_, *ai_, *user_)),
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
      inline_worker_(worker ? nullptr : std::make_unique<InlineWorker>(runtime_)),
      backup_(std::make_unique<BackupService>(runtime_, *database_, *settings_, *user_, *timer_,
                                              *task_queue_, worker ? *worker : *inline_worker_)),
      remote_backup_(
          std::make_unique<RemoteBackupService>(runtime_, *database_, *settings_, *backup_)),
      cards_(std::make_unique<CardService>(runtime_, *database_, *user_, *chat_)) {
    // The three references that cannot be constructor arguments, each for its reason:
    // - the daily login makes characters write first through the chat service, which itself
    //   reads the profile (the nickname in every prompt);
    user_->set_operator_initiator(*chat_);
    // - her notes need her attitude and current work, and her state asks for a note when she
    //   goes out or to bed;
    notes_->set_state_service(*velin_);
    // - the timer's daily task is the day's order of work across services built after the timer.
    DailySteps steps;
    steps.prepare_daily_scans = [this](std::function<void()> then) {
        database_->prepare_digests(memory::chat_ids(*database_), std::move(then));
    };
    steps.check_daily_login = [this] { user_->check_daily_login(); };
    steps.reset_daily_affection = [this] { velin_->reset_daily_affection(); };
    steps.generate_today_works = [this] { velin_->ensure_today_works(); };
    steps.generate_daily_summary = [this](const std::string& date) {
        summary_->generate_daily_summary(date);
    };
    steps.update_all_impressions = [this] { impressions_->update_all_impressions(); };
    steps.generate_daily_dynamics = [this](bool immediate) {
        dynamics_->generate_daily_dynamics(immediate);
    };
    steps.clean_old_data = [this] { dynamics_->clean_old_data(); };
    steps.clean_old_daily_summaries = [this] { summary_->clean_old_daily_summaries(); };
    timer_->set_daily_steps(std::move(steps));
}

AppContext::~AppContext() = default;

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
}

}  // namespace ql
