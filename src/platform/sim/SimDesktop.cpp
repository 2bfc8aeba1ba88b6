/*
 * Implements the simulated desktop: execute sorts each script into read, write or rejected, by
 * exact text or by parseWriteScript's grammar, records it in executions_, and answers from items_
 * and window_ or applies a write to items_ at once or after a delay. Mount notifications from
 * SimMachine add volume icons after volumeIconDelay, touchFile batches file changes per stream,
 * and drag and mouseUp call the registered mouse monitors. Every delayed job holds a weak copy of
 * self_, so a job that fires after the desktop is destroyed does nothing.
 */
#include "platform/sim/SimDesktop.h"

#include "runtime/TaskContext.h"

#include <plist/plist.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvane::sim {

namespace {

// The one read script Finder is sent, line by line as it must arrive.
const std::string kReadScript = "tell application \"Finder\"\n"
                                "    set iconNames to name of items of desktop\n"
                                "    set iconPositions to desktop position of items of desktop\n"
                                "    copy the bounds of the desktop's window to screenBounds\n"
                                "    return {iconNames, iconPositions, screenBounds}\n"
                                "end tell";

// The error texts execute returns when automation is refused and when a read hangs.
const char* const kNotAuthorized = "Not authorized to send Apple events to Finder. (-1743)";
const char* const kTimedOut = "AppleEvent timed out. (-1712)";

// A reader of the write script's grammar over the whole source.
class Reader {
  public:
    // Reader keeps a position in text_; each method consumes what it matched or reports failure,
    // and after a failure the position may have moved, so parseWriteScript gives up on the whole
    // source at the first one.
    explicit Reader(std::string_view text) : text_(text) {}

    bool literal(std::string_view expected) {
        if (text_.substr(at_, expected.size()) != expected)
            return false;
        at_ += expected.size();
        return true;
    }

    // The body of a string literal up to its closing quote, which is consumed.
    std::optional<std::string> stringBody() {
        std::string out;
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '"')
                return out;
            if (c == '\\') {
                if (at_ >= text_.size() || (text_[at_] != '\\' && text_[at_] != '"'))
                    return std::nullopt;
                c = text_[at_++];
            }
            out += c;
        }
        return std::nullopt;
    }

    // "-"? digits in plain decimal: no plus sign, no leading zero, no "-0", within 32 bits.
    std::optional<std::int32_t> integer() {
        std::size_t begin = at_;
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        std::size_t digits = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
            ++at_;
        std::size_t count = at_ - digits;
        // Example: "-12" gives -12 and "0" is accepted; "-0" fails because the zero follows a
        // sign, "007" because of its leading zero, and "+5" because the plus is not a digit, so no
        // digits are counted.
        if (count == 0 || (text_[digits] == '0' && (count > 1 || digits != begin)))
            return std::nullopt;
        std::int32_t value = 0;
        // Parses from begin so the minus sign is part of the value; "2147483648" fails here as out
        // of range, and anything from_chars does not take in full is rejected.
        auto [end, error] = std::from_chars(text_.data() + begin, text_.data() + at_, value);
        if (error != std::errc() || end != text_.data() + at_)
            return std::nullopt;
        return value;
    }

    bool atEnd() const { return at_ == text_.size(); }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The folder itself does not count, only paths below it: neither "/a/b" nor "/a/bc" is within
// "/a/b", while "/a/b/c" is.
bool isWithin(const std::string& path, const std::string& folder) {
    std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    return path.starts_with(prefix);
}

std::int32_t snap(std::int32_t value, std::int32_t grid) {
    if (grid <= 0)
        return value;
    // Rounds to the nearest multiple, halves away from zero: with grid 54, 130 gives 2.41 and so
    // 108, and -27 gives -0.5 and so -54. The clamp keeps a result that rounds past the 32-bit
    // range from overflowing the cast.
    double snapped = std::round(static_cast<double>(value) / grid) * grid;
    return static_cast<std::int32_t>(std::clamp<double>(snapped, std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max()));
}

} // namespace

