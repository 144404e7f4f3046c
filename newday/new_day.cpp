/*
 * Runs the day's jobs strictly one after another when the timer announces a new day. run() creates
 * a shared Run, run_from walks kSteps by index, and perform does one step and calls its
 * continuation when that step's work, often queued or asynchronous, has ended. The Run carries the
 * start times and the gate's answer from step to step. Steps that use the model are passed over
 * when there is no key or when the gate gives that work to another device, and the remaining steps
 * still run.
 */
#include "newday/new_day.h"

#include "core/text.h"
#include "memory/dialog_text.h"

namespace ql {

namespace {

constexpr std::string_view kTag = "NewDay";

}  // namespace

NewDay::NewDay(Runtime& runtime, Database& database, TimerService& timer, TaskQueue& queue,
               AIService& ai, UserService& user, VelinStateService& velin, SummaryService& summary,
               UserImpressionsService& impressions, DynamicService& dynamics, BackupService& backup)
    : runtime_(runtime),
      db_(database),
      timer_(timer),
      queue_(queue),
      ai_(ai),
      user_(user),
      velin_(velin),
      summary_(summary),
      impressions_(impressions),
      dynamics_(dynamics),
      backup_(backup) {}

// The connection is kept in announced_. A run started this way passes no completion callback,
// which is why run_from tests done before calling it.
void NewDay::start() {
    announced_ = timer_.daily_task_triggered.connect([this] { run(); });
}

// The text is for the log. There is no default case, so a compiler can warn when a new step lacks
// a name.
std::string_view NewDay::name(Step step) {
    switch (step) {
        case Step::Login:
            return "login";
        case Step::Companion:
            return "companion";
        case Step::Digests:
            return "digests";
        case Step::Summaries:
            return "summaries";
        case Step::Impressions:
            return "impressions";
        case Step::Posts:
            return "posts";
        case Step::MorePosts:
            return "more posts";
        case Step::CleanUp:
            return "clean-up";
        case Step::Backup:
            return "backup";
    }
    return "?";
}

// The argument must come from monotonic() as well, so a change of the wall clock can't distort the
// result. From 10 to 12.5 gives "2.50".
std::string NewDay::seconds_since(double t) const {
    return text::fixed(runtime_.monotonic() - t, 2);
}

// Each run has its own state, kept alive by the callbacks that hold it, so nothing carries over
// from the day before.
void NewDay::run(std::function<void()> done) {
    auto state = std::make_shared<Run>();
    state->started = runtime_.monotonic();
    state->done = std::move(done);
    runtime_.log().info(kTag, "\n========== 每日任务开始 ==========");
    run_from(0, std::move(state));
}

void NewDay::run_from(std::size_t index, std::shared_ptr<Run> state) {
    if (index == kSteps.size()) {
        runtime_.log().info(kTag, "========== 每日任务全部完成，总耗时 " +
                                      seconds_since(state->started) + " 秒 ==========\n");
        if (state->done) state->done();
        return;
    }
    const Step step = kSteps[index];
    step_started.emit(step);
    // Taken before the call because the same call moves state into the callback, and the order in
    // which arguments are evaluated is not fixed. The reference stays valid while that callback
    // exists.
    Run& current = *state;
    perform(step, current, [this, index, state = std::move(state)]() mutable {
        run_from(index + 1, std::move(state));
    });
}

// The label is kept as a view until the queue finishes, so it must point to text that lives that
// long, such as the literals passed here.
void NewDay::await_tasks(std::string_view type, std::string_view label, double since,
                         std::function<void()> then) {
    queue_.await_completion(type, [this, label, since, then = std::move(then)] {
        runtime_.log().info(kTag,
                            std::string(label) + " 完成，耗时 " + seconds_since(since) + " 秒");
        then();
    });
}

// Each path must call then exactly once: without it the later steps never run, and a second call
// would run them twice.
void NewDay::perform(Step step, Run& state, std::function<void()> then) {
    const double since = runtime_.monotonic();
    // Without a usable model the model's work would wait for a key and hold the rest of the day
    // (the backup among it): that work is left for a day that has one.
    const bool model_step = step == Step::Summaries || step == Step::Impressions ||
                            step == Step::Posts || step == Step::MorePosts;
    // Tested before the gate, so the gate is not asked on behalf of a device that can't do the
    // work. It is tested anew at each model step.
    if (model_step && !ai_.has_api_key(CONFIG_CHAT)) {
        runtime_.log().info(kTag, "[每日任务] 还没有可用的模型，跳过: " + std::string(name(step)));
        then();
        return;
    }
    // A value below 0 means the gate has not been asked. Its answer is stored as 1 or 0 and
    // perform is entered again, now passing this test, so later model steps reuse the answer. The
    // step's timing also restarts then, leaving out the wait for the gate.
    if (model_step && gate_ && state.model_here < 0) {
        gate_([this, step, &state, then = std::move(then)](bool here) mutable {
            state.model_here = here ? 1 : 0;
            if (!here)
                runtime_.log().info(kTag, "[每日任务] 今天的模型工作由另一台设备完成，等待同步");
            perform(step, state, std::move(then));
        });
        return;
    }
    if (model_step && state.model_here == 0) {
        then();
        return;
    }
    // Released only if the gate said yes in this run; without a gate, or after a refusal,
    // model_here is not 1.
    if (step == Step::CleanUp && state.model_here == 1 && release_) release_();
    switch (step) {
        case Step::Login:
            user_.check_daily_login();
            then();
            return;
        case Step::Companion:
            velin_.start_new_day();
            then();
            return;
        case Step::Digests:
            // The scans count each chat's messages from its digest; those the message index
            // lacks are made on the worker instead of parsing every chat here.
            db_.prepare_digests(memory::chat_ids(db_), std::move(then));
            return;
        case Step::Summaries:
            runtime_.log().info(kTag, "[每日摘要] 开始扫描并生成摘要...");
            summary_.scan_yesterday();
            // The scan only queues work, so this wait is what keeps the next step from starting
            // beside it.
            await_tasks(TYPE_SUMMARY, "[每日摘要]", since, std::move(then));
            return;
        case Step::Impressions:
            runtime_.log().info(kTag, "[长期印象] 开始扫描并更新印象...");
            impressions_.update_all_impressions();
            await_tasks(TYPE_IMPRESSION, "[长期印象]", since, std::move(then));
            return;
        case Step::Posts:
            runtime_.log().info(kTag, "[干员动态] 开始扫描并生成动态（随机发布时间）...");
            state.posts_started = since;
            dynamics_.generate_daily_dynamics(false);
            // Waits without logging a time: the start is kept in posts_started and the next step
            // reports both rounds together. If this round starts at 100 and the second ends at
            // 160, the log shows 60 seconds.
            queue_.await_completion(TYPE_DYNAMIC, std::move(then));
            return;
        case Step::MorePosts:
            // The day's second post of each operator; it reads the first as a recent post.
            dynamics_.generate_daily_dynamics(false);
            await_tasks(TYPE_DYNAMIC, "[干员动态]", state.posts_started, std::move(then));
            return;
        case Step::CleanUp:
            runtime_.log().info(kTag, "[清理] 开始异步清理过期数据...");
            runtime_.defer([this, then = std::move(then)] {
                dynamics_.clean_old_data();
                summary_.clean_old_daily_summaries();
                runtime_.log().info(kTag, "[清理] 过期数据清理完成");
                then();
            });
            return;
        case Step::Backup:
            // The day's summaries and impressions may still be on their way to the disk; the
            // archive is read from the files.
            db_.finish_background_writes();
            // The string passed back is ignored, so the run goes on to its end whatever the backup
            // reports.
            backup_.daily_backup([then = std::move(then)](const std::string&) { then(); });
            return;
    }
}

}  // namespace ql
