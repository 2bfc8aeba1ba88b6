#pragma once

// Property lists made byte by byte: shapes that no writer makes but a file can hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test {

// `value` in `size` bytes, most significant first.
inline std::string bigEndianBytes(std::uint64_t value, unsigned size) {
    std::string out(size, '\0');
    for (unsigned i = 0; i < size; ++i)
        out[size - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

// A binary property list of `objects` (each a marker and what follows it, references `refSize` bytes
// long), the first one the root, with an offset table of 4-byte offsets.
inline std::string binaryPropertyList(const std::vector<std::string>& objects, unsigned refSize) {
    std::string out = "bplist00";
    std::string table;
    for (const auto& object : objects) {
        table += bigEndianBytes(out.size(), 4);
        out += object;
    }
    const std::uint64_t tableOffset = out.size();
    out += table;
    out += std::string(6, '\0');
    out += static_cast<char>(4);
    out += static_cast<char>(refSize);
    out += bigEndianBytes(objects.size(), 8);
    out += bigEndianBytes(0, 8);
    out += bigEndianBytes(tableOffset, 8);
    return out;
}

// `levels` arrays, each the only item of the one above; the innermost is empty.
inline std::string nestedBinaryArrays(std::size_t levels) {
    std::vector<std::string> objects;
    for (std::size_t i = 0; i + 1 < levels; ++i)
        objects.push_back("\xA1" + bigEndianBytes(i + 1, 4));
    objects.emplace_back("\xA0");
    return binaryPropertyList(objects, 4);
}

// The same in XML, in a <plist> element.
inline std::string nestedXmlArrays(std::size_t levels) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    out.reserve(out.size() + levels * 15 + 8);
    for (std::size_t i = 0; i < levels; ++i)
        out += "<array>";
    for (std::size_t i = 0; i < levels; ++i)
        out += "</array>";
    return out + "</plist>\n";
}

// `levels` objects, each an array that refers to the next one twice (the last is empty): a few bytes
// for each level, and 2^levels - 1 values once every reference is followed.
inline std::string doublingBinaryArrays(std::size_t levels) {
    std::vector<std::string> objects;
    for (std::size_t i = 0; i + 1 < levels; ++i)
        objects.push_back("\xA2" + bigEndianBytes(i + 1, 4) + bigEndianBytes(i + 1, 4));
    objects.emplace_back("\xA0");
    return binaryPropertyList(objects, 4);
}

} // namespace corvane::test