// Matches the write script literally, including its newlines and indentation; only the name and
// the two integers vary, and any text after "end ignoring" fails atEnd. Example: set desktop
// position of item "Doc" of desktop to {120, -40} gives {"Doc", 120, -40}.
std::optional<WriteScriptRequest> parseWriteScript(std::string_view source) {
    Reader reader(source);
    WriteScriptRequest request;
    if (!reader.literal("ignoring application responses\n"
                        "    tell application \"Finder\"\n"
                        "        set desktop position of item \""))
        return std::nullopt;
    auto name = reader.stringBody();
    if (!name || !reader.literal(" of desktop to {"))
        return std::nullopt;
    auto x = reader.integer();
    if (!x || !reader.literal(", "))
        return std::nullopt;
    auto y = reader.integer();
    if (!y ||
        !reader.literal("}\n"
                        "    end tell\n"
                        "end ignoring") ||
        !reader.atEnd())
        return std::nullopt;
    return WriteScriptRequest{std::move(*name), *x, *y};
}

// A live file event stream; the desktop holds it only weakly in streams_, so it lasts only as long
// as the caller keeps the pointer startStream returned.
class SimDesktop::Stream final : public platform::FileEventStream {
  public:
    Stream(std::vector<std::string> folders, runtime::Duration latency, FileEvents::Handler handler)
        : folders(std::move(folders)), latency(latency), handler(std::move(handler)) {}
    std::vector<std::string> folders;
    runtime::Duration latency;
    FileEvents::Handler handler;
    // Paths changed since this batch's delivery job was scheduled, in order and with repeats kept;
    // empty means no job is pending.
    std::vector<std::string> pending;
};

SimDesktop::SimDesktop(runtime::Scheduler& scheduler, SimMachine& machine)
    : scheduler_(scheduler), machine_(machine) {
    // self_ owns a pointer to this and dies with the desktop; the observers keep only a weak copy,
    // so a notification delivered after destruction finds nothing to lock and is dropped.
    // Notifications without a volume URL are ignored.
    std::weak_ptr<SimDesktop*> weak = self_;
    machine_.addObserver(platform::Workspace::NotificationName::didMount, [weak](const auto& notification) {
        if (auto self = weak.lock(); self && notification.volumeURL)
            (*self)->volumeMounted(notification.volumeURL->path());
    });
    machine_.addObserver(platform::Workspace::NotificationName::didUnmount, [weak](const auto& notification) {
        if (auto self = weak.lock(); self && notification.volumeURL)
            (*self)->volumeUnmounted(notification.volumeURL->path());
    });
}

// ---- scripting

void SimDesktop::addItem(std::string name, std::int32_t x, std::int32_t y) {
    // The item has no volume path, so volumeUnmounted never removes it.
    items_.push_back({std::move(name), x, y, std::nullopt});
}

void SimDesktop::removeItems(const std::string& name) {
    // Volume icons with that name are removed too.
    std::erase_if(items_, [&](const Item& item) { return item.name == name; });
}

void SimDesktop::moveItem(const std::string& name, std::int32_t x, std::int32_t y) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.name == name; });
    if (it == items_.end())
        throw std::invalid_argument("no desktop item named " + name);
    it->x = x;
    it->y = y;
}

void SimDesktop::driftAt(runtime::Instant when, std::string name, std::int32_t x, std::int32_t y) {
    std::weak_ptr<SimDesktop*> weak = self_;
    // The name and target are copied into the job, which moves the item only if one of that name
    // still exists when it fires, since moveItem would throw otherwise.
    scheduler_.clock().scheduleAt(when, scheduler_.mainExecutor(), [weak, name, x, y] {
        if (auto self = weak.lock())
            if ((*self)->position(name))
                (*self)->moveItem(name, x, y);
    });
}

std::string SimDesktop::preferencesPath() {
    return std::string(SimMachine::kHome) + "/Library/Preferences/com.apple.finder.plist";
}

