#pragma once

#include <optional>
#include <string>

namespace meridel {

// A small store of values kept across runs (the user defaults of the controller).
class Preferences {
public:
    virtual ~Preferences() = default;

    virtual bool contains(const std::string& key) const = 0;
    // False when the key is absent or holds another type.
    virtual bool boolean(const std::string& key) const = 0;
    // The bytes under `key`; nullopt when absent or of another type.
    virtual std::optional<std::string> data(const std::string& key) const = 0;
    virtual void setBoolean(const std::string& key, bool value) = 0;
    virtual void setData(const std::string& key, const std::string& bytes) = 0;
    virtual void remove(const std::string& key) = 0;
    // What went wrong keeping the values, for the user (a broken store set aside at the start, a
    // write that failed); none while all is well. It changes only at the start and at writes.
    virtual std::optional<std::string> problem() const = 0;
    // Why the last set or remove did not reach the store (the value lives in memory until the
    // program ends); none when it did.
    virtual std::optional<std::string> writeProblem() const = 0;
};

} // namespace meridel
