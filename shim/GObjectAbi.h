#pragma once

// The few parts of the GObject type system's stable ABI the web view hooks touch. The library
// never includes GLib's headers and resolves its functions at run time, so that it loads into
// programs without GLib; the layouts below are checked against the real headers by the tests.

#include <cstddef>
#include <cstdint>

namespace md::gobject {

using Type = std::size_t;
using Quark = std::uint32_t;

struct TypeClass {
    Type type;
};

struct TypeInstance {
    TypeClass* typeClass;
};

struct Value {
    Type type;
    union {
        std::int64_t integer;
        void* pointer;
        double real;
    } data[2];
};

struct ParamSpec {
    TypeInstance instance;
    const char* name;
    unsigned flags;
    Type valueType;
    Type ownerType;
};

struct ConstructParam {
    ParamSpec* spec;
    Value* value;
};

using Constructor = void* (*)(Type type, unsigned count, ConstructParam* params);
using ClassInit = void (*)(void* typeClass, void* classData);
using DestroyNotify = void (*)(void* data);

// The head of GObjectClass; only `constructor` is read or replaced.
struct ObjectClass {
    TypeClass typeClass;
    void* constructProperties;
    Constructor constructor;
};

struct TypeInfo {
    std::uint16_t classSize;
    void* baseInit;
    void* baseFinalize;
    ClassInit classInit;
    void* classFinalize;
    const void* classData;
    std::uint16_t instanceSize;
    std::uint16_t preallocationCount;
    void* instanceInit;
    const void* valueTable;
};

inline constexpr unsigned kParamReadable = 1u << 0;
inline constexpr unsigned kParamWritable = 1u << 1;
inline constexpr unsigned kParamConstruct = 1u << 2;
inline constexpr unsigned kParamConstructOnly = 1u << 3;

inline constexpr Type kTypeString = Type{16} << 2;
inline constexpr Type kTypeObject = Type{20} << 2;

} // namespace md::gobject
