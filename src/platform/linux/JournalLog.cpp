/*
 * Writes log records either to the systemd journal, as separate structured fields, or to standard
 * error. The choice comes from two environment strings and from whether the journal's socket
 * exists. Installing a sink that shows private arguments also logs a notice saying so.
 */
#include "platform/linux/JournalLog.h"

#include <filesystem>
#include <string>
#include <syslog.h>
#include <systemd/sd-journal.h>

namespace corvane::log {

namespace {
// Maps the three levels to syslog priorities; defaultLevel becomes notice, not info.
int priorityOf(Level level) {
    switch (level) {
    case Level::debug:
        return LOG_DEBUG;
    case Level::defaultLevel:
        return LOG_NOTICE;
    case Level::error:
        return LOG_ERR;
    }
    // Reached only for a value outside the named ones, such as a cast integer.
    return LOG_NOTICE;
}
} // namespace

void JournalSink::write(const Record& record) {
    // The copies give each %s a zero-terminated string, whatever type the record holds them in.
    std::string subsystem(record.subsystem);
    std::string category(record.category);
    // With showPrivate the revealed text goes out; otherwise the redacted message does.
    const std::string& message = showPrivate_ ? record.revealed : record.message;
    // sd_journal_send needs its list of field formats ended by a null pointer.
    sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%d", priorityOf(record.level),
                    "SYSLOG_IDENTIFIER=corvane", "CORVANE_SUBSYSTEM=%s", subsystem.c_str(),
                    "CORVANE_CATEGORY=%s", category.c_str(), nullptr);
}

SinkChoice sinkChoiceFrom(std::string_view corvaneLog, std::string_view corvaneLogPrivate) {
    // Only exact matches count: "STDERR" or "true" leaves both switches off.
    return SinkChoice{.toStderr = corvaneLog == "stderr", .showPrivate = corvaneLogPrivate == "1"};
}

std::shared_ptr<Sink> makeSystemSink(bool showPrivate) {
    std::error_code ec;
    // An error while checking for the socket counts as no journal, and standard error is used.
    if (std::filesystem::exists("/run/systemd/journal/socket", ec))
        return std::make_shared<JournalSink>(showPrivate);
    return std::make_shared<StderrSink>(showPrivate);
}

void installSink(const SinkChoice& choice) {
    if (choice.toStderr)
        setSink(std::make_shared<StderrSink>(choice.showPrivate));
    else
        setSink(makeSystemSink(choice.showPrivate));
    // The notice goes through the sink just installed, so it lands where the private lines will.
    if (choice.showPrivate)
        Logger("App").log(
            "Private log arguments are shown in the clear (CORVANE_LOG_PRIVATE=1): paths, share "
            "and user names; unset it to redact them again");
}

} // namespace corvane::log