// Builds DesktopViewSettings, then IconViewSettings inside it, holding arrangeBy (only when given)
// and gridSpacing; plist_dict_set_item hands each child to its parent, so freeing root frees the
// whole tree.
void SimDesktop::setArrangeBy(std::optional<std::string> arrangeBy, PlistFormat format) {
    plist_t root = plist_new_dict();
    plist_t desktop = plist_new_dict();
    plist_t iconView = plist_new_dict();
    if (arrangeBy)
        plist_dict_set_item(iconView, "arrangeBy", plist_new_string(arrangeBy->c_str()));
    plist_dict_set_item(iconView, "gridSpacing", plist_new_real(54));
    plist_dict_set_item(desktop, "IconViewSettings", iconView);
    plist_dict_set_item(root, "DesktopViewSettings", desktop);
    // The serialized buffer belongs to libplist, so it is copied into bytes and released with the
    // matching free call before the file is written.
    char* data = nullptr;
    std::uint32_t length = 0;
    std::string bytes;
    if (format == PlistFormat::xml) {
        plist_to_xml(root, &data, &length);
        bytes.assign(data, length);
        plist_to_xml_free(data);
    } else {
        plist_to_bin(root, &data, &length);
        bytes.assign(data, length);
        plist_to_bin_free(data);
    }
    plist_free(root);
    machine_.writeFile(preferencesPath(), std::move(bytes));
    // arranging() reads this value, not the preferences file.
    arrangeBy_ = std::move(arrangeBy);
}

void SimDesktop::relaunchFinder() {
    machine_.launchApplication(kFinderBundleIdentifier);
}

void SimDesktop::touchFile(const std::string& path) {
    // Streams whose owners dropped them are pruned first, so every entry left can be locked in the
    // loop below.
    std::erase_if(streams_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : streams_) {
        auto stream = weak.lock();
        if (!std::any_of(stream->folders.begin(), stream->folders.end(),
                         [&](const std::string& folder) { return isWithin(path, folder); }))
            continue;
        stream->pending.push_back(path);
        // Example: with a latency of 1 s, touches at 0 s, 0.3 s and 0.9 s reach the handler
        // together at 1 s as one batch of three paths; a touch at 1.2 s starts a new batch.
        if (stream->pending.size() > 1)
            continue;
        // The first change of a batch starts the latency; later ones join it.
        std::weak_ptr<Stream> target = stream;
        scheduler_.clock().scheduleAt(scheduler_.clock().now() + stream->latency, scheduler_.mainExecutor(),
                                      [target] {
                                          auto live = target.lock();
                                          if (!live)
                                              return;
                                          // The moved-from vector is cleared so that pending is
                                          // surely empty and the next touch schedules a new job; a
                                          // stream dropped before delivery loses its batch.
                                          std::vector<std::string> batch = std::move(live->pending);
                                          live->pending.clear();
                                          live->handler(batch);
                                      });
    }
}

void SimDesktop::drag() {
    // Every monitor registered for this event runs, in registration order; monitors for other
    // events are skipped.
    for (const auto& [event, handler] : mouseMonitors_)
        if (event == Event::leftMouseDragged)
            handler();
}

void SimDesktop::mouseUp() {
    for (const auto& [event, handler] : mouseMonitors_)
        if (event == Event::leftMouseUp)
            handler();
}

// ---- observations

std::optional<std::pair<std::int32_t, std::int32_t>> SimDesktop::position(const std::string& name) const {
    // The first match in items_ order, the same item that applyWrite and moveItem pick by name.
    for (const auto& item : items_)
        if (item.name == name)
            return std::pair{item.x, item.y};
    return std::nullopt;
}

// Counts every read attempt, including ones that failed for lack of permission or by hanging.
std::size_t SimDesktop::readCount() const {
    return static_cast<std::size_t>(
        std::count_if(executions_.begin(), executions_.end(),
                      [](const Execution& e) { return e.kind == Execution::Kind::read; }));
}

