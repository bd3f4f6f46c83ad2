/*
 * Tests the single-property slots. PropertyValue holds an optional value-or-error result, signals
 * its changes, compares itself with other slots, renders itself as text and reports a held error
 * as its validation result. PropertyValueEnum puts a name table in front of an optional extra
 * validator, and PropertyValueArithmetic puts an inclusive range check there instead. Most tests
 * build a slot under a fixed id, push results through setCurrentValue and count valueChanged with
 * a helper that is connected only while one action runs. Table-driven cases use SCOPED_TRACE so
 * that a failing row names itself.
 */
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include "core/Version.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/PropertyValueArithmetic.h"
#include "core/properties/PropertyValueEnum.h"

namespace core {
namespace {

using connection::INFO_INVALID_DATA;
using connection::INFO_NO_RESPONSE;

// Every slot in this file uses this id unless a test needs two slots with distinct ids; the id
// matters here only as the internal id that the change signal carries.
const PropertyId& ID = PropertyIdList::IMAGE_FREEZE;

// Counts the slot's own signal.
template <typename Slot>
int countSignals(Slot& slot, const std::function<void()>& action) {
    // The count is captured by reference and read after the disconnect, so the value returned
    // covers exactly the one action.
    int count = 0;
    // Each emission must carry the slot's own internal id; a signal for another id would fail the
    // test here as well as raise the count.
    const auto connection = slot.valueChanged.connect([&](uint64_t internalId) {
        EXPECT_EQ(internalId, slot.getPropertyId().getInternalId());
        ++count;
    });
    action();
    // Disconnecting after the action keeps repeated calls on one slot independent: each call
    // starts again from zero.
    connection.disconnect();
    return count;
}

// A fresh slot has no held error, so validation reports Ok. The empty result is told apart from an
// error only by hasValueResult and getCurrentValue.
TEST(PropertyValue, NewSlotIsEmpty) {
    PropertyValue<std::string> slot(ID, {});
    EXPECT_FALSE(slot.hasValueResult());
    EXPECT_TRUE(slot.getValidationResult().isOk());
    EXPECT_EQ(slot.getValueAsString(), "");
    EXPECT_FALSE(slot.getCurrentValue().has_value());
}

// All rows run in order on one slot, and each expected count depends on what the row before left
// behind. For example, "same value" gives 0 only because "first value" already stored 5. Errors
// compare by general message, detail and info object: changing the detail from "a" to "b" signals,
// and so does changing only the info pointer.
TEST(PropertyValue, SignalsOnlyRealChanges) {
    PropertyValue<int> slot(ID, {});
    const auto error = OptionalResult<int>::createError("Read error!", "a", &INFO_NO_RESPONSE);
    struct Step {
        const char* name;
        OptionalResult<int> value;
        int signals;
    };
    const Step steps[] = {
        {"empty on empty", OptionalResult<int>(), 0},
        {"first value", ValueResult<int>(5), 1},
        {"same value", ValueResult<int>(5), 0},
        {"error over value", error, 1},
        {"same error", error, 0},
        {"other detail", OptionalResult<int>::createError("Read error!", "b", &INFO_NO_RESPONSE), 1},
        {"other info object", OptionalResult<int>::createError("Read error!", "b", &INFO_INVALID_DATA), 1},
        {"value over error", ValueResult<int>(5), 1},
        {"empty over value", OptionalResult<int>(), 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(countSignals(slot, [&] { slot.setCurrentValue(step.value); }), step.signals);
        // Whether or not a signal fired, the slot must end up holding a result equal to the one
        // just set.
        EXPECT_TRUE(PropertyValue<int>::areEqual(slot.getCurrentValue(), step.value));
    }
}

// Resetting an empty slot is silent. A held error counts as something held, so clearing it signals
// once and leaves no value result.
TEST(PropertyValue, ResetSignalsOnlyWhenSomethingWasHeld) {
    PropertyValue<bool> slot(ID, {});
    EXPECT_EQ(countSignals(slot, [&] { slot.resetValue(); }), 0);
    slot.setCurrentValue(OptionalResult<bool>::createError("Read error!", "", nullptr));
    EXPECT_EQ(countSignals(slot, [&] { slot.resetValue(); }), 1);
    EXPECT_FALSE(slot.hasValueResult());
}

// NaN differs from itself under ==, so storing NaN over NaN still signals, and two slots that both
// hold NaN are unequal. +0.0 == -0.0, so replacing 0.0 with -0.0 signals nothing.
TEST(PropertyValue, NanNeverEqualsItself) {
    PropertyValue<double> slot(ID, {});
    PropertyValue<double> other(PropertyIdList::FPS_LOCK, {});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    slot.setCurrentValue(ValueResult<double>(nan));
    EXPECT_EQ(countSignals(slot, [&] { slot.setCurrentValue(ValueResult<double>(nan)); }), 1);
    other.setCurrentValue(ValueResult<double>(nan));
    EXPECT_FALSE(slot.valueEquals(&other));
    // +0 and -0 are one number.
    slot.setCurrentValue(ValueResult<double>(0.0));
    EXPECT_EQ(countSignals(slot, [&] { slot.setCurrentValue(ValueResult<double>(-0.0)); }), 0);
}

// valueEquals goes by the value type and not by the slot class. Null and an int slot are never
// equal, two empty double slots are, and an arithmetic double slot matches a plain double slot in
// either direction once both hold 2.5.
TEST(PropertyValue, ValueEqualsComparesSlotsOfTheSameType) {
    PropertyValue<double> plain(ID, {});
    PropertyValue<double> otherPlain(PropertyIdList::FPS_LOCK, {});
    PropertyValueArithmetic<double> arithmetic(PropertyIdList::TEST_PATTERN, 0.0, 10.0, {});
    PropertyValue<int> otherType(PropertyIdList::STATUS, {});

    EXPECT_FALSE(plain.valueEquals(nullptr));
    EXPECT_FALSE(plain.valueEquals(&otherType));
    EXPECT_TRUE(plain.valueEquals(&otherPlain)); // both empty
    plain.setCurrentValue(ValueResult<double>(2.5));
    EXPECT_FALSE(plain.valueEquals(&otherPlain));
    arithmetic.setCurrentValue(ValueResult<double>(2.5));
    EXPECT_TRUE(plain.valueEquals(&arithmetic));
    EXPECT_TRUE(arithmetic.valueEquals(&plain));
}

// The validator always fails, yet 3 is stored and validation stays Ok, so setCurrentValue does not
// run it. For a held error, all three parts come back exactly as they were set.
TEST(PropertyValue, ValidationResultIsTheHeldErrorUnchanged) {
    PropertyValue<int> slot(ID, [](const int&) { return VoidResult::createError("never", "applied"); });
    slot.setCurrentValue(ValueResult<int>(3));
    EXPECT_TRUE(slot.getValidationResult().isOk()); // the validator is not consulted
    slot.setCurrentValue(OptionalResult<int>::createError("Read error!", "timeout", &INFO_NO_RESPONSE));
    const VoidResult result = slot.getValidationResult();
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(result.getDetailErrorMessage(), "timeout");
    EXPECT_EQ(result.getSpecificInfo(), &INFO_NO_RESPONSE);
}

// A fresh slot without a converter, so the text is the built-in form for T.
template <typename T>
std::string textOf(const T& value) {
    PropertyValue<T> slot(ID, {});
    slot.setCurrentValue(ValueResult<T>(value));
    return slot.getValueAsString();
}

TEST(PropertyValueText, BuiltInForms) {
    const boost::posix_time::ptime time(boost::gregorian::date(2024, 3, 1),
                                        boost::posix_time::time_duration(12, 30, 5));
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {"true", textOf(true), "True"},
        {"false", textOf(false), "False"},
        {"int min", textOf(std::numeric_limits<int>::min()), "-2147483648"},
        {"int zero", textOf(0), "0"},
        {"int negative", textOf(-42), "-42"},
        {"unsigned max", textOf(4294967295u), "4294967295"},
        {"0.1", textOf(0.1), "0.10000000000000001"},
        {"100", textOf(100.0), "100"},
        {"1", textOf(1.0), "1"},
        {"1e16", textOf(1e16), "10000000000000000"},
        {"1e17", textOf(1e17), "1e+17"},
        {"1e20", textOf(1e20), "1e+20"},
        {"0.00001", textOf(0.00001), "1.0000000000000001e-05"},
        {"negative zero", textOf(-0.0), "-0"},
        {"nan", textOf(std::numeric_limits<double>::quiet_NaN()), "nan"},
        {"negative nan", textOf(-std::numeric_limits<double>::quiet_NaN()), "-nan"},
        {"infinity", textOf(std::numeric_limits<double>::infinity()), "inf"},
        {"negative infinity", textOf(-std::numeric_limits<double>::infinity()), "-inf"},
        {"string", textOf(std::string("as is")), "as is"},
        {"ptime", textOf(time), "2024-03-01T12:30:05"},
        {"ptime fraction", textOf(time + boost::posix_time::milliseconds(250)), "2024-03-01T12:30:05.250000"},
        {"ptime special", textOf(boost::posix_time::ptime()), "not-a-date-time"},
        {"version", textOf(Version(1, 10, 0)), "1.10.0"},
        {"vector has none", textOf(std::vector<unsigned int>{1, 2}), ""},
    };
    // textOf already ran for every row when the array was built; the trace only labels which
    // comparison failed.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, row.expected);
    }
}

// An error gives empty text even though it carries messages. A converter replaces the built-in
// form, and convertToString on an empty result still gives empty text while a converter is set.
TEST(PropertyValueText, ErrorsAndConvertersGiveTheirOwnText) {
    PropertyValue<std::string> text(ID, {});
    text.setCurrentValue(OptionalResult<std::string>::createError("Read error!", "detail", nullptr));
    EXPECT_EQ(text.getValueAsString(), "");

    PropertyValue<bool> flag(ID, {});
    flag.setConverter([](const bool& value) { return value ? std::string("on") : std::string("off"); });
    flag.setCurrentValue(ValueResult<bool>(true));
    EXPECT_EQ(flag.getValueAsString(), "on");
    EXPECT_EQ(flag.convertToString(ValueResult<bool>(false)), "off");
    EXPECT_EQ(flag.convertToString(OptionalResult<bool>()), "");
}

// PINK is left out of COLOUR_NAMES so that the tests have an item the table does not cover.
enum class Colour : int32_t { RED = 0, GREEN = 1, BLUE = 2, PINK = 7 };

const std::map<Colour, std::string> COLOUR_NAMES{{Colour::RED, "Red"}, {Colour::GREEN, "Green"}, {Colour::BLUE, "Blue"}};

// Each table key passes. PINK is refused with no info object, and its detail prints the underlying
// number 7. A slot built with an empty table refuses every item, RED included.
TEST(PropertyValueEnum, AcceptsOnlyItemsOfItsTable) {
    PropertyValueEnum<Colour> slot(ID, COLOUR_NAMES, {});
    for (const auto& [item, name] : COLOUR_NAMES) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(slot.getValidator()(item).isOk());
    }
    const VoidResult rejected = slot.getValidator()(Colour::PINK);
    EXPECT_EQ(rejected.getGeneralErrorMessage(), "Value is not valid for this property!");
    EXPECT_EQ(rejected.getDetailErrorMessage(), "value: 7");
    EXPECT_EQ(rejected.getSpecificInfo(), nullptr);

