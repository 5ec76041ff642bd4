#include "package/Sha256.h"
#include "platform/os/BinaryFile.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace fernwick {
namespace {

// The published test vectors, fed whole and in uneven pieces that cross the
// 64-byte blocks and the padding's edge.
TEST(Sha256, GivesThePublishedDigests) {
    const struct {
        std::string text;
        const char* digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& vector : vectors) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(vector.text.data());
        Sha256 whole;
        whole.Update(bytes, vector.text.size());
        EXPECT_EQ(whole.FinishHex(), vector.digest) << vector.text.size();
        Sha256 pieces;
        for (size_t at = 0, step = 1; at < vector.text.size(); at += step, step = step % 97 + 13) {
            pieces.Update(bytes + at, std::min(step, vector.text.size() - at));
        }
        EXPECT_EQ(pieces.FinishHex(), vector.digest) << vector.text.size();
    }
}

TEST(Sha256, OfAFileAndOfNoFile) {
    test::TemporaryFolder folder;
    ASSERT_TRUE(WriteWholeFile(folder.File("abc"), "abc"));
    std::string digest;
    ASSERT_TRUE(Sha256OfFile(folder.File("abc"), digest));
    EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string problem;
    EXPECT_FALSE(Sha256OfFile(folder.File("none"), digest, &problem));
    EXPECT_FALSE(problem.empty());
}

// A file that opens but cannot be read (memory that is not mapped) says which
// file, where the read failed and the system's reason, in that order.
TEST(Sha256, AReadErrorNamesTheFileTheByteAndTheReason) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file whose reads fail this way (/proc/self/mem)";
#endif
    std::string digest;
    const Outcome hashed = HashFile("/proc/self/mem", digest);
    EXPECT_FALSE(hashed);
    EXPECT_EQ(hashed.Message(),
              "cannot hash /proc/self/mem: read failed at byte 0: Input/output error");
}

} // namespace
} // namespace fernwick