std::vector<SimDesktop::Execution> SimDesktop::writes() const {
    std::vector<Execution> out;
    std::copy_if(executions_.begin(), executions_.end(), std::back_inserter(out),
                 [](const Execution& e) { return e.kind == Execution::Kind::write; });
    return out;
}

std::vector<std::string> SimDesktop::rejectedScripts() const {
    std::vector<std::string> out;
    for (const auto& e : executions_)
        if (e.kind == Execution::Kind::rejected)
            out.push_back(e.source);
    return out;
}

// Only streams whose owners still hold them are counted.
std::size_t SimDesktop::fileEventStreams() const {
    return static_cast<std::size_t>(
        std::count_if(streams_.begin(), streams_.end(), [](const auto& weak) { return !weak.expired(); }));
}

// ---- ScriptRunner

platform::ScriptOutcome SimDesktop::execute(const std::string& source, runtime::Duration bound) {
    // Checked before anything else, so such runs are only counted and leave no Execution.
    if (scriptsCannotBeBuilt) {
        ++unbuiltRuns_;
        return platform::ScriptNotBuilt{};
    }
    auto* context = runtime::detail::currentContext();
    // Starts as rejected and becomes read or write once the source is recognised; the executor
    // name is empty when no task context is current.
    Execution execution{Execution::Kind::rejected,
                        scheduler_.clock().now(),
                        bound,
                        context ? context->executor().name() : std::string(),
                        source,
                        {},
                        0,
                        0};
    // Only the exact text of kReadScript is a read; it is recorded before the permission and hang
    // checks, so failed reads are recorded too.
    if (source == kReadScript) {
        execution.kind = Execution::Kind::read;
        executions_.push_back(execution);
        if (!automationAllowed)
            return platform::ScriptError{kNotAuthorized};
        if (readsHang)
            return platform::ScriptError{kTimedOut};
        // A readReply that is set wins over the desktop's state.
        return readReply ? *readReply : reply();
    }
    auto request = parseWriteScript(source);
    if (!request) {
        executions_.push_back(execution);
        return platform::ScriptError{"Syntax error: the script is not one Finder is sent. (-2740)"};
    }
    // A parsed write is recorded with its decoded name and target even when permission is refused
    // just after.
    execution.kind = Execution::Kind::write;
    execution.name = request->name;
    execution.x = request->x;
    execution.y = request->y;
    executions_.push_back(execution);
    if (!automationAllowed)
        return platform::ScriptError{kNotAuthorized};
    // "ignoring application responses": the run ends before Finder acts.
    if (writeBehaviour.applyDelay <= runtime::Duration::zero()) {
        applyWrite(request->name, request->x, request->y);
    } else {
        std::weak_ptr<SimDesktop*> weak = self_;
        // The request is copied into the job, and the weak self makes the job do nothing once the
        // desktop is gone.
        scheduler_.clock().scheduleAt(scheduler_.clock().now() + writeBehaviour.applyDelay,
                                      scheduler_.mainExecutor(), [weak, request = *request] {
                                          if (auto self = weak.lock())
                                              (*self)->applyWrite(request.name, request.x, request.y);
                                      });
    }
    // Every accepted write answers an empty list at once, whether or not the icon has moved yet.
    return platform::ScriptDescriptor::list({});
}

void SimDesktop::applyWrite(const std::string& name, std::int32_t x, std::int32_t y) {
    // Checked when the write lands, not when the script ran, so a Sort By setting made during
    // applyDelay still blocks it; an unknown name changes nothing.
    if (writeBehaviour.ignored || arranging())
        return;
    // Finder resolves an item reference by name to the first item of that name.
    for (auto& item : items_) {
        if (item.name == name) {
            // Example: with grid 54, offsetX 2 and offsetY 0, a write to {130, 80} lands at {110,
            // 54}.
            item.x = snap(x, writeBehaviour.grid) + writeBehaviour.offsetX;
            item.y = snap(y, writeBehaviour.grid) + writeBehaviour.offsetY;
            return;
        }
    }
}

