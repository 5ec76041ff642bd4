/*
 * Tests TaskController with a listener that counts announcements and reads the controller back
 * from inside each one. The first group checks progress, range, percent, finish, cancel and status
 * on a single thread through a common fixture. The later tests need a setup of their own: deletion
 * during the finish announcement, a second thread, two controllers at once, and a mutex held by
 * someone else. A new controller starts at progress 0 in the range 0 to 100, and many expected
 * numbers follow from that.
 */
#include "task/TaskController.h"
#include "platform/os/Clock.h"
#include "tests/support/Environment.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace fernwick {
namespace {

// Counts announcements and, on each, calls back into the controller the way the
// wizard does; a controller that held its mutex across the call would deadlock.
class RecordingListener : public TaskListener {
public:
    void OnProgressChanged() override {
        ++progressChanges;
        lastPercent = controller->GetPercent();
    }
    void OnFinished() override {
        ++finishes;
        lastResult = controller->GetResult();
        // Has to stay the last step: the callback may delete the controller, so the result is read
        // before it.
        if (onFinished) {
            onFinished();
        }
    }
    void OnStatusTextChanged() override {
        ++statusChanges;
        lastStatus = controller->GetStatusText();
    }

    // Must be set before the first announcement, since the callbacks use it unchecked.
    TaskController* controller = nullptr;
    std::function<void()> onFinished;
    // Atomic because an announcement is made on the thread that changes the progress, which is a
    // worker in one test.
    std::atomic<int> progressChanges{0};
    int finishes = 0;
    int statusChanges = 0;
    int lastPercent = -1;
    bool lastResult = false;
    WideString lastStatus;
};

class TaskControllerTest : public ::testing::Test {
protected:
    // Listener and controller point at each other. The controller is declared last, so it is built
    // after the listener and the data and destroyed before them.
    TaskControllerTest() { listener.controller = &controller; }
    RecordingListener listener;
    int data = 42;
    TaskController controller{&listener, &data};
};

TEST_F(TaskControllerTest, StartsRunningWithTheDefaultRange) {
    EXPECT_EQ(controller.GetData(), &data);
    EXPECT_FALSE(controller.IsFinished());
    EXPECT_FALSE(controller.IsCancelRequested());
    EXPECT_FALSE(controller.GetResult());
    EXPECT_EQ(controller.GetProgress(), 0);
    int minimum = -1;
    int maximum = -1;
    // The outputs are filled even when the answer is false, which means that the range has not
    // changed; the -1 start values would show otherwise.
    EXPECT_FALSE(controller.TakeRange(minimum, maximum));
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 100);
    EXPECT_EQ(controller.GetStatusText(), u"");
}

TEST_F(TaskControllerTest, ClampsProgressAndAnnouncesOnlyRealChanges) {
    const struct {
        int position;
        int stored;
        int announcementsSoFar;
    } steps[] = {
        {150, 100, 1}, {100, 100, 1}, {-5, 0, 2}, {0, 0, 2}, {30, 30, 3}, {30, 30, 3},
    };
    // From the initial 0, 150 is clamped to 100 and announced, 100 again is no change, and -5 is
    // clamped to 0 and announced. The count follows the stored value, not the number of calls.
    for (const auto& step : steps) {
        controller.SetProgress(step.position);
        EXPECT_EQ(controller.GetProgress(), step.stored) << step.position;
        EXPECT_EQ(listener.progressChanges, step.announcementsSoFar) << step.position;
    }
    EXPECT_EQ(listener.lastPercent, 30);
    controller.AddProgress(20);
    EXPECT_EQ(controller.GetProgress(), 50);
    controller.AddProgress(1000);
    EXPECT_EQ(controller.GetProgress(), 100);
    // 100 + 2147483647 does not fit a 32-bit int. The position stays at 100, so the count ends at
    // 5: three from the table, then 50 and 100.
    controller.AddProgress(2147483647);
    EXPECT_EQ(controller.GetProgress(), 100) << "no overflow on a huge delta";
    EXPECT_EQ(listener.progressChanges, 5);
}

