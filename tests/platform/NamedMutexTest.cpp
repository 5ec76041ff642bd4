#include "platform/os/NamedMutex.h"
#include "platform/os/Clock.h"
#include "tests/support/Environment.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fernwick {
namespace {

// Every test gets its own runtime folder, so lock files never meet those of a
// real run or of another test.
class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* previous = std::getenv("XDG_RUNTIME_DIR");
        if (previous != nullptr) {
            previousRuntime_ = previous;
        }
        test::SetEnvironment("XDG_RUNTIME_DIR", folder_.Path());
    }
    void TearDown() override {
        if (previousRuntime_.empty()) {
            test::UnsetEnvironment("XDG_RUNTIME_DIR");
        } else {
            test::SetEnvironment("XDG_RUNTIME_DIR", previousRuntime_);
        }
    }
    // The name the system knows a mutex by: its lock file, or on Windows its
    // kernel object.
    std::string SystemName(const std::string& stem) const {
#ifdef _WIN32
        return "Local\\fernwick-" + stem;
#else
        return folder_.File("fernwick-" + stem + ".lock");
#endif
    }
    // TryLock from another thread: a thread may not try a std::mutex it holds.
    static bool TryLockElsewhere(NamedMutex& mutex) {
        return std::async(std::launch::async,
                          [&] {
                              const bool locked = mutex.TryLock();
                              if (locked) {
                                  mutex.Unlock();
                              }
                              return locked;
                          })
            .get();
    }

    test::TemporaryFolder folder_;
    std::string previousRuntime_;
};

TEST_F(NamedMutexTest, ObjectsOfOneNameExcludeEachOtherWithinTheProcess) {
    NamedMutex first("Shared");
    NamedMutex second("Shared");
    NamedMutex other("Other");
    EXPECT_TRUE(first.IsSystemWide());
    EXPECT_EQ(NamedMutex::LockFilePath("Shared"), SystemName("Shared"));
    first.Lock();
    EXPECT_FALSE(TryLockElsewhere(second));
    EXPECT_TRUE(TryLockElsewhere(other));
    first.Unlock();
    EXPECT_TRUE(TryLockElsewhere(second));
}

#ifdef _WIN32
// A holder that ends without releasing leaves the kernel mutex abandoned: the next
// one to wait for it takes it over. The holder here is a thread with a handle of
// its own, opened by the mutex's system name, which ends while holding it.
TEST_F(NamedMutexTest, AMutexAbandonedByItsHolderIsTakenOver) {
    const std::string name = NamedMutex::LockFilePath("Crash");
    const std::wstring wide(name.begin(), name.end());
    std::promise<void> held;
    std::promise<void> finish;
    std::thread holder([&] {
        const HANDLE handle = ::CreateMutexW(nullptr, FALSE, wide.c_str());
        ::WaitForSingleObject(handle, INFINITE);
        held.set_value();
        finish.get_future().wait();
        ::CloseHandle(handle); // ends without ReleaseMutex
    });
    held.get_future().wait();
    NamedMutex mutex("Crash");
    EXPECT_TRUE(mutex.IsSystemWide());
    EXPECT_FALSE(TryLockElsewhere(mutex)) << "the other holder has it";
    finish.set_value();
    holder.join();
    EXPECT_TRUE(TryLockElsewhere(mutex)) << "the abandoned mutex was taken over";
    EXPECT_TRUE(TryLockElsewhere(mutex)) << "and released again after that";
}
#else
TEST_F(NamedMutexTest, ALockHeldByAKilledProcessIsFreeAgain) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NamedMutex mutex("Crash");
        mutex.Lock();
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        ::pause(); // holds the lock until killed
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    NamedMutex mutex("Crash");
    EXPECT_FALSE(TryLockElsewhere(mutex)) << "the other process holds it";
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(TryLockElsewhere(mutex)) << "the kernel released the dead process's lock";
    ::close(ready[0]);
    ::close(ready[1]);
}
#endif

TEST_F(NamedMutexTest, APlantedLinkIsNotFollowedAndTheMutexStillWorks) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows mutex is a kernel object with no file a link could be planted for";
#endif
    const std::string target = folder_.File("target");
    std::filesystem::create_symlink(target, NamedMutex::LockFilePath("Planted"));
    NamedMutex first("Planted");
    NamedMutex second("Planted");
    EXPECT_FALSE(first.IsSystemWide());
    EXPECT_FALSE(std::filesystem::exists(target)) << "nothing was created through the link";
    first.Lock();
    EXPECT_FALSE(TryLockElsewhere(second));
    first.Unlock();
}

