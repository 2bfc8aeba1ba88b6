#include "platform/linux/PlistFileUserDefaults.h"

#include "base/Log.h"
#include "base/Utf8.h"
#include "platform/ClassicNumbers.h"
#include "platform/PropertyListBounds.h"
#include "platform/linux/AtomicFile.h"
#include "platform/linux/XdgPaths.h"

#include <plist/plist.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvane::platform {

namespace {

const log::Logger logger{"UserDefaults"};

std::string errnoText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// "20261216T124629Z"
std::string utcStamp(runtime::WallTime time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Renames without ever replacing an existing file; false with `error` set when it cannot.
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to, int& error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    error = errno;
    if (error != EINVAL && error != ENOSYS)
        return false;
    // A file system without the no-replace flag.
    std::error_code ec;
    if (std::filesystem::exists(to, ec) || ec) {
        error = EEXIST;
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    error = errno;
    return false;
}

// Calls `visit(item)` for each item of `array`, in order, until it returns false. By position would
// walk the list from its start for every item of an array read from a binary file.
template <class Visit> void forEachItem(plist_t array, Visit visit) {
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(array, iter, &item);
        if (!item || !visit(item))
            break;
    }
    std::free(iter);
}

std::optional<DefaultsValue> valueOf(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return DefaultsValue(value != 0);
    }
    case PLIST_UINT: {
        // libplist keeps every integer in 64 unsigned bits; negative ones are stored two's complement.
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return DefaultsValue(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return DefaultsValue(value);
    }
    case PLIST_STRING: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return DefaultsValue(std::string(text ? text : "", text ? length : 0));
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
        return DefaultsValue(bytes ? Data(begin, begin + length) : Data());
    }
    case PLIST_ARRAY: {
        StringArray strings;
        bool allStrings = true;
        forEachItem(node, [&](plist_t item) {
            allStrings = plist_get_node_type(item) == PLIST_STRING;
            if (allStrings) {
                std::uint64_t length = 0;
                const char* text = plist_get_string_ptr(item, &length);
                strings.emplace_back(text ? text : "", text ? length : 0);
            }
            return allStrings;
        });
        if (!allStrings)
            return std::nullopt;
        return DefaultsValue(std::move(strings));
    }
    default:
        return std::nullopt;
    }
}

plist_t nodeOf(const DefaultsValue& value) {
    struct Make {
        plist_t operator()(bool b) const { return plist_new_bool(b ? 1 : 0); }
        plist_t operator()(std::int64_t i) const { return plist_new_uint(static_cast<std::uint64_t>(i)); }
        plist_t operator()(double d) const { return plist_new_real(d); }
        plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
        plist_t operator()(const Data& d) const {
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        plist_t operator()(const StringArray& strings) const {
            plist_t array = plist_new_array();
            for (const auto& s : strings)
                plist_array_append_item(array, plist_new_string(s.c_str()));
            return array;
        }
    };
    return std::visit(Make{}, value);
}

// Calls `visit(key, value)` for each entry of `dictionary`, in its order, until it returns false.
template <class Visit> void forEachEntry(plist_t dictionary, Visit visit) {
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dictionary, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, iter, &key, &value);
        if (!key)
            break;
        const bool goOn = visit(std::string_view(key), value);
        std::free(key);
        if (!goOn)
            break;
    }
    std::free(iter);
}

struct Entry {
    std::string key;
    plist_t value;
};

// A dictionary's entries, in its order.
std::vector<Entry> entriesOf(plist_t dictionary) {
    std::vector<Entry> entries;
    forEachEntry(dictionary, [&](std::string_view key, plist_t value) {
        entries.push_back({std::string(key), value});
        return true;
    });
    return entries;
}

