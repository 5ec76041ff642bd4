// Speed of the update package's checks: CRC-16 throughput of each path, opening
// (parsing and CRC-checking) the demo main load file, and the SHA-256 the update
// history takes of the load files.

#include "package/Crc16.h"
#include "package/LoadFile.h"
#include "package/Sha256.h"
#include "platform/os/BinaryFile.h"
#include "tools/demo/DemoPackage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fernwick {
namespace {

// Built on the first call and shared by the CRC and SHA-256 benchmarks. The fixed seed gives the
// same 1 MiB in every run, so timings compare like with like.
const std::vector<uint8_t>& Data() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes(1 << 20);
        uint64_t state = 7;
        for (uint8_t& byte : bytes) {
            // A linear congruential step modulo 2^64; the top byte is used because the low bits of
            // such a generator repeat with short periods.
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            byte = static_cast<uint8_t>(state >> 56);
        }
        return bytes;
    }();
    return data;
}

// The routine is a template argument, so one body measures each implementation. The length is not
// checked against the buffer, so a registered Arg must not exceed 1 << 20.
template <uint16_t (*Crc)(const void*, size_t, uint16_t)>
void BM_Crc16(benchmark::State& state) {
    const auto& data = Data();
    const auto length = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        // Keeps the otherwise unused result alive, so the optimizer cannot drop the call being
        // timed.
        benchmark::DoNotOptimize(Crc(data.data(), length, 0));
    }
    // Total bytes over all passes: 1000 passes of 4096 bytes count as 4,096,000.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

BENCHMARK(BM_Crc16<Crc16UpdateReference>)->Name("Crc16/Reference")->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc16<Crc16UpdateSliced>)->Name("Crc16/Sliced16")->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc16<Crc16UpdateCarryless>)->Name("Crc16/Carryless")->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_Crc16<Crc16Update>)->Name("Crc16/Dispatch")->Arg(64)->Arg(4096)->Arg(1 << 20);

// The file is built and written once before the timed loop, so a pass covers only opening and
// closing it.
void BM_OpenLoadFile(benchmark::State& state) {
    const std::string folder =
        (std::filesystem::temp_directory_path() / "fernwick-bench-loadfile").string();
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/main.ldf";
    const std::string bytes = BuildDemoMainLoadFile();
    if (!WriteWholeFile(path, bytes)) {
        state.SkipWithError("cannot write the demo load file");
        return;
    }
    for (auto _ : state) {
        auto file = OpenLoadFile(path);
        if (!file) {
            state.SkipWithError("the demo load file does not open");
            // Leaves the loop rather than the function, so the temporary folder is still removed
            // below.
            break;
        }
        file->Close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OpenLoadFile)->Unit(benchmark::kMillisecond);

void BM_Sha256(benchmark::State& state) {
    const std::vector<uint8_t>& data = Data();
    // An Arg above the buffer size is cut to 1 MiB, and the byte count below uses the cut length,
    // keeping the reported speed right.
    const size_t length = std::min(data.size(), static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Sha256 digest;
        digest.Update(data.data(), length);
        benchmark::DoNotOptimize(digest.Finish());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}
BENCHMARK(BM_Sha256)->Arg(1 << 20);

} // namespace
} // namespace fernwick
