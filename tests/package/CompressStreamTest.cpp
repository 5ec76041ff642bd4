#include "package/CompressStream.h"
#include "package/AdaptiveCode.h"
#include "package/Bitfile.h"
#include "package/Crc16.h"
#include "package/StickFile.h"
#include "task/TaskController.h"
#include "tests/package/ReferenceCompressor.h"
#include "tests/support/MemoryStreams.h"
#include "tools/demo/DemoPackage.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace fernwick {
namespace {

using test::FirstDifference;
using test::MemoryInput;
using test::MemoryOutput;

// Every progress position a compression reports.
struct ProgressRecorder : TaskListener {
    void OnProgressChanged() override { positions.push_back(controller->GetProgress()); }
    void OnFinished() override {}
    void OnStatusTextChanged() override {}
    TaskController* controller = nullptr;
    std::vector<uint64_t> positions;
};

std::string Compress(const std::string& input, int chainLimit = kStickChainLimit,
                     const CompressionParameters& parameters = {}, TaskController* task = nullptr,
                     const CompressionSplit& split = DefaultCompressionSplit({})) {
    MemoryOutput output;
    Bitfile bitfile;
    EXPECT_TRUE(bitfile.Open(output));
    MemoryInput source(input);
    EXPECT_TRUE(CompressStream(chainLimit, parameters, source, bitfile, task, split));
    EXPECT_TRUE(bitfile.Close(false));
    return output.bytes;
}

std::string PseudoRandom(size_t size, uint64_t seed) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        byte = static_cast<char>(seed >> 56);
    }
    return bytes;
}

// Repeats `pattern` up to `size` bytes.
std::string Repeated(const std::string& pattern, size_t size) {
    std::string bytes;
    while (bytes.size() < size) {
        bytes += pattern;
    }
    bytes.resize(size);
    return bytes;
}

std::string CodeLike(size_t size) {
    DemoApplication application;
    application.size = static_cast<uint32_t>(size);
    return BuildDemoApplicationSection(application).substr(0, size);
}

std::string DiskLike(size_t size) {
    return BuildDemoDiskImage(static_cast<uint32_t>(size), 5).substr(0, size);
}

// A stick stream holding `input` as its one section (entry 0), decoded again.
struct Decoded {
    bool ok = false;
    std::string problem;
    std::string bytes;
    std::vector<StickToken> tokens;
};

Decoded Decode(const std::string& stream, size_t inputSize, uint16_t crc) {
    StickHeader header;
    header.entries[0] = {static_cast<uint32_t>(inputSize), crc, 0};
    const auto headerBytes = EncodeStickHeader(header);
    MemoryInput input(std::string(headerBytes.begin(), headerBytes.end()) + stream);

    struct Collector : StickSectionSink, StickTokenObserver {
        bool Write(int, const uint8_t* data, size_t length) override {
            decoded->bytes.append(reinterpret_cast<const char*>(data), length);
            return true;
        }
        void OnToken(const StickToken& token) override { decoded->tokens.push_back(token); }
        Decoded* decoded = nullptr;
    };
    Decoded decoded;
    Collector collector;
    collector.decoded = &decoded;
    StickFileCheck check;
    decoded.ok = CheckStickStream(input, check, &collector, decoded.problem, &collector);
    return decoded;
}

Decoded RoundTrip(const std::string& input) {
    return Decode(Compress(input), input.size(), Crc16Update(input.data(), input.size(), 0));
}

struct Case {
    const char* name;
    std::function<std::string()> input;
};