// Whether two property-list trees hold the same values (a dictionary's order aside). libplist's own
// comparison does not look into arrays and dictionaries.
bool sameTree(plist_t a, plist_t b) {
    plist_type type = plist_get_node_type(a);
    if (type != plist_get_node_type(b))
        return false;
    switch (type) {
    case PLIST_BOOLEAN: {
        std::uint8_t x = 0, y = 0;
        plist_get_bool_val(a, &x);
        plist_get_bool_val(b, &y);
        return (x != 0) == (y != 0);
    }
    case PLIST_UINT: {
        std::uint64_t x = 0, y = 0;
        plist_get_uint_val(a, &x);
        plist_get_uint_val(b, &y);
        return x == y;
    }
    case PLIST_UID: {
        std::uint64_t x = 0, y = 0;
        plist_get_uid_val(a, &x);
        plist_get_uid_val(b, &y);
        return x == y;
    }
    case PLIST_REAL: {
        // Bit for bit: a NaN equals itself, and -0 is not 0.
        double x = 0, y = 0;
        plist_get_real_val(a, &x);
        plist_get_real_val(b, &y);
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case PLIST_DATE: {
        // The binary form keeps a date as floating-point seconds, which can come back one microsecond off.
        std::int32_t xs = 0, xu = 0, ys = 0, yu = 0;
        plist_get_date_val(a, &xs, &xu);
        plist_get_date_val(b, &ys, &yu);
        std::int64_t difference = (std::int64_t{xs} - ys) * 1'000'000 + (std::int64_t{xu} - yu);
        return difference >= -1 && difference <= 1;
    }
    case PLIST_STRING:
    case PLIST_DATA: {
        std::uint64_t xn = 0, yn = 0;
        const char* x = type == PLIST_STRING ? plist_get_string_ptr(a, &xn) : plist_get_data_ptr(a, &xn);
        const char* y = type == PLIST_STRING ? plist_get_string_ptr(b, &yn) : plist_get_data_ptr(b, &yn);
        return xn == yn && (xn == 0 || std::memcmp(x, y, xn) == 0);
    }
    case PLIST_ARRAY: {
        if (plist_array_get_size(a) != plist_array_get_size(b))
            return false;
        std::vector<plist_t> items;
        forEachItem(b, [&](plist_t item) {
            items.push_back(item);
            return true;
        });
        std::size_t i = 0;
        bool same = true;
        forEachItem(a, [&](plist_t item) {
            same = i < items.size() && sameTree(item, items[i++]);
            return same;
        });
        return same;
    }
    case PLIST_DICT: {
        if (plist_dict_get_size(a) != plist_dict_get_size(b))
            return false;
        // libplist finds a key by walking the whole dictionary when it was read from a binary file: each
        // key is looked up in a sorted copy instead. The first of equal keys is the one a lookup finds.
        auto entries = entriesOf(b);
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& x, const Entry& y) { return x.key < y.key; });
        bool same = true;
        forEachEntry(a, [&](std::string_view key, plist_t value) {
            auto other =
                std::lower_bound(entries.begin(), entries.end(), key,
                                 [](const Entry& entry, std::string_view k) { return entry.key < k; });
            same = other != entries.end() && other->key == key && sameTree(value, other->value);
            return same;
        });
        return same;
    }
    default:
        return true;
    }
}

std::string tooLarge() {
    return "larger than " + std::to_string(PlistFileUserDefaults::kFileSizeLimit) + " bytes";
}

// Why the next launch would not read `bytes` as preferences; none when it would.
std::optional<std::string> unreadableReason(std::string_view bytes) {
    if (bytes.size() > PlistFileUserDefaults::kFileSizeLimit)
        return tooLarge();
    return propertyListHazard(bytes);
}

// `node` in the binary form, when that reads back as the same values.
std::optional<std::string> encodeReadingBack(plist_t node) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    if (!bytes)
        return std::nullopt;
    std::string encoded(bytes, length);
    plist_to_bin_free(bytes);
    plist_t readBack = nullptr;
    plist_from_bin(encoded.data(), length, &readBack);
    const bool same = readBack && sameTree(node, readBack);
    if (readBack)
        plist_free(readBack);
    if (!same)
        return std::nullopt;
    return encoded;
}

// Gives every string in `node` (in its arrays and dictionaries too) that is not UTF-8 its well-formed
// form; whether there was one. The recursion is bounded: the tree came from a file no deeper than
// kPropertyListDepthLimit, or from the app.
bool mendText(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        std::string_view view(text ? text : "", text ? length : 0);
        if (isValidUtf8(view))
            return false;
        plist_set_string_val(node, withReplacementCharacters(view).c_str());
        return true;
    }
    case PLIST_ARRAY: {
        bool mended = false;
        forEachItem(node, [&](plist_t item) {
            mended = mendText(item) || mended;
            return true;
        });
        return mended;
    }
    case PLIST_DICT: {
        bool mended = false;
        forEachEntry(node, [&](std::string_view, plist_t value) {
            mended = mendText(value) || mended;
            return true;
        });
        return mended;
    }
    default:
        return false;
    }
}

