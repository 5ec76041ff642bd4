#include "platform/os/Launch.h"

#include <gtest/gtest.h>

#include <string>

namespace fernwick {
namespace {

#ifdef _WIN32
// A started program's C runtime splits its command line back into arguments: each
// one must come back whole, blanks, quotes and backslashes included, and none may
// run into the next.
TEST(Launch, QuotesEachArgumentSoItIsSplitBackExactly) {
    const struct {
        std::string argument;
        std::string quoted;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"C:\\Program Files\\x.exe", "\"C:\\Program Files\\x.exe\""},
        {"C:\\folder\\", "C:\\folder\\"},
        {"C:\\my folder\\", "\"C:\\my folder\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteWindowsArgument(c.argument), c.quoted) << c.argument;
    }
}
#endif

} // namespace
} // namespace fernwick