const std::vector<Case>& Inputs() {
    static const std::vector<Case> cases = {
        {"empty", [] { return std::string(); }},
        {"one byte", [] { return std::string("x"); }},
        {"three bytes", [] { return std::string("abc"); }},
        {"a zero character", [] { return std::string("0"); }},
        {"run of zero characters", [] { return std::string(5000, '0'); }},
        {"run of one byte", [] { return std::string(5000, 'A'); }},
        {"run of NUL bytes", [] { return std::string(70000, '\0'); }},
        {"periods 3 to 6",
         [] {
             return Repeated("abc", 300) + Repeated("wxyz", 300) + Repeated("12345", 300) +
                    Repeated("!?*+-=", 300);
         }},
        {"random", [] { return PseudoRandom(150000, 11); }},
        {"code-like", [] { return CodeLike(200000); }},
        {"disk-like, past one ring", [] { return DiskLike(0x80000 + 1234); }},
        {"random then a repeat far back",
         [] {
             const std::string block = PseudoRandom(100000, 3);
             return block + PseudoRandom(120000, 4) + block;
         }},
    };
    return cases;
}

TEST(CompressStream, GivesExactlyTheBitsOfTheStraightforwardCompressor) {
    for (const Case& c : Inputs()) {
        const std::string input = c.input();
        const std::string expected = test::ReferenceCompress(input, kStickChainLimit);
        const std::string actual = Compress(input);
        EXPECT_TRUE(actual == expected) << c.name << ": " << FirstDifference(actual, expected);
    }
}

// Small rings and short matches wrap the ring and the read-ahead many times over.
TEST(CompressStream, MatchesTheStraightforwardCompressorWithOtherParameters) {
    const struct {
        CompressionParameters parameters;
        int chainLimit;
        size_t inputSize;
    } settings[] = {
        {{3, 8, 1, 0, 1, 0}, 1, 1500}, // codes rebuilt after every symbol, counts halved often
        {{4, 10, 2, 1, 3, 1}, 4, 20000},
        {{10, 12, 38, 14, 38, 14}, 0, 30000},
        {{6, 9, 1, 1, 1, 1}, 128, 20000},
        // The read-ahead is longer than the ring: it wraps within the ring.
        {{9, 8, 38, 14, 38, 14}, 16, 5000},
    };
    for (const auto& setting : settings) {
        const size_t size = setting.inputSize;
        const std::string inputs[] = {CodeLike(size), DiskLike(size),
                                      PseudoRandom(size / 2, 9) + std::string(size / 2, '0'),
                                      Repeated("abcabd", size)};
        const CompressionParameters& p = setting.parameters;
        const test::ReferenceParameters reference{p.b, p.c, p.d, p.e, p.f, p.g};
        for (const std::string& input : inputs) {
            const std::string expected =
                test::ReferenceCompress(input, setting.chainLimit, reference);
            const std::string actual = Compress(input, setting.chainLimit, p);
            EXPECT_TRUE(actual == expected)
                << "b=" << p.b << " c=" << p.c << " chain " << setting.chainLimit << ", input of "
                << input.size() << " bytes: " << FirstDifference(actual, expected);
        }
    }
}

