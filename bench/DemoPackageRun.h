// The benchmarks of a program run against a demo package written for the run into a
// temporary folder of its own, removed again afterwards.
#pragma once

#include "tools/demo/DemoPackage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fernwick {

// Writes the package into a new folder (its path into FOLDER), runs the benchmarks
// the command line names and removes the folder; the program's exit status.
inline int RunBenchmarksOnDemoPackage(int& argc, char** argv, const char* program,
                                      std::string& folder) {
    std::string pattern = "/tmp/" + std::string(program) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror(program);
        return 1;
    }
    folder = pattern;
    std::string problem;
    if (!WriteDemoPackage(folder, "K61", problem)) {
        std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
        std::filesystem::remove_all(folder);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}

} // namespace fernwick