TEST_F(TaskControllerTest, RangeChangesClampWithoutAnnouncing) {
    controller.SetProgress(80);
    const int before = listener.progressChanges;
    controller.SetRange(10, 5);
    int minimum = 0;
    int maximum = 0;
    EXPECT_FALSE(controller.TakeRange(minimum, maximum)) << "a reversed range is ignored";
    // The position 80 lies outside the new range and is pulled to 50 without an announcement.
    controller.SetRange(0, 50);
    EXPECT_EQ(controller.GetProgress(), 50);
    EXPECT_EQ(listener.progressChanges, before);
    // Taking the range also clears the mark of a change, so the same call right after it answers
    // false.
    EXPECT_TRUE(controller.TakeRange(minimum, maximum));
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 50);
    EXPECT_FALSE(controller.TakeRange(minimum, maximum));
    controller.SetRange(0, 50);
    EXPECT_FALSE(controller.TakeRange(minimum, maximum)) << "an equal range is no change";
}

// 99 of 200 is 49.5 and gives 49, and the empty range 7 to 7 gives 0. The last two cases exceed a
// 32-bit int on the way: 1999999999 * 100 in one, a span of 4000000000 in the other.
TEST_F(TaskControllerTest, PercentIsTheShareOfTheRangeRoundedDown) {
    const struct {
        int minimum;
        int maximum;
        int position;
        int percent;
    } cases[] = {
        {0, 200, 99, 49},
        {0, 100, 37, 37},
        {100, 200, 150, 50},
        {-50, 50, 0, 50},
        {7, 7, 7, 0},
        {0, 2000000000, 1999999999, 99},
        {-2000000000, 2000000000, 2000000000, 100},
    };
    for (const auto& c : cases) {
        TaskController quiet(nullptr, nullptr);
        // The range goes first because SetProgress clamps to it: in the default range 150 would be
        // stored as 100, which is 0 percent of 100 to 200.
        quiet.SetRange(c.minimum, c.maximum);
        quiet.SetProgress(c.position);
        EXPECT_EQ(quiet.GetPercent(), c.percent) << c.minimum << ".." << c.maximum;
    }
}

TEST_F(TaskControllerTest, FinishesOnceAndThenIgnoresProgressAndCancel) {
    EXPECT_TRUE(controller.Finish(true));
    EXPECT_EQ(listener.finishes, 1);
    EXPECT_TRUE(listener.lastResult);
    // The first result stands: a second Finish returns false, announces nothing and leaves the
    // result true.
    EXPECT_FALSE(controller.Finish(false));
    EXPECT_EQ(listener.finishes, 1);
    EXPECT_TRUE(controller.GetResult());
    EXPECT_TRUE(controller.IsFinished());

    EXPECT_FALSE(controller.RequestCancel());
    EXPECT_FALSE(controller.IsCancelRequested());
    controller.SetProgress(60);
    EXPECT_EQ(controller.GetProgress(), 0);
    EXPECT_EQ(listener.progressChanges, 0);
}

TEST_F(TaskControllerTest, CancelIsOnlyARequest) {
    EXPECT_TRUE(controller.RequestCancel());
    EXPECT_TRUE(controller.IsCancelRequested());
    EXPECT_FALSE(controller.IsFinished());
    // A request alone stops nothing. Progress still counts until Finish is called, and the request
    // stays readable afterwards.
    controller.SetProgress(10);
    EXPECT_EQ(controller.GetProgress(), 10);
    EXPECT_TRUE(controller.Finish(false));
    EXPECT_TRUE(controller.IsCancelRequested());
}

TEST_F(TaskControllerTest, StatusTextsAreAlwaysAnnounced) {
    controller.SetStatusText(u"Step: 1/3 Restarting");
    controller.SetStatusText(u"Step: 1/3 Restarting");
    controller.Finish(true);
    controller.SetStatusText(u"after the end");
    // Three calls give three announcements: unlike with progress, neither an equal text nor a
    // finished task holds one back.
    EXPECT_EQ(listener.statusChanges, 3);
    EXPECT_EQ(listener.lastStatus, u"after the end");
}

TEST(TaskController, TheFinishAnnouncementMayDeleteTheController) {
    RecordingListener listener;
    auto* controller = new TaskController(&listener, nullptr);
    listener.controller = controller;
    // The controller is gone when the callback returns, so Finish may not touch a member after
    // announcing and must still return true.
    listener.onFinished = [&] { delete controller; };
    EXPECT_TRUE(controller->Finish(true));
    EXPECT_EQ(listener.finishes, 1);
}

