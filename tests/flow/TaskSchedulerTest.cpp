// The task scheduler without a dialog: pages shown and left, tasks finishing and
// their end messages handled, in the orders a quick user and a late worker make.

#include "flow/TaskScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace fernwick {
namespace {

class SilentListener : public TaskListener {
public:
    void OnProgressChanged() override {}
    void OnFinished() override {}
    void OnStatusTextChanged() override {}
};

// One thing the user or a worker does.
enum class Step {
    Show8,    // the machine check's page is shown (its task starts)
    Show4,    // the drive page is shown (the drive watch starts)
    Show1,    // a page without a task is shown
    Show3,    // another page without a task
    Leave,    // the page shown is left (Back, Next or Cancel)
    Finish,   // the oldest task still running calls Finish(true) on its worker
    Deliver,  // the dialog handles that task's end message
    Progress, // a progress message: does a task drive the page shown?
};

struct Expect {
    int movesOn;     // ends that pressed Next
    int started;     // workers launched
    int runningPage; // -1: none
    int waitingPage; // -1: none
    bool pageDriven; // the page shown has a task that drives it
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    Expect expect;
};

using enum Step;

const Case kCases[] = {
    {"a task on its page moves on at its end", {Show8, Finish, Deliver}, {1, 1, -1, -1, false}},
    {"a task drives its page while it runs", {Show8, Progress}, {0, 1, 8, -1, true}},
    {"leaving asks the task to stop and its end moves nothing",
     {Show8, Leave, Show1, Finish, Deliver},
     {0, 1, -1, -1, false}},
    {"back within the cancelled task's last second: the new one waits for it",
     {Show8, Leave, Show1, Leave, Show8, Progress},
     {0, 1, 8, 8, false}},
    {"the waiting task starts on its page when the cancelled one ends, and moves on",
     {Show8, Leave, Show1, Leave, Show8, Finish, Deliver, Progress, Finish, Deliver},
     {1, 2, -1, -1, true}},
    {"the waiting task of a page left is dropped",
     {Show8, Leave, Show1, Leave, Show8, Leave, Show1, Leave, Show3, Finish, Deliver},
     {0, 1, -1, -1, false}},
    {"the end of a task racing a Back click leaves the user where they went",
     {Show8, Finish, Leave, Show1, Deliver},
     {0, 1, -1, -1, false}},
    {"a drive watch left twice holds no slot from the machine check",
     {Show4, Leave, Show3, Leave, Show4, Leave, Show3, Finish, Deliver, Leave, Show8, Progress},
     {0, 2, 8, -1, true}},
    {"a check shown while a left watch still runs waits and then runs",
     {Show4, Leave, Show1, Leave, Show8, Finish, Deliver, Progress},
     {0, 2, 8, -1, true}},
};

class TaskSchedulerTable : public ::testing::TestWithParam<Case> {};

TEST_P(TaskSchedulerTable, EndsWhereTheUserIs) {
    const Case& c = GetParam();
    SilentListener listener;
    // Worker bodies run at once on this thread and return; the test finishes
    // each task later, as a worker whose last moment comes after the click.
    std::vector<TaskController*> unfinished;
    int started = 0;
    TaskScheduler scheduler(&listener, [&](std::function<void()> body) {
        ++started;
        body();
    });
    const auto work = [&](TaskController* task) { unfinished.push_back(task); };
    int shown = 0;
    int movesOn = 0;
    bool pageDriven = false;
    for (const Step step : c.steps) {
        switch (step) {
        case Show8:
        case Show4:
            shown = step == Show8 ? 8 : 4;
            scheduler.Start(shown, work);
            break;
        case Show1:
            shown = 1;
            break;
        case Show3:
            shown = 3;
            break;
        case Leave:
            scheduler.LeavePage(shown);
            break;
        case Finish:
            ASSERT_FALSE(unfinished.empty());
            EXPECT_TRUE(unfinished.front()->Finish(true));
            unfinished.erase(unfinished.begin());
            break;
        case Deliver: {
            const TaskScheduler::End end = scheduler.TakeFinished(shown);
            ASSERT_TRUE(end.ended);
            if (end.moveOn) {
                ++movesOn;
                EXPECT_TRUE(end.result);
            } else {
                scheduler.StartWaiting(shown);
            }
            break;
        }
        case Progress:
            pageDriven = scheduler.ShownTask(shown) != nullptr;
            break;
        }
    }
    EXPECT_EQ(movesOn, c.expect.movesOn);
    EXPECT_EQ(started, c.expect.started);
    EXPECT_EQ(scheduler.RunningPage(), c.expect.runningPage);
    EXPECT_EQ(scheduler.WaitingPage(), c.expect.waitingPage);
    EXPECT_EQ(pageDriven, c.expect.pageDriven);
    // What still runs is stopped; nothing moves on from here.
    for (TaskController* task : unfinished) {
        task->Finish(false);
    }
    scheduler.Stop({});
    EXPECT_EQ(scheduler.Workers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Routes, TaskSchedulerTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& row) {
                             std::string name;
                             for (const char* p = row.param.name; *p != '\0'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) {
                                     name += *p;
                                 }
                             }
                             return name;
                         });

// Runs `action` on a thread of its own; fails the whole run when it has not
// returned within a minute, so a regression fails instead of hanging CI.
template <typename Action>
void WithinAMinute(Action action) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread([&] {
        action();
        done.set_value();
    }).detach();
    if (finished.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        ADD_FAILURE() << "did not end within a minute";
        std::abort();
    }
}

TEST(TaskScheduler, TeardownStopsTheRunningTaskDropsTheWaitingOneAndWaitsForTheWorker) {
    SilentListener listener;
    TaskScheduler scheduler(&listener);
    std::atomic<int> ran{0};
    std::atomic<bool> sawStop{false};
    const auto untilStopped = [&](TaskController* task) {
        ++ran;
        while (!task->IsCancelRequested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sawStop = true;
        task->Finish(true);
    };
    ASSERT_EQ(scheduler.Start(8, untilStopped), TaskScheduler::StartResult::Started);
    ASSERT_EQ(scheduler.Start(8, untilStopped), TaskScheduler::StartResult::Waiting);
    int pumps = 0;
    WithinAMinute([&] { scheduler.Stop([&] { ++pumps; }); });
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(ran, 1) << "the waiting task never starts";
    EXPECT_EQ(scheduler.Workers(), 0);
    EXPECT_FALSE(scheduler.HasRunningTask());
    EXPECT_FALSE(scheduler.HasWaitingTask());
    EXPECT_EQ(scheduler.Start(8, untilStopped), TaskScheduler::StartResult::Refused);
}

TEST(TaskScheduler, AnEndMessageBeforeTheTaskFinishedIsIgnored) {
    SilentListener listener;
    TaskController* started = nullptr;
    TaskScheduler scheduler(&listener, [](std::function<void()> body) { body(); });
    scheduler.Start(14, [&](TaskController* task) { started = task; });
    EXPECT_FALSE(scheduler.TakeFinished(14).ended);
    EXPECT_TRUE(scheduler.HasRunningTask());
    ASSERT_NE(started, nullptr);
    started->Finish(false);
    const TaskScheduler::End end = scheduler.TakeFinished(14);
    EXPECT_TRUE(end.ended);
    EXPECT_TRUE(end.moveOn);
    EXPECT_FALSE(end.result);
    EXPECT_FALSE(scheduler.HasRunningTask());
}

} // namespace
} // namespace fernwick
