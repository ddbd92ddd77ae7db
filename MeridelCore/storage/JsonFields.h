#pragma once

// Reads the members of a JSON object into a record from a table of its keys: each key with its
// type, whether it must be there, its default, and what makes its value invalid. The
// configuration document and its records, the saved sessions and the compatibility receipts are
// read so, each with its own table; what a problem is called is left to each of them.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace meridel::json_fields {

// The JSON type a key must have.
enum class Kind {
    text,
    boolean,
    integer, // a whole number that fits in 64 signed bits
    number,  // any number
    array,
};

enum class Problem {
    missing,   // a required key is absent or null
    wrongType, // the value is of another JSON type
    invalid,   // of the right type, but not a value the record can take
};

// The first problem of an object, in the order of its table.
struct FieldProblem {
    std::string key;
    Problem problem;
    Kind expected;
    std::string given; // an invalid text value as given; empty otherwise

    bool operator==(const FieldProblem&) const = default;
};

// One key of a record. `store` takes a value already of `kind` and tells whether it is valid;
// `fallback` fills in the record when the key is absent or null, and is none for a required key.
template <typename Record>
struct Field {
    const char* key;
    Kind kind;
    std::function<bool(const nlohmann::json& value, Record& record)> store;
    std::function<void(Record& record)> fallback;
};

inline bool hasKind(const nlohmann::json& value, Kind kind) {
    switch (kind) {
    case Kind::text:
        return value.is_string();
    case Kind::boolean:
        return value.is_boolean();
    case Kind::integer:
        return value.is_number_integer() &&
               !(value.is_number_unsigned() &&
                 value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX));
    case Kind::number:
        return value.is_number();
    case Kind::array:
        return value.is_array();
    }
    return false;
}

// Reads every key of `fields` from `object` into `record`, in the table's order, and stops at
// the first problem. Keys not in the table are left alone. `object` must be a JSON object.
template <typename Record>
std::optional<FieldProblem> read(const nlohmann::json& object, Record& record,
                                 std::initializer_list<Field<Record>> fields) {
    for (const Field<Record>& field : fields) {
        const auto found = object.find(field.key);
        if (found == object.end() || found->is_null()) {
            if (!field.fallback)
                return FieldProblem{field.key, Problem::missing, field.kind, {}};
            field.fallback(record);
            continue;
        }
        if (!hasKind(*found, field.kind))
            return FieldProblem{field.key, Problem::wrongType, field.kind, {}};
        if (!field.store(*found, record))
            return FieldProblem{field.key, Problem::invalid, field.kind,
                                found->is_string() ? found->template get<std::string>()
                                                   : std::string()};
    }
    return std::nullopt;
}

// The common fields: a member of the record, required or with a default.

namespace detail {

// A required member, its value read as `Value`.
template <typename Value, typename Record, typename Member>
Field<Record> member(const char* key, Kind kind, Member Record::*member) {
    return {key, kind,
            [member](const nlohmann::json& value, Record& record) {
                record.*member = value.get<Value>();
                return true;
            },
            nullptr};
}

// `field`, with `fallback` stored when its key is absent or null.
template <typename Record, typename Member>
Field<Record> withFallback(Field<Record> field, Member Record::*member, Member fallback) {
    field.fallback = [member, fallback = std::move(fallback)](Record& record) {
        record.*member = fallback;
    };
    return field;
}

} // namespace detail

template <typename Record>
Field<Record> text(const char* key, std::string Record::*member) {
    return detail::member<std::string>(key, Kind::text, member);
}

template <typename Record>
Field<Record> text(const char* key, std::string Record::*member, std::string fallback) {
    return detail::withFallback(text(key, member), member, std::move(fallback));
}

// A text that may be left out altogether: absent or null leaves it empty.
template <typename Record>
Field<Record> optionalText(const char* key, std::optional<std::string> Record::*member) {
    return detail::withFallback(detail::member<std::string>(key, Kind::text, member), member,
                                std::optional<std::string>());
}

template <typename Record>
Field<Record> flag(const char* key, bool Record::*member) {
    return detail::member<bool>(key, Kind::boolean, member);
}

template <typename Record>
Field<Record> flag(const char* key, bool Record::*member, bool fallback) {
    return detail::withFallback(flag(key, member), member, fallback);
}

// A flag that may be left out altogether: absent or null leaves it empty.
template <typename Record>
Field<Record> optionalFlag(const char* key, std::optional<bool> Record::*member) {
    return detail::withFallback(detail::member<bool>(key, Kind::boolean, member), member,
                                std::optional<bool>());
}

template <typename Record>
Field<Record> integer(const char* key, std::int64_t Record::*member) {
    return detail::member<std::int64_t>(key, Kind::integer, member);
}

} // namespace meridel::json_fields