TEST(TaskController, AWorkerAndTheDialogThreadShareIt) {
    // Every step takes the controllers' mutex, which on Windows is a system object
    // (a call into the Wine server under Wine): ten thousand steps against a
    // reading thread are plenty to meet, and keep the test to seconds there.
    constexpr int kSteps = 10000;
    RecordingListener listener;
    TaskController controller(&listener, nullptr);
    listener.controller = &controller;
    controller.SetRange(0, kSteps);
    std::thread worker([&] {
        // Starting at 1 makes each step a change from the initial 0, so the listener has to count
        // exactly kSteps.
        for (int position = 1; position <= kSteps; ++position) {
            controller.SetProgress(position);
        }
        controller.Finish(true);
    });
    // The reader cannot know the position at a given moment, so it checks only that each
    // percentage lies within 0 to 100.
    while (!controller.IsFinished()) {
        const int percent = controller.GetPercent();
        ASSERT_GE(percent, 0);
        ASSERT_LE(percent, 100);
    }
    // After the join the last announcement is over and the count is final.
    worker.join();
    EXPECT_EQ(listener.progressChanges, kSteps);
    EXPECT_EQ(controller.GetPercent(), 100);
}

TEST(TaskController, TwoControllersShareTheNamedMutex) {
    TaskController first(nullptr, nullptr);
    TaskController second(nullptr, nullptr);
    std::thread worker([&] {
        for (int i = 0; i < 10000; ++i) {
            // The values run from 0 to 100 and so stay within the default range. As 99 * 101 =
            // 9999, the last one is 0 for both controllers.
            first.SetProgress(i % 101);
        }
    });
    for (int i = 0; i < 10000; ++i) {
        second.SetProgress(i % 101);
    }
    worker.join();
    EXPECT_EQ(first.GetProgress(), 9999 % 101);
    EXPECT_EQ(second.GetProgress(), 9999 % 101);
}

// Another Fernwick program that holds the controllers' mutex and does not let go
// costs a controller one wait of the mutex's limit, not a hang: the first
// operation waits it out, the check says who is busy, and the task goes on.
TEST(TaskController, AnotherProgramHoldingTheMutexIsToldNotWaitedForForEver) {
#ifdef _WIN32
    GTEST_SKIP() << "the mutex is the session's: holding it would hold up the suites running "
                    "beside this one (the wait's limit is tested on a mutex of its own name)";
#else
    // A runtime folder of the test's own, so that the mutex held is no one else's.
    test::TemporaryFolder folder;
    const test::ScopedEnvironment ownRuntime("XDG_RUNTIME_DIR", folder.Path());
    InstantClock clock;
    SetCurrentClock(&clock);
    {
        test::HeldNamedMutex other("TaskController");
        ASSERT_TRUE(other.Held());
        TaskController controller(nullptr, nullptr);
        std::string problem;
        EXPECT_FALSE(controller.CheckOtherPrograms().Report(&problem));
        // rfind from position 0 tests for a prefix; what follows the colon is left open.
        EXPECT_EQ(problem.rfind("another Fernwick program is busy with a task: ", 0), 0u)
            << problem;
        EXPECT_GE(clock.NowMilliseconds(), NamedMutex::kWaitMilliseconds);
        // The calls below must not move this reading, although the mutex is still held by `other`.
        const int64_t waited = clock.NowMilliseconds();
        controller.SetProgress(40);
        EXPECT_FALSE(controller.IsCancelRequested());
        EXPECT_TRUE(controller.Finish(true));
        EXPECT_EQ(controller.GetProgress(), 40);
        EXPECT_EQ(clock.NowMilliseconds(), waited) << "only one wait";
    }
    // `other` ended with the scope above, so a new controller finds no one busy.
    TaskController later(nullptr, nullptr);
    EXPECT_TRUE(later.CheckOtherPrograms());
    // The clock is a local of this test and must not stay installed after it is destroyed.
    SetCurrentClock(nullptr);
#endif
}

} // namespace
} // namespace fernwick