// `"a", "b" and 3 more`: enough to find them in the file, and one line however many there are.
std::string keyList(const std::vector<std::string>& keys) {
    constexpr std::size_t kNamed = 5;
    std::string out;
    for (std::size_t i = 0; i < keys.size() && i < kNamed; ++i) {
        if (i > 0)
            out += ", ";
        out += '"' + log::escapedForLine(keys[i]) + '"';
    }
    if (keys.size() > kNamed)
        out += " and " + std::to_string(keys.size() - kNamed) + " more";
    return out;
}

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};

// A copy of `dictionary` made entry by entry, as the app's own changes are: libplist then finds a key
// through a table, where in a dictionary it read from a binary file it walks every entry (each launch's
// few lookups would take time in proportion to the file, and a file of many keys much longer). Of
// equal keys the first is kept, the one a lookup finds.
plist_t withLookupTable(plist_t dictionary) {
    plist_t copy = plist_new_dict();
    forEachEntry(dictionary, [&](std::string_view key, plist_t value) {
        const std::string text(key);
        if (!plist_dict_get_item(copy, text.c_str()))
            plist_dict_set_item(copy, text.c_str(), plist_copy(value));
        return true;
    });
    return copy;
}

} // namespace

struct PlistFileUserDefaults::Dictionary {
    plist_t node = plist_new_dict();
    ~Dictionary() { plist_free(node); }
};

PlistFileUserDefaults::PlistFileUserDefaults(std::filesystem::path path, const runtime::Clock& clock)
    : path_(std::move(path)), root_(std::make_unique<Dictionary>()) {
    load(clock);
}

PlistFileUserDefaults::~PlistFileUserDefaults() = default;

std::filesystem::path PlistFileUserDefaults::standardPath(std::string_view bundleIdentifier) {
    return xdg::configHome() / (std::string(bundleIdentifier) + ".plist");
}

void PlistFileUserDefaults::load(const runtime::Clock& clock) {
    // Writes go to the file a link leads to, and leave their temporary files next to it.
    std::string linkError;
    auto file = followLinks(path_, linkError);
    if (file) {
        if (std::size_t removed = removeStaleTemporaryFiles(*file))
            logger.log("removed %ld temporary files left by interrupted saves of %s",
                       static_cast<long>(removed), file->string());
    }

    std::string problem;
    auto found = readRegularFileBounded(path_, kFileSizeLimit);
    switch (found.status) {
    case BoundedRead::Status::missing:
        return; // no file yet: an empty store
    case BoundedRead::Status::failed:
    case BoundedRead::Status::notRegular:
        // The file is there but could not be read (permissions, an I/O error): it may be perfectly
        // good, so it is neither moved nor written over. Nor is what is no file at all (a pipe, a device
        // a link leads to): it is not the app's to move, and a save would put a file in its place.
        writable_ = false;
        logger.error(
            "preferences file %s cannot be read (%{public}s); starting empty and leaving the file untouched",
            path_.string(),
            found.status == BoundedRead::Status::failed ? errnoText(found.error) : "not a regular file");
        return;
    case BoundedRead::Status::tooLarge:
        problem = tooLarge();
        break;
    case BoundedRead::Status::read:
        if (auto refused = unreadableReason(found.bytes)) {
            problem = *refused;
            break;
        }
        plist_t parsed = nullptr;
        {
            // libplist reads XML numbers in the thread's locale ("30.5" as 30 under a decimal comma).
            ClassicNumbers classicNumbers;
            plist_from_memory(found.bytes.data(), static_cast<std::uint32_t>(found.bytes.size()), &parsed);
        }
        if (parsed && plist_get_node_type(parsed) == PLIST_DICT) {
            plist_free(root_->node);
            root_->node = withLookupTable(parsed);
            plist_free(parsed);
            if (!encodeReadingBack(root_->node))
                mendValuesThatDoNotReadBack();
            return;
        }
        if (parsed)
            plist_free(parsed);
        problem = "not a property-list dictionary";
        break;
    }

    // Keep the user's file for inspection instead of writing an empty store over it. A link stays where
    // it is: the next save writes through it again.
    const std::filesystem::path& bad = file ? *file : path_;
    const std::string base = bad.string() + ".corrupt-" + utcStamp(clock.wallNow());
    std::filesystem::path aside = base;
    int error = 0;
    bool moved = false;
    for (int n = 2; n < 100; ++n) {
        if (renameWithoutReplacing(bad, aside, error)) {
            moved = true;
            break;
        }
        if (error != EEXIST)
            break;
        aside = base + "-" + std::to_string(n);
    }
    if (moved) {
        logger.error("preferences file %s cannot be used (%{public}s); moved aside to %s, starting empty",
                     path_.string(), problem, aside.string());
        return;
    }
    writable_ = false;
    logger.error("preferences file %s cannot be used (%{public}s) nor moved aside (%{public}s); starting "
                 "empty and leaving the file untouched",
                 path_.string(), problem, errnoText(error));
}