// The same shape as the read script's result: the item names, their {x, y} positions in the same
// order, and the window bounds as {left, top, right, bottom}.
platform::ScriptDescriptor SimDesktop::reply() const {
    using D = platform::ScriptDescriptor;
    D::List names;
    D::List positions;
    for (const auto& item : items_) {
        names.push_back(D::text(item.name));
        positions.push_back(D::list({D::integer(item.x), D::integer(item.y)}));
    }
    D bounds = D::list({D::integer(window_.left), D::integer(window_.top), D::integer(window_.right),
                        D::integer(window_.bottom)});
    return D::list({D::list(std::move(names)), D::list(std::move(positions)), std::move(bounds)});
}

bool SimDesktop::arranging() const {
    // No setting, or "none", leaves icons free to move; any other value, even an unknown one,
    // counts as sorting.
    return arrangeBy_ && *arrangeBy_ != "none";
}

// ---- volume icons

void SimDesktop::volumeMounted(const std::string& path) {
    // The name is read at mount time, so a volume whose name cannot be read never gets an icon.
    if (!showsVolumeIcons)
        return;
    auto name = machine_.volumeName(Url::fileURL(path, true));
    if (!name)
        return;
    std::weak_ptr<SimDesktop*> weak = self_;
    scheduler_.clock().scheduleAt(
        scheduler_.clock().now() + volumeIconDelay, scheduler_.mainExecutor(), [weak, path, name = *name] {
            auto self = weak.lock();
            if (!self)
                return;
            SimDesktop& desktop = **self;
            bool shown = std::any_of(desktop.items_.begin(), desktop.items_.end(),
                                     [&](const Item& item) { return item.volumePath == path; });
            // Checked when the job fires: a volume unmounted during the delay gets no icon, and a
            // second mount notification for the same path does not add a second one.
            if (!desktop.machine_.isMounted(path) || shown)
                return;
            // The icon is appended, so it comes last in the item order and in the read reply.
            auto [x, y] = desktop.freeSlot();
            desktop.items_.push_back({name, x, y, path});
        });
}

void SimDesktop::volumeUnmounted(const std::string& path) {
    // Only volume icons match; items added by addItem have no volume path.
    std::erase_if(items_, [&](const Item& item) { return item.volumePath == path; });
}

std::pair<std::int32_t, std::int32_t> SimDesktop::freeSlot() const {
    // Finder puts a new volume's icon in the first free place of the column at the right edge.
    std::int32_t x = window_.right - 100;
    // With the default bounds the column is at x 1340 and slots are tried at y 80, 190, 300 and so
    // on; a slot counts as taken only when an item sits at exactly that point.
    for (std::int32_t y = window_.top + 80;; y += 110) {
        bool taken = std::any_of(items_.begin(), items_.end(),
                                 [&](const Item& item) { return item.x == x && item.y == y; });
        if (!taken)
            return {x, y};
    }
}

// ---- FileEvents

std::shared_ptr<platform::FileEventStream> SimDesktop::startStream(std::vector<std::string> folders,
                                                                   runtime::Duration latency,
                                                                   FileEvents::Handler handler) {
    // No stream when file events are switched off, and nothing is recorded.
    if (!fileEventsAvailable)
        return nullptr;
    auto stream = std::make_shared<Stream>(std::move(folders), latency, std::move(handler));
    streams_.push_back(stream);
    return stream;
}

// ---- MouseMonitors

bool SimDesktop::addGlobalMonitor(Event event, MouseMonitors::Handler handler) {
    // Refused monitors are not recorded, so mouseMonitorCount counts only accepted ones.
    if (!mouseMonitorsAvailable)
        return false;
    mouseMonitors_.emplace_back(event, std::move(handler));
    return true;
}

} // namespace corvane::sim
