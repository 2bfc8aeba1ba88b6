#include "platform/linux/JournalLog.h"

#include <filesystem>
#include <string>
#include <syslog.h>
#include <systemd/sd-journal.h>

namespace corvane::log {

namespace {
int priorityOf(Level level) {
    switch (level) {
    case Level::debug:
        return LOG_DEBUG;
    case Level::defaultLevel:
        return LOG_NOTICE;
    case Level::error:
        return LOG_ERR;
    }
    return LOG_NOTICE;
}
} // namespace

void JournalSink::write(const Record& record) {
    std::string subsystem(record.subsystem);
    std::string category(record.category);
    sd_journal_send("MESSAGE=%s", record.message.c_str(), "PRIORITY=%d", priorityOf(record.level),
                    "SYSLOG_IDENTIFIER=corvane", "CORVANE_SUBSYSTEM=%s", subsystem.c_str(),
                    "CORVANE_CATEGORY=%s", category.c_str(), nullptr);
}

std::shared_ptr<Sink> makeSystemSink() {
    std::error_code ec;
    if (std::filesystem::exists("/run/systemd/journal/socket", ec))
        return std::make_shared<JournalSink>();
    return std::make_shared<StderrSink>();
}

} // namespace corvane::log