    PropertyValueEnum<Colour> empty(ID, {}, {});
    EXPECT_FALSE(empty.getValidator()(Colour::RED).isOk());
}

// The extra validator runs only after the table check passes: PINK is refused with zero calls,
// while RED and BLUE add one call each, giving 2. BLUE's error, info pointer included, is returned
// unchanged.
TEST(PropertyValueEnum, ExtraValidatorRunsOnlyForTableItems) {
    int calls = 0;
    PropertyValueEnum<Colour> slot(ID, COLOUR_NAMES, [&](const Colour& item) {
        ++calls;
        return item == Colour::BLUE ? VoidResult::createError("No blue!", "d", &INFO_INVALID_DATA)
                                    : VoidResult::createOk();
    });
    EXPECT_FALSE(slot.getValidator()(Colour::PINK).isOk());
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(slot.getValidator()(Colour::RED).isOk());
    const VoidResult blue = slot.getValidator()(Colour::BLUE);
    EXPECT_EQ(blue.getGeneralErrorMessage(), "No blue!");
    EXPECT_EQ(blue.getSpecificInfo(), &INFO_INVALID_DATA);
    EXPECT_EQ(calls, 2);
}

// The text comes from the table. An item the table lacks falls back to its number, and a converter
// set later takes over even for the value already held.
TEST(PropertyValueEnum, TextIsTheItemName) {
    PropertyValueEnum<Colour> slot(ID, COLOUR_NAMES, {});
    slot.setCurrentValue(ValueResult<Colour>(Colour::GREEN));
    EXPECT_EQ(slot.getValueAsString(), "Green");
    slot.setCurrentValue(ValueResult<Colour>(Colour::PINK));
    EXPECT_EQ(slot.getValueAsString(), "7"); // an item the table lacks shows its number
    slot.setConverter([](const Colour&) { return std::string("converted"); });
    EXPECT_EQ(slot.getValueAsString(), "converted");
}

