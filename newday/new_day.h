#pragma once

// A new local day's work, in one place and in order. TimerService only announces the day
// (daily_task_triggered); this runs it, each step waited for before the next one starts:
//
//  1. Login        the login reward (UserService)
//  2. Companion    her day: the affection count, today's works, her state, no missed periods
//  3. Digests      the per-chat digests the scans count from (made off the UI thread if missing)
//  4. Summaries    yesterday's summaries, until no "summary" task waits or runs: also those a
//                  start-up catch-up or an earlier run queued
//  5. Impressions  the same for the "impression" tasks
//  6. Posts        one post per eligible operator, until no "dynamic" task is left
//  7. MorePosts    a second post per eligible operator, once the first ones are stored: every
//                  operator posts twice a day, and the second post sees the first
//  8. CleanUp      posts, comments, reminders and daily summaries past their age
//  9. Backup       the day's archive, once everything above is on disk
//
// A second announcement while a run still waits (the app open across two midnights with a slow
// provider) starts a second run; each run carries its own state.

#include <array>
#include <functional>
#include <memory>
#include <string_view>

#include "ai/ai_service.h"
#include "backup/backup_service.h"
#include "companion/velin_state_service.h"
#include "core/runtime.h"
#include "core/signal.h"
#include "feed/dynamic_service.h"
#include "memory/summary_service.h"
#include "memory/user_impressions_service.h"
#include "schedule/task_queue.h"
#include "schedule/timer_service.h"
#include "store/database.h"
#include "store/user_service.h"

namespace ql {

class NewDay final {
public:
    enum class Step {
        Login,
        Companion,
        Digests,
        Summaries,
        Impressions,
        Posts,
        MorePosts,
        CleanUp,
        Backup
    };
    static constexpr std::array<Step, 9> kSteps = {
        Step::Login, Step::Companion, Step::Digests, Step::Summaries, Step::Impressions,
        Step::Posts, Step::MorePosts, Step::CleanUp, Step::Backup};

    NewDay(Runtime& runtime, Database& database, TimerService& timer, TaskQueue& queue,
           AIService& ai, UserService& user, VelinStateService& velin, SummaryService& summary,
           UserImpressionsService& impressions, DynamicService& dynamics, BackupService& backup);
    NewDay(const NewDay&) = delete;
    NewDay& operator=(const NewDay&) = delete;

    // Runs the day's work on each announcement of the timer.
    void start();

    // The whole day's work; done() after its last step.
    void run(std::function<void()> done = {});

    [[nodiscard]] static std::string_view name(Step step);

    // Asked once per run, before its first model step: whether this machine does the day's
    // model work (another machine syncing the same data may hold the day, and its results
    // arrive by sync); the gate may answer at once. `release` runs after the run's last model
    // step.
    using ModelGate = std::function<void(std::function<void(bool)>)>;
    void set_model_gate(ModelGate gate, std::function<void()> release) {
        gate_ = std::move(gate);
        release_ = std::move(release);
    }

    // Each step as it begins.
    Signal<Step> step_started;

private:
    struct Run {
        double started = 0;
        double posts_started = 0;  // both sets of posts are timed as one step
        int model_here = -1;       // the gate's answer: -1 not asked yet
        std::function<void()> done;
    };
    void run_from(std::size_t index, std::shared_ptr<Run> run);
    void perform(Step step, Run& state, std::function<void()> then);
    // Waits for a kind of queued task, then logs the step's time under `label`.
    void await_tasks(std::string_view type, std::string_view label, double since,
                     std::function<void()> then);
    [[nodiscard]] std::string seconds_since(double t) const;

    Runtime& runtime_;
    Database& db_;
    TimerService& timer_;
    TaskQueue& queue_;
    AIService& ai_;
    UserService& user_;
    VelinStateService& velin_;
    SummaryService& summary_;
    UserImpressionsService& impressions_;
    DynamicService& dynamics_;
    BackupService& backup_;
    Connection announced_;
    ModelGate gate_;
    std::function<void()> release_;
};

}  // namespace ql
