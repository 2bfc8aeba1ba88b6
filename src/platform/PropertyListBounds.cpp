#include "platform/PropertyListBounds.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace corvane::platform {

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
// Six unused bytes, the sizes of an offset and of a reference, then three 64-bit numbers: how many
// objects, which one is the root, where the offset table starts.
constexpr std::size_t kTrailerSize = 32;

std::string tooDeep() {
    return "nested more than " + std::to_string(kPropertyListDepthLimit) + " levels deep";
}

std::string tooMany() {
    return "more than " + std::to_string(kPropertyListValueLimit) + " values";
}

const char* const kUnfollowable = "a binary object table that cannot be followed";
const char* const kNulInText = "text with a NUL character in it";

// The sizes of numbers in the table that are read. No writer makes others, and libplist's versions read
// them differently.
bool readableSize(unsigned size) {
    return (size >= 1 && size <= 4) || size == 8;
}

// The big-endian number of `size` bytes at `at`.
std::optional<std::uint64_t> bigEndian(std::string_view bytes, std::uint64_t at, unsigned size) {
    if (!readableSize(size))
        return std::nullopt;
    if (at > bytes.size() || size > bytes.size() - at)
        return std::nullopt;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The count after an object's marker: the low four bits, or when they are all set an integer object
// of 1, 2, 4 or 8 bytes that follows. Sets `at` past it. None when it cannot be read before `end`.
std::optional<std::uint64_t> countAfterMarker(std::string_view bytes, std::uint64_t& at, std::uint64_t end) {
    const auto marker = static_cast<unsigned char>(bytes[at]);
    ++at;
    if ((marker & 0x0f) != 0x0f)
        return marker & 0x0f;
    if (at >= end)
        return std::nullopt;
    const auto countMarker = static_cast<unsigned char>(bytes[at]);
    if ((countMarker & 0xf0) != 0x10 || (countMarker & 0x0f) > 3)
        return std::nullopt;
    const unsigned size = 1u << (countMarker & 0x0f);
    auto count = bigEndian(bytes, at + 1, size);
    if (count)
        at += 1 + size;
    return count;
}

struct BinaryLayout {
    std::string_view bytes;
    unsigned offsetSize = 0;
    unsigned refSize = 0;
    std::uint64_t objects = 0;
    std::uint64_t tableOffset = 0;
};

// Where an object's references are and how many: a dictionary's keys, then its values; none for a
// value that holds no other.
struct References {
    std::uint64_t at = 0;
    std::uint64_t count = 0;
};

// Where object `index` starts, when that is among the objects.
std::optional<std::uint64_t> offsetOf(const BinaryLayout& layout, std::uint64_t index) {
    auto offset = bigEndian(layout.bytes, layout.tableOffset + index * layout.offsetSize, layout.offsetSize);
    if (!offset || *offset < kBinaryMagic.size() || *offset >= layout.tableOffset)
        return std::nullopt;
    return offset;
}

std::optional<References> referencesOf(const BinaryLayout& layout, std::uint64_t index) {
    auto offset = offsetOf(layout, index);
    if (!offset)
        return std::nullopt;
    const auto marker = static_cast<unsigned char>(layout.bytes[*offset]);
    const unsigned type = marker >> 4;
    const bool dictionary = type == 0xd;
    // Arrays, ordered sets and sets hold a list of references; everything else holds none.
    if (!dictionary && type != 0xa && type != 0xb && type != 0xc)
        return References{};
    std::uint64_t at = *offset;
    auto found = countAfterMarker(layout.bytes, at, layout.tableOffset);
    if (!found)
        return std::nullopt;
    std::uint64_t count = *found;
    if (dictionary) {
        if (count > UINT64_MAX / 2)
            return std::nullopt;
        count *= 2;
    }
    if (at > layout.tableOffset || count > (layout.tableOffset - at) / layout.refSize)
        return std::nullopt;
    return References{at, count};
}

// Whether the object at `offset` is a key or string with a NUL character in it. libplist keeps such
// text as a C string with the length it was given: it asserts on the key (aborting the process where
// assertions are on) and reads past the end of the shortened copy.
bool textHoldsNul(const BinaryLayout& layout, std::uint64_t offset) {
    const unsigned type = static_cast<unsigned char>(layout.bytes[offset]) >> 4;
    // ASCII, UTF-16 (a count of 16-bit units) and UTF-8.
    if (type != 0x5 && type != 0x6 && type != 0x7)
        return false;
    std::uint64_t at = offset;
    auto count = countAfterMarker(layout.bytes, at, layout.tableOffset);
    if (!count)
        return false; // libplist refuses it
    const std::uint64_t unit = type == 0x6 ? 2 : 1;
    // Text that runs past the objects is refused by libplist; what lies before their end is looked at.
    const std::uint64_t start = std::min(at, layout.tableOffset);
    const std::uint64_t available = (layout.tableOffset - start) / unit;
    const std::string_view text = layout.bytes.substr(start, std::min(*count, available) * unit);
    if (unit == 1)
        return text.find('\0') != std::string_view::npos;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        if (text[i] == '\0' && text[i + 1] == '\0')
            return true;
    return false;
}

std::optional<std::string> binaryHazard(std::string_view bytes) {
    if (bytes.size() < kBinaryMagic.size() + kTrailerSize)
        return kUnfollowable;
    const std::string_view trailer = bytes.substr(bytes.size() - kTrailerSize);
    BinaryLayout layout;
    layout.bytes = bytes;
    layout.offsetSize = static_cast<unsigned char>(trailer[6]);
    layout.refSize = static_cast<unsigned char>(trailer[7]);
    layout.objects = *bigEndian(trailer, 8, 8);
    const std::uint64_t root = *bigEndian(trailer, 16, 8);
    layout.tableOffset = *bigEndian(trailer, 24, 8);
    if (!readableSize(layout.offsetSize) || !readableSize(layout.refSize) || layout.objects == 0 ||
        root >= layout.objects)
        return kUnfollowable;
    // Every object in the table is at least one value.
    if (layout.objects > kPropertyListValueLimit)
        return tooMany();
    const std::uint64_t tableEnd = bytes.size() - kTrailerSize;
    if (layout.tableOffset < kBinaryMagic.size() || layout.tableOffset > tableEnd ||
        layout.objects * layout.offsetSize > tableEnd - layout.tableOffset)
        return kUnfollowable;

    // Depth first, without recursion, each object walked once: objects that several others refer to
    // keep how deep they reach and how many values they stand for.
    enum : std::uint8_t { unseen, open, walked };
    std::vector<std::uint8_t> state(layout.objects, unseen);
    std::vector<std::uint8_t> height(layout.objects, 0);  // levels from the object down, itself included
    std::vector<std::uint32_t> values(layout.objects, 0); // values once every reference is followed
    struct Frame {
        std::uint64_t index;
        References references;
        std::uint64_t next = 0;
        std::size_t height = 1;
        std::uint64_t values = 1;
    };
    std::vector<Frame> path;
    auto enter = [&](std::uint64_t index) -> std::optional<std::string> {
        if (path.size() >= kPropertyListDepthLimit)
            return tooDeep();
        auto references = referencesOf(layout, index);
        if (!references)
            return kUnfollowable;
        if (textHoldsNul(layout, *offsetOf(layout, index)))
            return kNulInText;
        state[index] = open;
        path.push_back({index, *references});
        return std::nullopt;
    };
    // A walked object below the top of the path: whether it keeps within the bounds.
    auto addBelow = [&](std::size_t childHeight, std::uint64_t childValues) -> std::optional<std::string> {
        Frame& parent = path.back();
        if (path.size() + childHeight > kPropertyListDepthLimit)
            return tooDeep();
        parent.height = std::max(parent.height, childHeight + 1);
        parent.values += childValues;
        if (parent.values > kPropertyListValueLimit)
            return tooMany();
        return std::nullopt;
    };

    if (auto problem = enter(root))
        return problem;
    while (!path.empty()) {
        Frame& top = path.back();
        if (top.next == top.references.count) {
            const Frame done = top;
            path.pop_back();
            state[done.index] = walked;
            height[done.index] = static_cast<std::uint8_t>(done.height);
            values[done.index] = static_cast<std::uint32_t>(done.values);
            if (!path.empty())
                if (auto problem = addBelow(done.height, done.values))
                    return problem;
            continue;
        }
        auto child = bigEndian(bytes, top.references.at + top.next * layout.refSize, layout.refSize);
        ++top.next;
        if (!child || *child >= layout.objects)
            return kUnfollowable;
        std::optional<std::string> problem;
        switch (state[*child]) {
        case open:
            return "a binary object that holds itself";
        case walked:
            problem = addBelow(height[*child], values[*child]);
            break;
        default:
            problem = enter(*child);
            break;
        }
        if (problem)
            return problem;
    }
    return std::nullopt;
}

// Where `pattern` first starts at or after `from`, text in double quotes skipped.
std::size_t findOutsideQuotes(std::string_view text, std::string_view pattern, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text.substr(i).starts_with(pattern))
            return i;
        if (text[i] == '"') {
            i = text.find('"', i + 1);
            if (i == std::string_view::npos)
                return i;
        }
    }
    return std::string_view::npos;
}

