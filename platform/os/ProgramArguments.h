#pragma once

// A program's command-line arguments as UTF-8 text, whatever name they hold.
// On Linux they are the bytes main() was given. On Windows main()'s arguments
// come in the ANSI code page, which garbles every name outside it (a user folder
// such as C:\Users\Jürgen arrives as bytes that are no UTF-8, a Cyrillic name as
// question marks): there they are read again from the wide command line the
// system keeps for the process, split as the C runtime splits it.

#include <string>
#include <vector>

namespace fernwick {

class ProgramArguments {
public:
    // From main()'s arguments; on Windows these only stand in when the wide
    // command line cannot be had.
    ProgramArguments(int argc, char** argv);

    // Every argument, the program's name first.
    const std::vector<std::string>& Values() const { return values_; }
    // Empty, or why an argument cannot be taken as text: a Windows argument can
    // hold UTF-16 that is no Unicode text (a lone surrogate), which no UTF-8 name
    // can stand for, so a file of that name could never be reached.
    const std::string& Problem() const { return problem_; }

private:
    std::vector<std::string> values_;
    std::string problem_;
};

} // namespace fernwick
