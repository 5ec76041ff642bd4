#pragma once

// How the code below the user interface carries a failure
// ---------------------------------------------------------
// A function that can fail returns an Outcome: success, or a failure with one
// line of English saying what went wrong: lower case, no full stop, naming what
// it was working on when its caller cannot know it ("read failed at byte 4096:
// Input/output error"). The system's reason (strerror) comes last.
//
// A caller that passes a failure up puts its own context in front with Within():
// what it was doing, in its own terms ("cannot hash K70_main.lf"). The line then
// reads from the outside in, the way a user asks "what failed, and why?":
//
//     cannot hash K70_main.lf: read failed at byte 4096: Input/output error
//
// A caller adds context only where it knows more than the callee said; a message
// that already names the file is not wrapped in the same name again.
//
// Values come back through output parameters (or a pointer that is null on
// failure); the Outcome says whether they are valid. Nothing throws across a
// layer: an exception a library raises is caught at the edge and becomes an
// Outcome. Every Outcome is looked at ([[nodiscard]]).
//
// These lines are for the tool's output, the logs and the history. The wizard
// shows its own texts from the string tables; where it shows a reason from
// below, it shows the line as it came.
//
// Older functions take `std::string* problem` (filled when not null) or
// `std::string& problem`; they stay for the callers that use them and are thin
// wrappers over the Outcome forms (Report() fills the pointer).

#include <string>
#include <string_view>
#include <utility>

namespace fernwick {

class [[nodiscard]] Outcome {
public:
    // Success.
    Outcome() = default;

    static Outcome Failure(std::string message) {
        Outcome outcome;
        outcome.failed_ = true;
        outcome.message_ = std::move(message);
        return outcome;
    }

    bool Ok() const { return !failed_; }
    explicit operator bool() const { return !failed_; }

    // Empty on success.
    const std::string& Message() const { return message_; }

    // Puts "`context`: " in front of a failure's message; a success stays one.
    Outcome& Within(std::string_view context) & {
        if (failed_) {
            message_ = std::string(context) + ": " + message_;
        }
        return *this;
    }
    Outcome Within(std::string_view context) && { return std::move(Within(context)); }

    // For the `std::string* problem` form: the message into `problem` (when not
    // null) on failure; returns Ok().
    bool Report(std::string* problem) const {
        if (failed_ && problem != nullptr) {
            *problem = message_;
        }
        return !failed_;
    }

private:
    bool failed_ = false;
    std::string message_;
};

} // namespace fernwick
