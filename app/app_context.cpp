#include "app/app_context.h"

namespace ql {

AppContext::AppContext(Runtime& rt, AppPaths p, AudioOutput& audio, AppPeers peers)
    : runtime(rt), paths(std::move(p)), assets(paths.asset_root) {
    database = std::make_unique<Database>(runtime, paths.data_root, assets);
    settings = std::make_unique<SettingService>(runtime, *database);
    // The queue is built before the timer (whose daily task waits on it) but starts after it.
    task_queue = std::make_unique<TaskQueue>(runtime, *database);
    timer = std::make_unique<TimerService>(runtime, *database, *settings, *task_queue);
    ai = std::make_unique<AIService>(runtime, *database, peers.endpoints);
    summary =
        std::make_unique<SummaryService>(runtime, *database, *settings, *timer, *task_queue, *ai);
    impressions = std::make_unique<UserImpressionsService>(runtime, *database, *task_queue, *ai);
    chat = std::make_unique<ChatService>(runtime, *database, *settings, *timer, *ai, *summary,
                                         *impressions);
    user = std::make_unique<UserService>(runtime, *database, *settings, *chat);
    notes = std::make_unique<NoteService>(runtime, *database, *ai, *summary, *user);
    velin = std::make_unique<VelinStateService>(runtime, *database, *timer, *notes);
    tts = std::make_unique<TTSService>(runtime, *database, *settings, audio, peers.tts_host);

    // References to services built later than their users.
    summary->set_user_service(*user);
    chat->set_later_services(*user, *velin);
    notes->set_state_service(*velin);
    DailySteps steps;
    steps.check_daily_login = [this] { user->check_daily_login(); };
    steps.reset_daily_affection = [this] { velin->reset_daily_affection(); };
    steps.generate_today_works = [this] { velin->generate_today_works(); };
    steps.generate_daily_summary = [this](const std::string& date) {
        summary->generate_daily_summary(date);
    };
    steps.update_all_impressions = [this] { impressions->update_all_impressions(); };
    steps.clean_old_daily_summaries = [this] { summary->clean_old_daily_summaries(); };
    timer->set_daily_steps(std::move(steps));
}

AppContext::~AppContext() = default;

void AppContext::start() {
    database->start();
    settings->start();
    timer->start();
    task_queue->start();
    summary->start();
    impressions->start();
    chat->start();
    user->start();
    notes->start();
    velin->start();
    tts->start();
}

}  // namespace ql
