// Each input is the preferences file at a launch: the bounds check, libplist's reader, the mending of
// what would not be written back, the settings read from it and the list written back, then a change
// saved. Whatever the file holds, the launch goes on and what it writes, the next launch reads.

#include "FuzzTarget.h"

#include "base/Log.h"
#include "model/SettingsStore.h"
#include "platform/Bundle.h"
#include "platform/linux/PlistFileUserDefaults.h"
#include "platform/sim/SimLoginItems.h"
#include "runtime/ManualScheduler.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace corvane;

class Silent final : public log::Sink {
  public:
    void write(const log::Record&) override {}
};

// A folder of this process's own for the file, removed at exit.
class Folder {
  public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            fuzz::fail("no temporary folder");
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::size_t count() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path_))
            ++n;
        return n;
    }

    void empty() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            std::filesystem::remove_all(entry.path(), ec);
    }

  private:
    std::filesystem::path path_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = (log::setSink(std::make_shared<Silent>()), true);
    static Folder folder;
    (void)silenced;
    const auto file = folder.path() / "com.corvane.Corvane.plist";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            fuzz::fail("cannot write the input file");
    }

    runtime::ManualScheduler scheduler;
    platform::SimLoginItems loginItems;
    const platform::StaticBundle bundle(std::map<std::string, std::string>{{"CFBundleName", "Corvane"}});
    {
        platform::PlistFileUserDefaults defaults(file, scheduler.clock());
        SettingsStore store(defaults, loginItems, bundle);
        store.setHasSeenIntroduction(!store.hasSeenIntroduction());
    }
    // The file is now the app's own, or the input was set aside and the app wrote a new one.
    const std::size_t files = folder.count();
    {
        platform::PlistFileUserDefaults defaults(file, scheduler.clock());
        SettingsStore store(defaults, loginItems, bundle);
    }
    if (folder.count() != files)
        fuzz::fail("the next launch set aside the file the app wrote");
    folder.empty();
    return 0;
}