// Split runs parse chunks of the input on worker threads, each after rebuilding
// the window from the bytes before it, and join the chunks' parses where their
// token starts meet; the bits must not change. Small rings and chunks put many
// cuts into each input: cuts before one ring of input (the window then comes from
// the true start) and after it, cuts inside runs of one byte (which move the cut
// to the run's end, or, past 4 chunks, leave the parses out of step), periodic
// data whose parses never meet (the calling thread parses on until they do), runs
// reaching the end of the input, and inputs just too short or just long enough
// for a second chunk.
TEST(CompressStream, SplitRunsGiveTheBitsOfTheStraightforwardCompressor) {
    const struct {
        CompressionParameters parameters;
        int chainLimit;
        CompressionSplit split;
    } settings[] = {
        {{4, 10, 38, 14, 38, 14}, 4, {2, 3000, 64}},
        {{4, 10, 38, 14, 38, 14}, 8, {2, 600, 32}}, // the first cut within one ring
        {{3, 8, 10, 4, 10, 4}, 1, {1, 500, 0}},
        {{6, 9, 38, 14, 38, 14}, 128, {3, 700, 16}},
        {{9, 8, 38, 14, 38, 14}, 128, {2, 3000, 64}}, // a read-ahead longer than the ring
    };
    for (const auto& setting : settings) {
        const CompressionParameters& p = setting.parameters;
        const CompressionSplit& split = setting.split;
        const size_t chunk = split.chunkSize;
        // The shortest input with a second chunk: the first chunk's parse reads up
        // to 2 maximum match lengths past its end and overlap.
        const size_t twoChunks = chunk + split.overlap + 2 * ((size_t{1} << p.b) + 2) - 1;
        const std::string random = PseudoRandom(8 * chunk, 21);
        const std::string inputs[] = {
            CodeLike(15 * chunk),
            DiskLike(15 * chunk),
            random.substr(0, 2 * chunk) + std::string(6 * chunk, 'A') +
                random.substr(0, chunk + 7) + std::string(chunk, 'B') + random,
            Repeated("abcabd", 12 * chunk),
            random.substr(0, 2 * chunk + 5) + std::string(3 * chunk, 'Z'),
            CodeLike(twoChunks - 1),
            CodeLike(twoChunks),
            CodeLike(twoChunks + 1),
        };
        const test::ReferenceParameters reference{p.b, p.c, p.d, p.e, p.f, p.g};
        for (const std::string& input : inputs) {
            const std::string expected =
                test::ReferenceCompress(input, setting.chainLimit, reference);
            const std::string actual = Compress(input, setting.chainLimit, p, nullptr, split);
            EXPECT_TRUE(actual == expected)
                << "b=" << p.b << " c=" << p.c << ", " << split.workers << " workers, chunks of "
                << chunk << ", input of " << input.size()
                << " bytes: " << FirstDifference(actual, expected);
        }
    }
}

// A read-ahead longer than the ring (b = 9, c = 8) with the split CompressStream
// chooses by itself, on an input long enough to be cut.
TEST(CompressStream, TheDefaultSplitGivesTheBitsWhenTheReadAheadPassesTheRing) {
    const CompressionParameters parameters{9, 8, 38, 14, 38, 14};
    const std::string input = CodeLike(700000) + DiskLike(600000);
    const std::string expected =
        test::ReferenceCompress(input, kStickChainLimit, {9, 8, 38, 14, 38, 14});
    for (const CompressionSplit& split :
         {DefaultCompressionSplit(parameters), CompressionSplit{2, 1 << 20, 4096}}) {
        const std::string actual = Compress(input, kStickChainLimit, parameters, nullptr, split);
        EXPECT_TRUE(actual == expected)
            << split.workers << " workers: " << FirstDifference(actual, expected);
    }
}

// The same with the stick's parameters: the window rebuilt over a full ring of
// 256 KiB, a long run across several cuts, and progress reported as by one parse.
TEST(CompressStream, SplitRunsWithTheStickParametersGiveTheSameBitsAndProgress) {
    ProgressRecorder listener;
    TaskController task(&listener, nullptr);
    listener.controller = &task;
    const std::string input =
        DiskLike(400000) + std::string(150000, '\xFF') + CodeLike(150000) + DiskLike(100000);
    task.SetRange(0, static_cast<int>(input.size()));
    const std::string actual = Compress(input, kStickChainLimit, {}, &task, {2, 60000, 4096});
    std::vector<uint64_t> progress;
    const std::string expected = test::ReferenceCompress(input, kStickChainLimit, {}, &progress);
    EXPECT_TRUE(actual == expected) << FirstDifference(actual, expected);
    EXPECT_EQ(listener.positions, progress);
}

TEST(CompressStream, RoundTripsThroughTheReader) {
    for (const Case& c : Inputs()) {
        const std::string input = c.input();
        const Decoded decoded = RoundTrip(input);
        EXPECT_TRUE(decoded.ok) << c.name << ": " << decoded.problem;
        EXPECT_TRUE(decoded.bytes == input)
            << c.name << ": " << FirstDifference(decoded.bytes, input);
    }
}

