#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace meridel {

// A value or an error. Failures cross the library's interface as values of this type,
// never as exceptions.
template <class T, class E>
class Result {
public:
    Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : storage_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return storage_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& {
        assert(ok());
        return std::get<0>(storage_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(storage_));
    }
    const E& error() const& {
        assert(!ok());
        return std::get<1>(storage_);
    }
    E&& error() && {
        assert(!ok());
        return std::get<1>(std::move(storage_));
    }

private:
    static_assert(!std::is_same_v<T, E>, "value and error types must differ");
    std::variant<T, E> storage_;
};

// The outcome of an operation that yields nothing but may fail.
struct Success {
    bool operator==(const Success&) const = default;
};

template <class E>
using Status = Result<Success, E>;

} // namespace meridel
