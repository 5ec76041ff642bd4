// Speed of the stick route's slowest step: compressing the sections that go onto
// a stick (those of the 12 MB demo load file, user disk included), next to zlib's
// deflate at level 6 on the same bytes, so that the two figures form a ratio.

#include "package/Bitfile.h"
#include "package/CompressStream.h"
#include "package/InputStream.h"
#include "package/OutputStream.h"
#include "package/StickFile.h"
#include "tools/demo/DemoPackage.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace fernwick {
namespace {

// The sections of the demo load file in stick entry order (boot code and section 3
// left out), as the stick writer gathers them.
const std::string& StickData() {
    static const std::string data = [] {
        const std::string file = BuildDemoMainLoadFile();
        const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
        std::array<uint32_t, 8> offsets{};
        for (int section = 0; section < 8; ++section) {
            offsets[section] = bytes[4 + 8 * section] | (bytes[5 + 8 * section] << 8) |
                               (bytes[6 + 8 * section] << 16) |
                               (uint32_t{bytes[7 + 8 * section]} << 24);
        }
        const auto end = [&](int section) {
            for (int next = section + 1; next < 8; ++next) {
                if (offsets[next] != 0) {
                    return offsets[next];
                }
            }
            return static_cast<uint32_t>(file.size());
        };
        std::string gathered;
        for (int section : kStickEntrySection) {
            if (section != 2 && section != 3 && offsets[section] != 0) {
                gathered += file.substr(offsets[section], end(section) - offsets[section]);
            }
        }
        return gathered;
    }();
    return data;
}

class CountingOutput : public OutputStream {
public:
    size_t Write(const uint8_t*, size_t length) override {
        bytes += length;
        return length;
    }
    size_t bytes = 0;
};

class StringInput : public InputStream {
public:
    explicit StringInput(const std::string& bytes) : bytes_(bytes) {}
    int64_t Read(uint8_t* data, size_t length) override {
        const size_t count = std::min(length, bytes_.size() - position_);
        std::memcpy(data, bytes_.data() + position_, count);
        position_ += count;
        return static_cast<int64_t>(count);
    }

private:
    const std::string& bytes_;
    size_t position_ = 0;
};

void BM_CompressStream(benchmark::State& state) {
    const std::string& data = StickData();
    size_t compressed = 0;
    for (auto _ : state) {
        CountingOutput output;
        Bitfile bitfile;
        bitfile.Open(output);
        StringInput input(data);
        CompressStream(kStickChainLimit, CompressionParameters{}, input, bitfile, nullptr);
        bitfile.Close(false);
        compressed = output.bytes;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(data.size());
}
// Wall-clock time: the compressor shares its match finding out to worker threads.
BENCHMARK(BM_CompressStream)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_ZlibDeflateLevel6(benchmark::State& state) {
    const std::string& data = StickData();
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(data.size())));
    size_t compressed = 0;
    for (auto _ : state) {
        uLongf size = static_cast<uLongf>(out.size());
        compress2(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 6);
        compressed = size;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(data.size());
}
BENCHMARK(BM_ZlibDeflateLevel6)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
} // namespace fernwick