TEST(CompressStream, StartsWithTheParameterBlock) {
    const std::string stream = Compress("");
    // b=10 (4 bits), c=18 (5), d=38, e=14, f=38, g=14 (7 each): 37 bits.
    const std::string expectedBits = "1010"
                                     "10010"
                                     "0100110"
                                     "0001110"
                                     "0100110"
                                     "0001110";
    std::string bits;
    for (char byte : stream) {
        for (int bit = 7; bit >= 0; --bit) {
            bits.push_back(((static_cast<uint8_t>(byte) >> bit) & 1) ? '1' : '0');
        }
    }
    EXPECT_EQ(bits.substr(0, 37), expectedBits);
    // The empty input still codes one token: the ring's first "0".
    const Decoded decoded = Decode(stream, 0, 0);
    ASSERT_TRUE(decoded.ok) << decoded.problem;
    ASSERT_EQ(decoded.tokens.size(), 1u);
    EXPECT_EQ(decoded.tokens[0].symbol, '0');
}

TEST(CompressStream, CodesALongRunAsThreeLiteralsAndMaximumMatches) {
    const std::string input(10 * 1026, 'A');
    const Decoded decoded = RoundTrip(input);
    ASSERT_TRUE(decoded.ok) << decoded.problem;
    ASSERT_GE(decoded.tokens.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(decoded.tokens[i].symbol, 'A') << i;
        EXPECT_EQ(decoded.tokens[i].length, 0u) << i;
    }
    for (size_t i = 3; i + 1 < decoded.tokens.size(); ++i) {
        EXPECT_EQ(decoded.tokens[i].symbol, 291) << i;
        EXPECT_EQ(decoded.tokens[i].length, 1026u) << i;
        EXPECT_EQ(decoded.tokens[i].lengthExtraBits, 7) << i;
        EXPECT_EQ(decoded.tokens[i].distance, 0u) << i;
    }
}

TEST(CompressStream, RepeatsSmallDistancesInTwoExtraBits) {
    for (uint32_t distance = 0; distance < 4; ++distance) {
        const std::string pattern = std::string("pqrstu").substr(0, distance + 3);
        const Decoded decoded = RoundTrip(Repeated(pattern, 400));
        ASSERT_TRUE(decoded.ok) << decoded.problem;
        bool sawMatch = false;
        for (const StickToken& token : decoded.tokens) {
            if (token.length > 0) {
                sawMatch = true;
                EXPECT_EQ(token.distance, distance);
                EXPECT_EQ(token.distanceSymbol, static_cast<int>(distance));
                EXPECT_EQ(token.distanceExtraBits, 2);
                EXPECT_EQ(token.distanceExtra, distance);
            }
        }
        EXPECT_TRUE(sawMatch) << "period " << distance + 3;
    }
}

TEST(CompressStream, ReportsProgressAsTheStraightforwardCompressorDoes) {
    ProgressRecorder listener;
    TaskController task(&listener, nullptr);
    listener.controller = &task;
    const std::string input = DiskLike(400000);
    task.SetRange(0, static_cast<int>(input.size()));
    Compress(input, kStickChainLimit, {}, &task);
    std::vector<uint64_t> expected;
    test::ReferenceCompress(input, kStickChainLimit, {}, &expected);
    EXPECT_EQ(listener.positions, expected);
    ASSERT_FALSE(expected.empty());
    EXPECT_LT(expected.back(), input.size()) << "the last bytes are never reported";
}

TEST(CompressStream, FailsOnAReadErrorOrBadParameters) {
    MemoryOutput output;
    Bitfile bitfile;
    ASSERT_TRUE(bitfile.Open(output));
    MemoryInput failing(PseudoRandom(300000, 1), 100000);
    EXPECT_FALSE(CompressStream(kStickChainLimit, {}, failing, bitfile, nullptr));
    MemoryInput failingAtOnce("abc", 0);
    EXPECT_FALSE(CompressStream(kStickChainLimit, {}, failingAtOnce, bitfile, nullptr));
    const CompressionSplit split{2, 20000, 64};
    for (size_t failAt : {size_t{0}, size_t{15000}, size_t{100000}}) {
        MemoryInput failingSplit(PseudoRandom(300000, 1), failAt);
        EXPECT_FALSE(CompressStream(kStickChainLimit, {}, failingSplit, bitfile, nullptr, split))
            << "split run, read error at " << failAt;
    }
    MemoryInput fine("abc");
    EXPECT_FALSE(
        CompressStream(kStickChainLimit, {10, 25, 38, 14, 38, 14}, fine, bitfile, nullptr));
    EXPECT_FALSE(CompressStream(kStickChainLimit, {2, 18, 38, 14, 38, 14}, fine, bitfile, nullptr));
}

