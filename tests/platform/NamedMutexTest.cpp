#include "platform/os/NamedMutex.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
        ::setenv("XDG_RUNTIME_DIR", folder_.Path().c_str(), 1);
    }
    void TearDown() override {
        if (previousRuntime_.empty()) {
            ::unsetenv("XDG_RUNTIME_DIR");
        } else {
            ::setenv("XDG_RUNTIME_DIR", previousRuntime_.c_str(), 1);
        }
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
    EXPECT_EQ(NamedMutex::LockFilePath("Shared"), folder_.File("fernwick-Shared.lock"));
    first.Lock();
    EXPECT_FALSE(TryLockElsewhere(second));
    EXPECT_TRUE(TryLockElsewhere(other));
    first.Unlock();
    EXPECT_TRUE(TryLockElsewhere(second));
}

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

TEST_F(NamedMutexTest, APlantedLinkIsNotFollowedAndTheMutexStillWorks) {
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
    EXPECT_EQ(NamedMutex::LockFilePath("../x y"), folder_.File("fernwick-___x_y.lock"));
}

} // namespace
} // namespace fernwick
