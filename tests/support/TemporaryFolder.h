#pragma once

// A fresh folder under the system's temporary folder, removed with everything in
// it when the object goes. Tests never write anywhere else.

#include <cstdlib>
#include <filesystem>
#include <string>
#ifdef _WIN32
#include <chrono>
#include <process.h>
#endif

namespace fernwick::test {

class TemporaryFolder {
public:
    TemporaryFolder() {
#ifdef _WIN32
        // No mkdtemp: a name from the process, a counter and the clock, made only
        // if it is new.
        static int counter = 0;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto candidate =
                std::filesystem::temp_directory_path() /
                ("fernwick-test-" + std::to_string(::_getpid()) + "-" + std::to_string(counter++) +
                 "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate.string();
            }
        }
#else
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fernwick-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
#endif
    }
    ~TemporaryFolder() {
        std::error_code error;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, error);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const {
        return path_;
    }
    std::string File(const std::string& name) const {
        return path_ + "/" + name;
    }

private:
    std::string path_;
};

} // namespace fernwick::test