// Where one of `characters` first is at or after `from`, text in double quotes skipped.
std::size_t findAnyOutsideQuotes(std::string_view text, std::string_view characters, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '"') {
            i = text.find('"', i + 1);
            if (i == std::string_view::npos)
                return i;
        } else if (characters.find(text[i]) != std::string_view::npos) {
            return i;
        }
    }
    return std::string_view::npos;
}

// libplist's XML reader builds its tree without recursion, so only the tree is bounded here. Where the
// reader gives up (an unfinished tag or comment, a stray "<!"), the walk stops too: nothing after it is
// read.
std::optional<std::string> xmlHazard(std::string_view text) {
    constexpr auto npos = std::string_view::npos;
    // XML cannot hold the character anywhere, and libplist would keep it inside a key or string (see
    // textHoldsNul).
    if (text.find('\0') != npos)
        return kNulInText;
    std::size_t depth = 0;  // elements open
    bool wrapped = false;   // the outermost open element is <plist>, which is no value
    std::size_t values = 0; // elements, keys included, as in the binary form
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = text.find('<', at);
        if (open == npos || open + 1 >= text.size())
            return std::nullopt;
        const std::string_view rest = text.substr(open + 1);
        // What is skipped whole: where its closing marker starts, and how long that marker is.
        std::size_t end = npos;
        std::size_t closing = 0;
        if (rest.starts_with('?')) {
            end = findOutsideQuotes(text, "?>", open + 1);
            closing = 2;
        } else if (rest.starts_with("!--")) {
            end = text.find("-->", open + 4);
            closing = 3;
        } else if (rest.starts_with("![CDATA[")) {
            end = text.find("]]>", open + 9);
            closing = 3;
        } else if (rest.starts_with("!DOCTYPE")) {
            end = findAnyOutsideQuotes(text, "[>", open + 9);
            closing = 1;
            if (end != npos && text[end] == '[') {
                end = findOutsideQuotes(text, "]>", end);
                closing = 2;
            }
        } else if (rest.starts_with('!')) {
            return std::nullopt;
        }
        if (closing > 0) {
            if (end == npos)
                return std::nullopt;
            at = end + closing;
            continue;
        }

        // A tag: its name runs to white space or a bracket, the rest (quoted text skipped) to '>'.
        const std::size_t nameEnd = text.find_first_of(" \r\n\t<>", open + 1);
        end = nameEnd == npos || text[nameEnd] == '>' ? nameEnd : findAnyOutsideQuotes(text, "<>", nameEnd);
        if (end == npos || text[end] != '>')
            return std::nullopt;
        at = end + 1;
        std::string_view name = text.substr(open + 1, nameEnd - open - 1);
        const bool empty = text[end - 1] == '/';
        if (name.starts_with('/')) {
            if (depth > 0 && --depth == 0)
                wrapped = false;
            continue;
        }
        if (empty && name.ends_with('/'))
            name.remove_suffix(1);
        if (depth == 0 && name == "plist" && !empty) {
            wrapped = true;
            depth = 1;
            continue;
        }
        if (depth + 1 - (wrapped ? 1 : 0) > kPropertyListDepthLimit)
            return tooDeep();
        if (++values > kPropertyListValueLimit)
            return tooMany();
        if (!empty)
            ++depth;
    }
}

} // namespace

std::optional<std::string> propertyListHazard(std::string_view bytes) {
    // The test libplist makes: anything else goes to its XML reader.
    if (bytes.starts_with(kBinaryMagic))
        return binaryHazard(bytes);
    return xmlHazard(bytes);
}

} // namespace corvane::platform
