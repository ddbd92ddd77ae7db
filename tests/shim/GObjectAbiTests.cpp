// The library's own mirror of the GObject ABI matches GLib's headers.
#include <cstddef>
#include <glib-object.h>
#include <gtest/gtest.h>

#include "GObjectAbi.h"

namespace {

namespace abi = md::gobject;

// The size and offset checks fail the build, not a test run, when a mirrored structure no longer
// lines up with the installed GLib headers. The field names differ (valueType against value_type),
// so only position and size tie the two sides together.
static_assert(sizeof(abi::Type) == sizeof(GType));
static_assert(sizeof(abi::Value) == sizeof(GValue));
static_assert(offsetof(abi::ParamSpec, name) == offsetof(GParamSpec, name));
static_assert(offsetof(abi::ParamSpec, flags) == offsetof(GParamSpec, flags));
static_assert(offsetof(abi::ParamSpec, valueType) == offsetof(GParamSpec, value_type));
static_assert(sizeof(abi::ConstructParam) == sizeof(GObjectConstructParam));
static_assert(offsetof(abi::ConstructParam, value) == offsetof(GObjectConstructParam, value));
static_assert(offsetof(abi::ObjectClass, constructor) == offsetof(GObjectClass, constructor));
static_assert(offsetof(abi::TypeInfo, classInit) == offsetof(GTypeInfo, class_init));
static_assert(offsetof(abi::TypeInfo, instanceSize) == offsetof(GTypeInfo, instance_size));
static_assert(offsetof(abi::TypeInfo, valueTable) == offsetof(GTypeInfo, value_table));
static_assert(sizeof(abi::TypeInfo) == sizeof(GTypeInfo));
static_assert(abi::kParamReadable == G_PARAM_READABLE);
static_assert(abi::kParamWritable == G_PARAM_WRITABLE);
static_assert(abi::kParamConstruct == G_PARAM_CONSTRUCT);
static_assert(abi::kParamConstructOnly == G_PARAM_CONSTRUCT_ONLY);

// The mirror writes these ids as its own constants, so they are compared by value. GLib forms a
// fundamental type's id by shifting its number left two bits: a string is 16 << 2 = 64, an object
// 20 << 2 = 80.
TEST(GObjectAbi, FundamentalTypesMatchTheRunningGLib) {
    EXPECT_EQ(abi::kTypeString, G_TYPE_STRING);
    EXPECT_EQ(abi::kTypeObject, G_TYPE_OBJECT);
}

} // namespace