TEST(AdaptiveCode, BreaksTiesTowardsTheLowerNumber) {
    const AdaptiveCode code(2, 100, 100);
    EXPECT_EQ(code.CodeLength(0), 1);
    EXPECT_EQ(code.Code(0), 0u);
    EXPECT_EQ(code.Code(1), 1u);
    // Four equal symbols: (0,1) and (2,3) pair up first, so codes run 00, 01, 10, 11.
    const AdaptiveCode four(4, 100, 100);
    for (int symbol = 0; symbol < 4; ++symbol) {
        EXPECT_EQ(four.CodeLength(symbol), 2);
        EXPECT_EQ(four.Code(symbol), static_cast<uint64_t>(symbol));
    }
}

TEST(AdaptiveCode, RebuildsOnlyAfterTheLimitIsExceeded) {
    const struct {
        int symbols;
        int rebuildLimit;
    } models[] = {{292, 292 * 14}, {36, 36 * 14}};
    for (const auto& model : models) {
        AdaptiveCode code(model.symbols, model.rebuildLimit, 1 << 30);
        const int before = code.CodeLength(7);
        for (int i = 0; i < model.rebuildLimit; ++i) {
            code.Update(7);
        }
        EXPECT_EQ(code.CodeLength(7), before) << "after " << model.rebuildLimit << " symbols";
        code.Update(7);
        EXPECT_LT(code.CodeLength(7), before) << "after " << model.rebuildLimit + 1 << " symbols";
    }
}

TEST(AdaptiveCode, HalvedCountsTakeEffectAtTheNextRebuild) {
    // Rebuilt after every symbol, halved after every fourth.
    AdaptiveCode code(3, 0, 3);
    for (int i = 0; i < 4; ++i) {
        code.Update(2); // counts 1 1 5, then halved to 1 1 2 (the tree still from 1 1 5)
    }
    EXPECT_EQ(code.CodeLength(2), 1);
    code.Update(0); // counts 2 1 2: without the halving they would be 2 1 5
    EXPECT_EQ(code.CodeLength(0), 2);
    EXPECT_EQ(code.CodeLength(2), 1);
    code.Update(0); // counts 3 1 2: symbol 0 now has the short code
    EXPECT_EQ(code.CodeLength(0), 1);
    EXPECT_EQ(code.CodeLength(2), 2);
}

TEST(Bitfile, PacksBitsMostSignificantFirstAndPadsTheLastByte) {
    const struct {
        bool discard;
        size_t bytes;
    } cases[] = {{false, 5}, {true, 4}};
    for (const auto& c : cases) {
        MemoryOutput output;
        Bitfile bitfile;
        ASSERT_TRUE(bitfile.Open(output));
        EXPECT_FALSE(bitfile.Open(output)) << "already open";
        EXPECT_TRUE(bitfile.WriteBits(0x1FFFFFFF, 32)); // 0001 1111 ...
        EXPECT_TRUE(bitfile.WriteBits(0x1F, 5));        // 37 bits in all
        EXPECT_TRUE(bitfile.Close(c.discard));
        ASSERT_EQ(output.bytes.size(), c.bytes);
        EXPECT_EQ(static_cast<uint8_t>(output.bytes[0]), 0x1F);
        if (!c.discard) {
            EXPECT_EQ(static_cast<uint8_t>(output.bytes[4]), 0xF8) << "ends in three 0 bits";
        }
        EXPECT_FALSE(bitfile.WriteBits(1, 1)) << "closed";
    }
}

} // namespace
} // namespace fernwick
