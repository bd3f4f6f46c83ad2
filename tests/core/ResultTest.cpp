/*
 * Tests the result types. VoidResult carries a general message, a detail message and a pointer to
 * a ResultSpecificInfo; ValueResult adds an optional value; OptionalResult wraps a ValueResult and
 * adds a third, empty state. An empty general message means success, and the connection helpers
 * classify an error into a device-error kind and a transience flag by its info object. One test
 * uses dlopen to load a separately built shared object and checks that classification still works
 * on info objects that are that library's own constants.
 */
#include <dlfcn.h>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "core/OptionalResult.h"
#include "core/ValueResult.h"

using core::OptionalResult;
using core::Result;
using core::ValueResult;
using core::VoidResult;
namespace cc = core::connection;

namespace {

// An info type that is not a device-error info, used to show that classification then finds no
// kind.
class OtherInfo : public core::ResultSpecificInfo {};
const OtherInfo OTHER_INFO;

} // namespace

TEST(Result, DefaultVoidResultIsUninitializedError) {
    // A default-constructed result counts as an error, so a result that was never assigned cannot
    // pass as success.
    const VoidResult result;
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(result.toString(), "Uninitialized");
    EXPECT_EQ(result.getDetailErrorMessage(), "Uninitialized VoidResult");
    EXPECT_EQ(result.getSpecificInfo(), nullptr);
}

TEST(Result, EmptyGeneralMessageIsOkDropsDetailKeepsInfo) {
    // Success depends on the general message alone. With it empty, the detail is dropped but the
    // info pointer is kept.
    const auto result = VoidResult::createError("", "some detail", &cc::INFO_DEVICE_IS_BUSY);
    EXPECT_TRUE(result.isOk());
    EXPECT_EQ(result.getDetailErrorMessage(), "");
    EXPECT_EQ(result.toString(), "OK");
    EXPECT_EQ(result.getSpecificInfo(), &cc::INFO_DEVICE_IS_BUSY);
}

TEST(Result, ErrorTextIsGeneralMessageOnly) {
    // toString and stream output show only the general message, and the detail is available only
    // from getDetailErrorMessage.
    const auto result = VoidResult::createError("Read error!", "address: 0x0000000C", nullptr);
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(result.toString(), "Read error!");
    std::ostringstream stream;
    stream << result;
    EXPECT_EQ(stream.str(), "Read error!");
    EXPECT_FALSE(cc::getDeviceErrorKind(result).has_value());
    EXPECT_FALSE(cc::isTransientDeviceError(result));
}

TEST(Result, EqualityComparesInfoByIdentity) {
    // This object has the same kind code as INFO_NO_RESPONSE but is a different object. Equality
    // compares info pointers, so c differs from a, while b, built from the same constant as a,
    // equals it.
    const cc::ResultDeviceInfo sameCodeOtherObject{cc::KIND_NO_RESPONSE};
    const auto a = VoidResult::createError("E!", "d", &cc::INFO_NO_RESPONSE);
    const auto b = VoidResult::createError("E!", "d", &cc::INFO_NO_RESPONSE);
    const auto c = VoidResult::createError("E!", "d", &sameCodeOtherObject);
    // d differs from a only in its detail, so the detail also takes part in equality.
    const auto d = VoidResult::createError("E!", "other", &cc::INFO_NO_RESPONSE);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a == d);
    EXPECT_EQ(VoidResult::createOk(), VoidResult::createOk());
    const VoidResult copy = a;
    EXPECT_EQ(copy.getSpecificInfo(), &cc::INFO_NO_RESPONSE);
    EXPECT_EQ(copy, a);
}

