#include "platform/os/Outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace fernwick {
namespace {

Outcome ReadBlock() {
    return Outcome::Failure("read failed at byte 4096: Input/output error");
}

Outcome HashFile() {
    return ReadBlock().Within("cannot hash K70_main.lf");
}

// A failure passed up through two callers reads from the outside in; a success
// gains no context and reports nothing.
TEST(Outcome, AFailureGainsEachCallersContextInFront) {
    Outcome outer = HashFile();
    outer.Within("history entry");
    EXPECT_FALSE(outer);
    EXPECT_EQ(outer.Message(),
              "history entry: cannot hash K70_main.lf: read failed at byte 4096: Input/output "
              "error");

    std::string problem = "untouched";
    EXPECT_FALSE(outer.Report(&problem));
    EXPECT_EQ(problem, outer.Message());
    EXPECT_FALSE(outer.Report(nullptr));

    Outcome success = Outcome().Within("cannot hash K70_main.lf");
    EXPECT_TRUE(success);
    EXPECT_TRUE(success.Message().empty());
    problem = "untouched";
    EXPECT_TRUE(success.Report(&problem));
    EXPECT_EQ(problem, "untouched");
}

} // namespace
} // namespace fernwick
