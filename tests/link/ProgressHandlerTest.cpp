/*
 * Checks how UpgradeProgressHandler turns byte counts and section numbers into the percentage and
 * status text of a task. The handler writes to a real TaskController, which notifies a recording
 * listener, and the tests read either the recording or the task. BeginSection has to come first,
 * since the length and weight given there are the measure for the counts that follow.
 */
#include "link/ProgressHandler.h"
#include "task/TaskController.h"
#include "text/LocalizedStrings.h"

#include <gtest/gtest.h>

#include <vector>

namespace fernwick {
namespace {

// Records what reaches the task.
class TaskRecord : public TaskListener {
public:
    // The notification carries no value, so it is fetched from the task; `task` must be set before
    // the first one arrives.
    void OnProgressChanged() override { percents.push_back(task->GetProgress()); }
    void OnFinished() override {}
    void OnStatusTextChanged() override { texts.push_back(task->GetStatusText()); }
    TaskController* task = nullptr;
    std::vector<int> percents;
    std::vector<WideString> texts;
};

class ProgressHandlerTest : public ::testing::Test {
protected:
    // The listener and the controller need each other's address, so the link back is set once both
    // exist. The language is fixed because the tests compare English texts, and the destructor
    // puts the user's default back for later tests.
    ProgressHandlerTest() {
        record_.task = &task_;
        SetStringLanguage(kLanguageEnglish);
    }
    ~ProgressHandlerTest() override { SetStringLanguage(kLanguageUserDefault); }
    TaskRecord record_;
    TaskController task_{&record_, nullptr};
    UpgradeProgressHandler handler_{&task_};
};

TEST_F(ProgressHandlerTest, WeighsStoringAgainstSending) {
    // Sending counts once and storing counts `weight` times. Fractions are cut off: 1024 of 3532
    // units is 28.99 percent and shows as 28, and (1024 + 1254) / 3532 is 64.5 and shows as 64.
    const struct {
        int length;
        float weight;
        int sent;
        int stored;
        int percent;
    } cases[] = {
        {4096, 1.0f, 4096, 0, 50},              // bytes: 8192 units in all
        {4096, 1.0f, 4096, 4096, 99},           // 100 reaches the task as 99
        {1 << 20, 2.45f, 1 << 20, 0, 28},       // KiB: 3532 units, 1024 sent
        {1 << 20, 2.45f, 1 << 20, 1 << 19, 64}, // + 512 * 2.45 = 1254 units
        {0, 2.0f, 0, 0, 0},                     // an empty section shows 0
        // A machine's counts past the section's length count as the whole section.
        {1 << 20, 46.406f, 1 << 20, 2147483647, 99},
        {4096, 1.0f, 4096, 2147483647, 99},
        {1 << 20, 46.406f, 0, -5, 0},
        // A length past what an int holds arrives negative: no units, no garbage.
        {-1, 46.406f, 4096, 4096, 0},
    };
    for (const auto& c : cases) {
        record_.percents.clear();
        handler_.BeginSection(6, c.length, c.weight, false);
        handler_.OnTransferProgress(c.sent);
        handler_.OnStoreProgress(c.stored);
        EXPECT_EQ(task_.GetProgress(), c.percent) << c.length << " bytes, weight " << c.weight;
    }
}

TEST_F(ProgressHandlerTest, NumbersTheStepsAndKeepsSection1Silent) {
    handler_.SetStepCount(4);
    handler_.BeginSection(6, 1000, 2.588f, false);
    ASSERT_EQ(record_.texts.size(), 1u);
    EXPECT_EQ(record_.texts.back(), u"Step: 1/4 \nUpdating system disk");

    handler_.BeginSection(4, 1000, 2.906f, false);
    EXPECT_EQ(record_.texts.back(), u"Step: 2/4 \nUpdating application");
    handler_.OnTransferProgress(500);
    const size_t textsBefore = record_.texts.size();
    const size_t percentsBefore = record_.percents.size();
    // Section 1 also uses up no step: section 4 was 2/4 and section 0 below becomes 3/4.
    handler_.BeginSection(1, 1000, 1.0f, false);
    handler_.OnTransferProgress(1000);
    handler_.ShowPercent(77);
    EXPECT_EQ(record_.texts.size(), textsBefore) << "section 1 has no step text";
    EXPECT_EQ(record_.percents.size(), percentsBefore) << "nor a percentage";
    handler_.BeginSection(0, 1000, 46.406f, false);
    EXPECT_EQ(record_.texts.back(), u"Step: 3/4 \nUpdating co-processor");
    handler_.OnCompleting();
    EXPECT_EQ(record_.texts.back(), u"Step: 4/4 \nCompleting");
}

TEST_F(ProgressHandlerTest, NamesEverySectionAndTheRestarts) {
    handler_.SetStepCount(10);
    // Sections 2 and 3 share one text, whereas section 4 is named differently when `preparing` is
    // set.
    const struct {
        int section;
        bool preparing;
        std::u16string text;
    } cases[] = {
        {4, true, u"Preparing boot update"}, {2, true, u"Updating boot"},
        {3, false, u"Updating boot"},        {7, false, u"Update TCT"},
        {5, false, u"Updating user disk"},
    };
    int step = 0;
    for (const auto& c : cases) {
        handler_.BeginSection(c.section, 100, 1.0f, c.preparing);
        ++step;
        EXPECT_EQ(record_.texts.back(),
                  u"Step: " + WideFromLatin1(std::to_string(step)) + u"/10 \n" + c.text);
    }
    // Restarting counts as a step of its own, the sixth after five sections.
    handler_.OnRestart();
    EXPECT_EQ(record_.texts.back(), u"Step: 6/10 \nRestarting");

    SetStringLanguage(kLanguageGerman);
    // The text is looked up at each call, so a change of language takes effect in the middle of a
    // run. "Schritt: " is 9 characters long.
    handler_.OnRestart();
    EXPECT_EQ(record_.texts.back().substr(0, 9), u"Schritt: ");
}

} // namespace
} // namespace fernwick