// Another program that holds the mutex and does not let go (stopped, hung) holds
// a waiter up for the limit, once: then the mutex excludes within the process
// only and says whose hold it gave up on, and is system-wide again for objects
// made once the holder is gone.
TEST_F(NamedMutexTest, AHoldThatOutlastsTheLimitIsGivenUpOnOnce) {
    InstantClock clock;
    SetCurrentClock(&clock);
    {
        test::HeldNamedMutex other("Stuck");
        ASSERT_TRUE(other.Held());
        NamedMutex first("Stuck");
        NamedMutex second("Stuck");
        EXPECT_TRUE(first.IsSystemWide());
        const int64_t start = clock.NowMilliseconds();
        first.Lock();
        EXPECT_GE(clock.NowMilliseconds() - start, NamedMutex::kWaitMilliseconds);
        EXPECT_FALSE(first.IsSystemWide());
        EXPECT_NE(first.WaitProblem().find(NamedMutex::LockFilePath("Stuck")), std::string::npos)
            << first.WaitProblem();
        EXPECT_FALSE(TryLockElsewhere(second)) << "it still excludes within the process";
        first.Unlock();
        const int64_t again = clock.NowMilliseconds();
        second.Lock();
        second.Unlock();
        EXPECT_EQ(clock.NowMilliseconds(), again) << "no second wait for the same holder";
    }
    NamedMutex later("Stuck");
    EXPECT_TRUE(later.IsSystemWide());
    EXPECT_TRUE(later.WaitProblem().empty());
    SetCurrentClock(nullptr);
}

#ifndef _WIN32
// Without a runtime folder of the user's own, the lock files go into a folder
// of the user's in the temporary folder, made private; a folder there that
// another user could write to, or a link in its place, is not used.
TEST_F(NamedMutexTest, TheLockFileLivesOnlyInAFolderOfTheUsersOwn) {
    const test::ScopedEnvironment temporary("TMPDIR", folder_.Path());
    const std::string own = folder_.File("fernwick-" + std::to_string(::geteuid()));
    std::filesystem::create_directories(folder_.File("shared-runtime"));
    ::chmod(folder_.File("shared-runtime").c_str(), 0777);
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::string runtime;
        std::string expected; // the lock file, or empty for none
    } rows[] = {
        {"the runtime folder", [] {}, folder_.Path(), folder_.File("fernwick-Row.lock")},
        {"no runtime folder: a private folder is made", [] {}, "", own + "/fernwick-Row.lock"},
        {"a runtime folder others may write to", [] {}, folder_.File("shared-runtime"),
         own + "/fernwick-Row.lock"},
        {"the folder in the temporary folder is open to others",
         [&] {
             std::filesystem::create_directories(own);
             ::chmod(own.c_str(), 0777);
         },
         "", ""},
        {"a link in the folder's place",
         [&] {
             std::filesystem::create_directories(folder_.File("elsewhere"));
             ::chmod(folder_.File("elsewhere").c_str(), 0700);
             std::filesystem::create_directory_symlink(folder_.File("elsewhere"), own);
         },
         "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code error;
        std::filesystem::remove_all(own, error);
        row.prepare();
        if (row.runtime.empty()) {
            test::UnsetEnvironment("XDG_RUNTIME_DIR");
        } else {
            test::SetEnvironment("XDG_RUNTIME_DIR", row.runtime);
        }
        EXPECT_EQ(NamedMutex::LockFilePath("Row"), row.expected);
        NamedMutex mutex("Row");
        EXPECT_EQ(mutex.IsSystemWide(), !row.expected.empty());
        if (!row.expected.empty()) {
            struct stat status {};
            ASSERT_EQ(::lstat(row.expected.substr(0, row.expected.rfind('/')).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 077, 0u) << "the folder is the user's alone";
        }
    }
}
#endif

TEST_F(NamedMutexTest, NamesBecomeSafeFileNames) {
    EXPECT_EQ(NamedMutex::LockFilePath("../x y"), SystemName("___x_y"));
}

} // namespace
} // namespace fernwick