std::optional<DefaultsValue> PlistFileUserDefaults::object(const std::string& key) const {
    // libplist takes keys as C strings: such a key would find the one that ends at its NUL.
    if (key.find('\0') != std::string::npos)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    plist_t node = plist_dict_get_item(root_->node, key.c_str());
    if (!node)
        return std::nullopt;
    return valueOf(node);
}

void PlistFileUserDefaults::storeObject(const std::string& key, DefaultsValue value) {
    std::lock_guard lock(mutex_);
    plist_dict_set_item(root_->node, key.c_str(), nodeOf(value));
    save();
}

void PlistFileUserDefaults::removeObject(const std::string& key) {
    if (key.find('\0') != std::string::npos)
        return;
    std::lock_guard lock(mutex_);
    if (!plist_dict_get_item(root_->node, key.c_str()))
        return;
    plist_dict_remove_item(root_->node, key.c_str());
    save();
}

void PlistFileUserDefaults::mendValuesThatDoNotReadBack() {
    struct Kept {
        std::string key;
        plist_t value; // in root_
        bool mended;
    };
    std::vector<Kept> kept;
    std::vector<std::string> dropped;
    for (auto& entry : entriesOf(root_->node)) {
        // Such a key cannot be mended: another key would stand in its place.
        if (!isValidUtf8(entry.key)) {
            dropped.push_back(std::move(entry.key));
            continue;
        }
        const bool mended = mendText(entry.value);
        kept.push_back({std::move(entry.key), entry.value, mended});
    }
    auto dictionaryOf = [](const std::vector<Kept>& entries) {
        plist_t dictionary = plist_new_dict();
        for (const auto& entry : entries)
            plist_dict_set_item(dictionary, entry.key.c_str(), plist_copy(entry.value));
        return dictionary;
    };
    std::unique_ptr<void, PlistFree> mendedRoot(dictionaryOf(kept));
    if (!encodeReadingBack(mendedRoot.get())) {
        // Something else that libplist does not write back: each entry on its own, so that one cannot
        // hide another (a key that libplist writes as a different one).
        std::erase_if(kept, [&](const Kept& entry) {
            std::unique_ptr<void, PlistFree> alone(plist_new_dict());
            plist_dict_set_item(alone.get(), entry.key.c_str(), plist_copy(entry.value));
            if (encodeReadingBack(alone.get()))
                return false;
            dropped.push_back(entry.key);
            return true;
        });
        mendedRoot.reset(dictionaryOf(kept));
    }
    plist_free(root_->node);
    root_->node = mendedRoot.release();

    std::vector<std::string> mended;
    for (const auto& entry : kept)
        if (entry.mended)
            mended.push_back(entry.key);
    if (!mended.empty())
        logger.error("preferences in %s: the text under %{public}s was not UTF-8; each byte of it that was "
                     "not is now U+FFFD, so that it can be written back",
                     path_.string(), keyList(mended));
    if (!dropped.empty())
        logger.error("preferences in %s: dropped %{public}s, which cannot be written back", path_.string(),
                     keyList(dropped));
}

void PlistFileUserDefaults::save() {
    if (!writable_)
        return;
    auto encoded = encodeReadingBack(root_->node);
    if (!encoded) {
        // The file's values were mended when it was read, and the app stores no text that is not UTF-8
        // (UserDefaults::set refuses it): whatever else libplist cannot write back goes, rather than
        // every later save.
        mendValuesThatDoNotReadBack();
        encoded = encodeReadingBack(root_->node);
    }
    if (!encoded) {
        logger.error("preferences not written to %s: the encoded file does not read back the same; the "
                     "file keeps its previous contents",
                     path_.string());
        return;
    }
    // The next launch would move such a file aside, with every preference in it.
    if (auto problem = unreadableReason(*encoded)) {
        logger.error("preferences not written to %s: the next launch could not read the file (%{public}s); "
                     "the file keeps its previous contents",
                     path_.string(), *problem);
        return;
    }
    if (auto failure = writeFileAtomically(path_, *encoded, 0600))
        logger.error("preferences could not be written to %s: %{public}s", path_.string(), *failure);
}

} // namespace corvane::platform
