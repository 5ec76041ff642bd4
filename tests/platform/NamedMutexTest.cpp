#include "platform/os/NamedMutex.h"
#include "tests/support/Environment.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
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

TEST_F(NamedMutexTest, NamesBecomeSafeFileNames) {
    EXPECT_EQ(NamedMutex::LockFilePath("../x y"), SystemName("___x_y"));
}

} // namespace
} // namespace fernwick
