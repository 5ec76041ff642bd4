#pragma once

// A test suite over one demo package: the package (about 12 MB) is written once,
// when the suite starts, into a temporary folder that the suite's tool runs use
// too, and removed when the suite ends. A suite derives from it and writes the
// package for its product in its SetUpTestSuite:
//   static void SetUpTestSuite() { WriteDemo("K53"); }

#include "tests/support/TemporaryFolder.h"
#include "tools/demo/DemoPackage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace fernwick::test {

class DemoPackageSuite : public ::testing::Test {
protected:
    static void WriteDemo(const std::string& product) {
        shared_ = std::make_unique<TemporaryFolder>();
        std::string problem;
        ASSERT_TRUE(WriteDemoPackage(shared_->File("demo"), product, problem)) << problem;
    }
    static void TearDownTestSuite() { shared_.reset(); }

    // The suite's folder; the package is its subfolder "demo".
    static TemporaryFolder& Shared() { return *shared_; }
    // The package folder, or the file `name` in it.
    static std::string Demo(const std::string& name = "") {
        return shared_->File("demo") + (name.empty() ? "" : "/" + name);
    }

private:
    static inline std::unique_ptr<TemporaryFolder> shared_;
};

} // namespace fernwick::test