// detail is checked only when ok is false; succeeding rows pass an empty string that is never
// read.
struct RangeCase {
    const char* name;
    VoidResult result;
    bool ok;
    const char* detail;
};

// Every refusal must carry the same general range message, its own detail and no info object.
void checkRangeCases(const std::vector<RangeCase>& cases) {
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.result.isOk(), row.ok);
        if (!row.ok) {
            EXPECT_EQ(row.result.getGeneralErrorMessage(), "Value out of range!");
            EXPECT_EQ(row.result.getDetailErrorMessage(), row.detail);
            EXPECT_EQ(row.result.getSpecificInfo(), nullptr);
        }
    }
}

// Both bounds are inclusive, so 1 and 100 pass while 0 and 101 fail. The detail prints value, min
// and max in that order, and a double bound of 2.0 prints as "2". The inverted bounds are kept as
// given rather than swapped, so 3, which is below min 5, is refused.
TEST(PropertyValueArithmetic, RangeIsInclusiveWithValueAndBoundsInTheDetail) {
    const PropertyValueArithmetic<unsigned int> percent(ID, 1, 100, {});
    const PropertyValueArithmetic<unsigned int> dac(ID, 0, 16383, {});
    const PropertyValueArithmetic<int> offset(ID, -10, 10, {});
    const PropertyValueArithmetic<double> gain(ID, 0.5, 2.0, {});
    const PropertyValueArithmetic<int> inverted(ID, 5, 1, {});
    checkRangeCases({
        {"unsigned min", percent.getValidator()(1), true, ""},
        {"unsigned max", percent.getValidator()(100), true, ""},
        {"unsigned below", percent.getValidator()(0), false, "value: 0 min: 1 max: 100"},
        {"unsigned above", percent.getValidator()(101), false, "value: 101 min: 1 max: 100"},
        {"dac max", dac.getValidator()(16383), true, ""},
        {"dac above", dac.getValidator()(16384), false, "value: 16384 min: 0 max: 16383"},
        {"int below", offset.getValidator()(-11), false, "value: -11 min: -10 max: 10"},
        {"double below", gain.getValidator()(0.25), false, "value: 0.25 min: 0.5 max: 2"},
        {"double inside", gain.getValidator()(1.0), true, ""},
        {"min above max", inverted.getValidator()(3), false, "value: 3 min: 5 max: 1"},
    });
    // The getters return the bounds exactly as they were passed to the constructor.
    EXPECT_EQ(gain.getMinValue(), 0.5);
    EXPECT_EQ(gain.getMaxValue(), 2.0);
}