TEST(Result, DeviceKindsAndTransience) {
    struct Row {
        const cc::ResultDeviceInfo* info;
        int32_t code;
        bool transient;
    };
    // Kind codes 0 to 7 follow the order of the table. Only no response, transmission failed,
    // device busy and user cancelled count as transient.
    const Row rows[] = {
        {&cc::INFO_NO_CONNECTION, 0, false},      {&cc::INFO_NO_RESPONSE, 1, true},
        {&cc::INFO_TRANSMISSION_FAILED, 2, true}, {&cc::INFO_DEVICE_IS_BUSY, 3, true},
        {&cc::INFO_ACCESS_DENIED, 4, false},      {&cc::INFO_INVALID_DATA, 5, false},
        {&cc::INFO_INVALID_SETTINGS, 6, false},   {&cc::INFO_USER_CANCELLED, 7, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        const auto result = VoidResult::createError("E!", "", row.info);
        EXPECT_EQ(cc::getDeviceErrorKind(result), row.code);
        EXPECT_EQ(cc::isTransientDeviceError(result), row.transient);
        EXPECT_TRUE(cc::hasDeviceErrorKind(result, row.code));
    }
    const auto other = VoidResult::createError("E!", "", &OTHER_INFO);
    EXPECT_FALSE(cc::getDeviceErrorKind(other).has_value());
}

TEST(Result, DeviceInfoFromAnotherSharedObjectIsClassified) {
    // FOREIGN_INFO_LIBRARY is a path given by the build, and the loaded library carries its own
    // copies of the info constants.
    void* handle = dlopen(FOREIGN_INFO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Fn = void (*)(VoidResult*, const void**);
    auto fn = reinterpret_cast<Fn>(dlsym(handle, "foreignNoResponse"));
    ASSERT_NE(fn, nullptr);
    VoidResult result;
    const void* foreignAddress = nullptr;
    // The function writes its error into our VoidResult and reports the address of the info object
    // it used.
    fn(&result, &foreignAddress);
    // Its own constant, not ours: only the run-time type and the code tell the kind.
    EXPECT_NE(foreignAddress, static_cast<const void*>(&cc::INFO_NO_RESPONSE));
    EXPECT_EQ(result.getSpecificInfo(), foreignAddress);
    EXPECT_EQ(cc::getDeviceErrorKind(result), cc::KIND_NO_RESPONSE);
    EXPECT_TRUE(cc::isTransientDeviceError(result));
    EXPECT_EQ(result.toString(), "Unable to read!");
    result = VoidResult::createOk(); // drop the pointer before unloading
    dlclose(handle);
}

TEST(ValueResult, OkValue) {
    // Building a result from a value makes it ok, and toVoidResult keeps only the status.
    const ValueResult<uint32_t> result(7u);
    EXPECT_TRUE(result.isOk());
    EXPECT_EQ(result.getValue(), 7u);
    EXPECT_EQ(result.toString(), "OK");
    EXPECT_TRUE(result.toVoidResult().isOk());
}

TEST(ValueResult, ErrorHasNoValueAndConvertsToVoid) {
    const auto result =
        ValueResult<uint32_t>::createError("Unable to read - no connection!", "port closed", &cc::INFO_NO_CONNECTION);
    EXPECT_FALSE(result.isOk());
    // getValue on an error throws std::bad_optional_access, so callers must check isOk or hasValue
    // first.
    EXPECT_THROW((void)result.getValue(), std::bad_optional_access);
    const VoidResult v = result.toVoidResult();
    EXPECT_EQ(v.getGeneralErrorMessage(), "Unable to read - no connection!");
    EXPECT_EQ(v.getDetailErrorMessage(), "port closed");
    EXPECT_EQ(v.getSpecificInfo(), &cc::INFO_NO_CONNECTION);
}

TEST(ValueResult, CreateFromErrorCarriesAllThreeFields) {
    // createFromError copies the general message, detail and info from a result of any type and
    // stores no value.
    const auto fromVoid = ValueResult<std::string>::createFromError(
        VoidResult::createError("Write error!", "detail", &cc::INFO_ACCESS_DENIED));
    EXPECT_EQ(fromVoid.getGeneralErrorMessage(), "Write error!");
    EXPECT_EQ(fromVoid.getDetailErrorMessage(), "detail");
    EXPECT_EQ(fromVoid.getSpecificInfo(), &cc::INFO_ACCESS_DENIED);
    EXPECT_FALSE(fromVoid.hasValue());

    const auto fromValue =
        ValueResult<int>::createFromError(ValueResult<double>::createError("E!", "d", &cc::INFO_INVALID_DATA));
    EXPECT_EQ(fromValue, ValueResult<int>::createError("E!", "d", &cc::INFO_INVALID_DATA));
}

TEST(ValueResult, OkWithoutValueThrowsOnAccess) {
    // The empty general message makes this result ok, yet it holds no value, so isOk alone does
    // not make getValue safe to call.
    const auto empty = ValueResult<int>::createError("", "ignored", nullptr);
    EXPECT_TRUE(empty.isOk());
    EXPECT_THROW((void)empty.getValue(), std::bad_optional_access);
    EXPECT_TRUE(empty.toVoidResult().isOk());
    // Converting an ok result carries over only the status, not the 3, which leaves a result that
    // is ok but holds no value.
    const auto fromOk = ValueResult<int>::createFromError(ValueResult<int>(3));
    EXPECT_TRUE(fromOk.isOk());
    EXPECT_FALSE(fromOk.hasValue());
}

TEST(ValueResult, Equality) {
    EXPECT_EQ(ValueResult<int>(4), ValueResult<int>(4));
    EXPECT_FALSE(ValueResult<int>(4) == ValueResult<int>(5));
    // A value and an error never compare equal, and two errors compare by message, detail and info
    // pointer.
    EXPECT_FALSE(ValueResult<int>(4) == ValueResult<int>::createError("E!", "", nullptr));
    EXPECT_EQ(ValueResult<int>::createError("E!", "d", &cc::INFO_NO_RESPONSE),
              ValueResult<int>::createError("E!", "d", &cc::INFO_NO_RESPONSE));
    const ValueResult<std::string> original(std::string("abc"));
    ValueResult<std::string> copy = original;
    // The copy owns its own string: appending "d" to it leaves the original at "abc".
    copy.getValue() += "d";
    EXPECT_EQ(original.getValue(), "abc");
}

TEST(ValueResult, SharedPointerValueKeepsObjectAlive) {
    std::weak_ptr<int> weak;
    {
        std::optional<ValueResult<std::shared_ptr<int>>> copy;
        {
            // The copy made in the outer scope shares ownership of the int, so the int outlives
            // the original result and expires only when the copy is destroyed.
            ValueResult<std::shared_ptr<int>> result(std::make_shared<int>(1));
            weak = result.getValue();
            copy.emplace(result);
        }
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
}

TEST(OptionalResult, ThreeStatesSurviveCopyAndMove) {
    // The three states are empty, ok with a value, and error. Each is checked to survive copying
    // or moving.
    const OptionalResult<unsigned> empty;
    EXPECT_FALSE(empty.has_value());
    const OptionalResult<unsigned> emptyCopy = empty;
    EXPECT_FALSE(emptyCopy.has_value());

    const OptionalResult<unsigned> value(ValueResult<unsigned>(7u));
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(value->isOk());
    EXPECT_EQ(value->getValue(), 7u);

    const OptionalResult<unsigned> error(ValueResult<unsigned>::createError("E!", "d", &cc::INFO_NO_RESPONSE));
    // Building from a temporary copy moves it, and the error's detail and info must survive the
    // move.
    OptionalResult<unsigned> moved = OptionalResult<unsigned>(error);
    ASSERT_TRUE(moved.has_value());
    EXPECT_FALSE(moved->isOk());
    EXPECT_EQ(moved->getDetailErrorMessage(), "d");
    EXPECT_EQ(moved->getSpecificInfo(), &cc::INFO_NO_RESPONSE);
    EXPECT_FALSE(moved->hasValue());
    moved.reset();
    EXPECT_FALSE(moved.has_value());
    // Like std::optional, value() on the empty state throws.
    EXPECT_THROW((void)empty.value(), std::bad_optional_access);
}

TEST(OptionalResult, ErrorFactories) {
    // createError on OptionalResult gives the engaged error state, not the empty one.
    const auto error = OptionalResult<int>::createError("Read error!", "", nullptr);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isOk());
    EXPECT_EQ(error->getDetailErrorMessage(), "");
    EXPECT_EQ(error->getSpecificInfo(), nullptr);

    enum class Item { A, B };
    // The value types need not match: message, detail and info carry over from a string result to
    // an enum result.
    const auto carried =
        OptionalResult<Item>::createFromError(ValueResult<std::string>::createError("E!", "x", &cc::INFO_INVALID_DATA));
    ASSERT_TRUE(carried.has_value());
    EXPECT_EQ(carried->getGeneralErrorMessage(), "E!");
    EXPECT_EQ(carried->getDetailErrorMessage(), "x");
    EXPECT_EQ(carried->getSpecificInfo(), &cc::INFO_INVALID_DATA);
    EXPECT_FALSE(carried->hasValue());
}
