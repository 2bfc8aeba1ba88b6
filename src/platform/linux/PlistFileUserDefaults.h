#pragma once

#include "platform/UserDefaults.h"
#include "runtime/Clock.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

namespace corvane::platform {

// The user defaults in a property-list file, as the app's preferences live on a Mac: a dictionary,
// read when the store is made (binary or XML) and written back in binary form, atomically, on every
// change. Values of kinds the port does not know (dates, dictionaries, arrays that are not all strings)
// read as absent but stay in the file. A file that is a symbolic link is written through (the file it
// leads to is replaced, the link stays); temporary files that interrupted saves left next to it are
// removed when the store is made.
//
// A save replaces the file only with one that reads back as the same preferences and that the next
// launch would read; otherwise the file keeps its previous contents and the failure is logged at error
// level. Text in a file that was read which libplist would not write back as it is (text that is not
// UTF-8) is mended when the file is read: each byte of it that is not UTF-8 becomes U+FFFD. An entry
// that still would not read back (its key is not UTF-8) is dropped. Both are logged at error level, and
// every other value is kept.
//
// A file that cannot be parsed, or that the parser cannot be given safely (larger than kFileSizeLimit,
// nested too deeply, holding too many values or text with a NUL character: see PropertyListBounds.h),
// is moved aside as
// "<name>.corrupt-<UTC time stamp>" and logged at error level, and the store starts empty; nothing is
// overwritten. If it cannot even be moved aside, or cannot be read at all (permissions, an I/O error),
// or is no regular file (a folder, a pipe, a link to a device), it is left untouched: the store keeps
// its changes in memory and never replaces it. Opening the path never waits on what is there.
class PlistFileUserDefaults final : public UserDefaults {
  public:
    // The app writes a few kilobytes for every hundred shares it keeps. A file a thousand times that size
    // was not written by the app, and reading it at every launch (writing it back at every change) would
    // take seconds and hundreds of megabytes.
    static constexpr std::size_t kFileSizeLimit = 4 * 1024 * 1024;

    // `clock` gives the wall time for the time stamp of a file moved aside.
    PlistFileUserDefaults(std::filesystem::path path, const runtime::Clock& clock);
    ~PlistFileUserDefaults() override;
    PlistFileUserDefaults(const PlistFileUserDefaults&) = delete;
    PlistFileUserDefaults& operator=(const PlistFileUserDefaults&) = delete;

    // "<bundle identifier>.plist" in the user's configuration folder.
    static std::filesystem::path standardPath(std::string_view bundleIdentifier);

    std::optional<DefaultsValue> object(const std::string& key) const override;
    void removeObject(const std::string& key) override;

    const std::filesystem::path& path() const { return path_; }

  protected:
    void storeObject(const std::string& key, DefaultsValue value) override;

  private:
    struct Dictionary;
    void load(const runtime::Clock& clock);
    // Mends or drops, and logs, the entries that would not read back as they are.
    void mendValuesThatDoNotReadBack();
    void save();

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::unique_ptr<Dictionary> root_;
    bool writable_ = true;
};

} // namespace corvane::platform
