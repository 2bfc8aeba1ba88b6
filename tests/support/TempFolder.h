/*
 * Gives tests scratch space on disk and a scoped environment. TempFolder makes a uniquely named
 * folder with mkdtemp under the system's temporary folder and deletes the whole tree in its
 * destructor; readAll and writeAll move a file's bytes in and out unchanged; ScopedEnv sets or
 * unsets one variable and restores its earlier state when it goes. Neither class can be copied,
 * since a copy would remove the folder, or restore the variable, a second time.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        // mkdtemp replaces the six X's in place, so it needs a writable buffer that ends in NUL;
        // the vector gives one, and its filled-in name becomes path_.
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = name.data();
    }
    ~TempFolder() {
        // Every call here takes an error_code, so the destructor never throws; a step that fails
        // is passed over and removal does as much as it can.
        std::error_code ec;
        // Give back any permission a test took away, so that everything can be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        // The iterator only visits what is inside, so the folder itself gets its owner permissions
        // back here, before remove_all runs.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // The names in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // This form of directory_iterator throws if the folder cannot be read, and it lists
        // entries in no set order, hence the sort.
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    std::filesystem::path path_;
};

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps the bytes as they are; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Sets an environment variable for the lifetime of this object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied at once, because the pointer getenv returns may not stay valid
        // after setenv.
        if (const char* old = std::getenv(name))
            old_ = old;
        // A null value unsets the variable for as long as the object lives.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // The caller's pointer is kept, not copied, so the name it points to must outlive the object.
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace corvane::test
