#include "platform/ui/Accessibility.h"

#include <mutex>

namespace fernwick::ui {
namespace {

// The log a test keeps open, if any: the changes each system's accessibility layer
// announced, in order.
std::mutex g_logMutex;
std::vector<AccessibilityEventLog::Event>* g_log = nullptr;

} // namespace

void LogAccessibleChange(int controlId, const std::string& kind) {
    std::lock_guard guard(g_logMutex);
    if (g_log) {
        g_log->push_back({controlId, kind});
    }
}

AccessibilityEventLog::AccessibilityEventLog() {
    std::lock_guard guard(g_logMutex);
    g_log = new std::vector<Event>();
}

AccessibilityEventLog::~AccessibilityEventLog() {
    std::lock_guard guard(g_logMutex);
    delete g_log;
    g_log = nullptr;
}

std::vector<AccessibilityEventLog::Event> AccessibilityEventLog::Take() {
    std::lock_guard guard(g_logMutex);
    std::vector<Event> events;
    if (g_log) {
        events.swap(*g_log);
    }
    return events;
}

} // namespace fernwick::ui
