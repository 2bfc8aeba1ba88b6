#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A URL as the system passes it around: an absolute string that the URL parser accepted. Two URLs are
// equal when their absolute strings are.
class Url {
  public:
    // None when the parser rejects the text (an empty string, white space, a malformed authority, ...)
    // or the text is not UTF-8 ("%E9" is a byte that is not, written as UTF-8 text).
    static std::optional<Url> parse(std::string_view text);

    const std::string& absoluteString() const noexcept { return text_; }
    std::string scheme() const;
    // The host of the authority ("//user@host:port" after the scheme) as written (percent-escapes and
    // letter case kept); "" when the URL has no authority.
    std::string host() const;
    // The port written after the host; none when the URL names none.
    std::optional<int> port() const;
    // The user name of the authority as written (percent-escapes kept); none when the URL has none.
    std::optional<std::string> user() const;
    // The account name the user part stands for: percent-decoded, or as written when it does not decode.
    std::optional<std::string> account() const;
    // Percent-escapes decoded; none when an escape is malformed or the result is not UTF-8.
    static std::optional<std::string> percentDecoded(std::string_view text);
    // The path, percent-decoded, without a trailing slash (except for the root itself).
    std::string path() const;
    // The last component of the path ("" for the root or an empty path).
    std::string lastPathComponent() const;

    // The file URL of an absolute local path ("file://" and the percent-encoded path, so "//x/y" stays a
    // path); a directory's ends in a slash.
    static Url fileURL(std::string_view path, bool isDirectory);

    friend bool operator==(const Url& a, const Url& b) noexcept { return a.text_ == b.text_; }

  private:
    explicit Url(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// Whether a share URL connects as the guest: it names no user, or the account "guest" (in any case),
// alone or after a domain ("WORKGROUP;guest"). Such a share has no password to save or ask for.
bool mountsAsGuest(const Url& url);

} // namespace corvane

template <> struct std::hash<corvane::Url> {
    std::size_t operator()(const corvane::Url& url) const noexcept {
        return std::hash<std::string>()(url.absoluteString());
    }
};