// A NaN compares false both ways; it must still be refused before it reaches a register.
TEST(PropertyValueArithmetic, NanIsOutOfRangeAndNeverReachesTheExtraValidator) {
    int calls = 0;
    const PropertyValueArithmetic<double> gain(ID, 0.5, 2.0, [&](const double&) {
        ++calls;
        return VoidResult::createOk();
    });
    checkRangeCases({
        {"nan", gain.getValidator()(std::numeric_limits<double>::quiet_NaN()), false, "value: nan min: 0.5 max: 2"},
        {"negative nan", gain.getValidator()(-std::numeric_limits<double>::quiet_NaN()), false,
         "value: -nan min: 0.5 max: 2"},
        {"infinity", gain.getValidator()(std::numeric_limits<double>::infinity()), false, "value: inf min: 0.5 max: 2"},
    });
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(gain.getValidator()(1.5).isOk());
    EXPECT_EQ(calls, 1);
}

// Inside the range the extra validator decides, and its info object comes through. For 11 the
// range message wins over "Odd!", so the range check runs first.
TEST(PropertyValueArithmetic, ExtraValidatorDecidesInsideTheRange) {
    const PropertyValueArithmetic<int> even(ID, 0, 10, [](const int& value) {
        return value % 2 == 0 ? VoidResult::createOk() : VoidResult::createError("Odd!", "", &INFO_INVALID_DATA);
    });
    EXPECT_TRUE(even.getValidator()(4).isOk());
    EXPECT_EQ(even.getValidator()(3).getSpecificInfo(), &INFO_INVALID_DATA);
    EXPECT_EQ(even.getValidator()(11).getGeneralErrorMessage(), "Value out of range!");
}

} // namespace
} // namespace core
