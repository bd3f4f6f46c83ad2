/*
 * Tests the ranked validation result, the dependency validator base that re-checks watched
 * properties, the rule functions for framerate, FPS lock and plugin/video-format pairs, and the
 * two-property validator built on those rules. Small enums with a frame-rate lookup and a format
 * check feed the rules, and table-driven cases trace each rule's general message, detail and rank.
 * Fixtures build a PropertyValues store, add PropertyValue slots to it and change them inside
 * transactions, then inspect call counts, signals and the stored result. An ignore flag read
 * through a callback switches background checks off while what-if checks keep running.
 */
#include <any>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/properties/DependencyRules.h"
#include "core/properties/PropertyDependencyValidatorFor2.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"
#include "core/properties/RankedValidationResult.h"

namespace core {
namespace {

using Rank = RankedValidationResult::ErrorRank;

// An OK result has empty general and detail messages and no rank, so passing empty strings and
// nullopt checks for success.
void expectRanked(const RankedValidationResult& result, const std::string& general, const std::string& detail,
                  std::optional<Rank> rank) {
    EXPECT_EQ(result.getResult().getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getResult().getDetailErrorMessage(), detail);
    EXPECT_EQ(result.getErrorRank(), rank);
}

TEST(RankedValidationResult, FactoriesAndAcceptance) {
    struct Row {
        const char* name;
        RankedValidationResult result;
        const char* general;
        std::optional<Rank> rank;
        bool acceptable;
    };
    // Acceptable means the wrapped result is OK or the rank is WARNING; an error or not-ready rank
    // around a failed result is not.
    const Row rows[] = {
        {"ok", RankedValidationResult::createOk(), "", std::nullopt, true},
        {"default", RankedValidationResult(), "", std::nullopt, true},
        {"warning", RankedValidationResult::createWarning("Careful!", "x"), "Careful!", Rank::WARNING, true},
        {"error", RankedValidationResult::createError("Bad!", "x"), "Bad!", Rank::ERROR, false},
        {"not ready", RankedValidationResult::createDataForValidationNotReady("x"), "Data not ready!",
         Rank::DATA_NOT_READY, false},
        // An OK result with rank ERROR is still acceptable: the result decides.
        {"error of ok", RankedValidationResult::createError(VoidResult::createOk()), "", Rank::ERROR, true},
        {"warning of error", RankedValidationResult::createWarning(VoidResult::createError("W!", "x")), "W!",
         Rank::WARNING, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.result.getResult().getGeneralErrorMessage(), row.general);
        EXPECT_EQ(row.result.getErrorRank(), row.rank);
        EXPECT_EQ(row.result.isAcceptable(), row.acceptable);
    }
    // Wrapping an existing error keeps its specific-info pointer, not only its texts.
    const auto kept = RankedValidationResult::createError(
        VoidResult::createError("Read error!", "d", &connection::INFO_NO_RESPONSE));
    EXPECT_EQ(kept.getResult().getSpecificInfo(), &connection::INFO_NO_RESPONSE);
}

// The validator under test watches FIRST and SECOND; OUTSIDE is in the store but unwatched, so its
// changes must not trigger checks.
const PropertyId& FIRST = PropertyIdList::FRAMERATE_CURRENT;
const PropertyId& SECOND = PropertyIdList::MAX_FRAMERATE_CURRENT;
const PropertyId& OUTSIDE = PropertyIdList::FPS_LOCK;

// A validator whose background answer the test scripts.
class ScriptedValidator : public PropertyDependencyValidator {
public:
    using PropertyDependencyValidator::PropertyDependencyValidator;

    // next is what each background check returns; validations counts those checks on this
    // instance.
    RankedValidationResult next = RankedValidationResult::createOk();
    int validations = 0;
    // Outlives the validator, so a call after its end would show.
    std::shared_ptr<int> calls = std::make_shared<int>(0);

protected:
    // Runs for background checks; it ignores the transaction and returns the scripted result.
    RankedValidationResult validateImpl(PropertyValues::Transaction) override {
        ++validations;
        ++*calls;
        return next;
    }
    // Accepts any positive int and rejects zero or negatives; a value that is not an int makes
    // std::any_cast throw.
    RankedValidationResult validateWhatIfImpl(const PropertyId&, const std::any& value,
                                              PropertyValues::Transaction) override {
        return std::any_cast<int>(value) > 0 ? RankedValidationResult::createOk()
                                             : RankedValidationResult::createError("Negative!", "");
    }
};

class DependencyValidatorTest : public ::testing::Test {
protected:
    // Adds one int slot per id, all with default validators, and records every internal id the
    // validator signals for.
    DependencyValidatorTest() {
        for (const auto& id : {FIRST, SECOND, OUTSIDE}) {
            slots.push_back(std::make_shared<PropertyValue<int>>(id, PropertyValue<int>::Validator()));
            values->addProperty(slots.back());
        }
        validator->validationChanged.connect([this](uint64_t internalId) { signalled.push_back(internalId); });
    }

    // The transaction is a local, so it ends when the function returns, after the value has been
    // set.
    void change(std::size_t slot, int value) {
        auto transaction = values->createTransaction();
        slots[slot]->setCurrentValue(ValueResult<int>(value));
    }

    std::shared_ptr<PropertyValues> values = PropertyValues::createInstance();
    std::vector<std::shared_ptr<PropertyValue<int>>> slots;
    bool ignore = false;
    // The ignore callback returns a reference to the fixture's flag, so later writes to ignore
    // take effect without rebuilding the validator; values and ignore are declared above, so both
    // exist when it is built.
    std::shared_ptr<ScriptedValidator> validator = std::make_shared<ScriptedValidator>(
        std::set<PropertyId>{FIRST, SECOND}, values, [this]() -> const bool& { return ignore; });
    std::vector<uint64_t> signalled;
};

TEST_F(DependencyValidatorTest, RevalidatesOnWatchedChangesAndSignalsRealChangesPerWatchedId) {
    // OUTSIDE is slot 2 and is not watched, so no check runs.
    change(2, 1); // not watched
    EXPECT_EQ(validator->validations, 0);

    validator->next = RankedValidationResult::createError("Bad!", "x");
    // The first error is a real change, so one signal is sent per watched id.
    change(0, 1);
    change(1, 2); // same error again: no signal
    // Both changes ran a check, but the second produced the same error and so sent no signal.
    EXPECT_EQ(validator->validations, 2);
    // In id order: MAX_FRAMERATE_CURRENT comes before FRAMERATE_CURRENT in the catalogue.
    EXPECT_EQ(signalled, std::vector<uint64_t>({SECOND.getInternalId(), FIRST.getInternalId()}));

    // Same texts, other rank: a change.
    validator->next = RankedValidationResult::createWarning("Bad!", "x");
    // Same texts with WARNING instead of ERROR counts as a change: two more signals, four in all.
    change(0, 3);
    EXPECT_EQ(signalled.size(), 4u);
    EXPECT_EQ(validator->getValidationResult().getErrorRank(), Rank::WARNING);
}

TEST_F(DependencyValidatorTest, IgnoreStateStopsBackgroundChecksButNotWhatIf) {
    // With ignore set, the background check is skipped and the stored result stays the initial OK
    // one.
    ignore = true;
    validator->next = RankedValidationResult::createError("Bad!", "x");
    change(0, 1);
    EXPECT_EQ(validator->validations, 0);
    EXPECT_TRUE(validator->getValidationResult().getResult().isOk());
    auto transaction = values->createTransaction();
    // What-if still runs while ignored; -1 is not positive, so it is rejected.
    EXPECT_FALSE(validator->validateWhatIf(FIRST, -1, transaction).isAcceptable());
}

TEST_F(DependencyValidatorTest, DestroyedValidatorIsNotCalled) {
    // The counter outlives the validator, so calls after its destruction would still be counted.
    const std::shared_ptr<int> calls = validator->calls;
    change(0, 1);
    EXPECT_EQ(*calls, 1);
    validator.reset();
    // Its subscription ended with it: the store no longer knows it.
    EXPECT_TRUE(values->valueChanged.empty());
    // Changes to both watched slots after the validator is gone must not reach validateImpl, so
    // the count stays at one.
    change(0, 2);
    change(1, 3);
    EXPECT_EQ(*calls, 1);
}

// Stand-ins for the camera enumerations.
enum class Rate : int32_t { FPS_8_57 = 0, FPS_30 = 1, FPS_60 = 2 };
// Maps each rate to frames per second; a value outside the enum yields NaN.
double rateFps(Rate rate) {
    switch (rate) {
    case Rate::FPS_8_57:
        return 8.57;
    case Rate::FPS_30:
        return 30.0;
    case Rate::FPS_60:
        return 60.0;
    }
    return std::numeric_limits<double>::quiet_NaN();
}
enum class Plugin : int32_t { NONE = 0, USB = 1, GIGE = 2 };
enum class VideoFormat : int32_t { MONO8 = 0, MONO14 = 1, YUV = 3 };
// Without a plugin only MONO8 is allowed; any plugin allows every format.
bool isValidVideoFormat(Plugin plugin, VideoFormat format) {
    return plugin != Plugin::NONE || format == VideoFormat::MONO8;
}

using RateResult = OptionalResult<Rate>;
// Wraps a rate as an OK result; rateError builds a read error carrying the no-response specific
// info.
RateResult rate(Rate value) {
    return ValueResult<Rate>(value);
}
RateResult rateError() {
    return RateResult::createError("Read error!", "timeout", &connection::INFO_NO_RESPONSE);
}
OptionalResult<bool> lock(bool value) {
    return ValueResult<bool>(value);
}

// FPS_8_57 is passed as the slowest rate, which this rule allows even when the maximum is unknown.
RankedValidationResult zntRule(const RateResult& framerate, const RateResult& maximum) {
    return rules::validateFramerateAgainstMaximum(framerate, maximum, rateFps, Rate::FPS_8_57);
}
// Unlike zntRule this gets no slowest rate, so even FPS_8_57 needs a known maximum.
RankedValidationResult plvRule(const RateResult& framerate, const RateResult& maximum) {
    return rules::validateFramerateAgainstArticleMaximum(framerate, maximum, rateFps);
}
// Also takes FPS_8_57 as the slowest rate: with that as maximum an active lock is accepted.
RankedValidationResult lockRule(const OptionalResult<bool>& fpsLock, const RateResult& maximum) {
    return rules::validateFpsLockAgainstMaximum(fpsLock, maximum, rateFps, Rate::FPS_8_57);
}
RankedValidationResult pluginRule(const OptionalResult<Plugin>& plugin, const OptionalResult<VideoFormat>& format) {
    return rules::validatePluginVideoFormat(plugin, format, isValidVideoFormat);
}

TEST(DependencyRules, MessagesOfEveryOutcome) {
    // Default-constructed results count as not yet known, which the rules report as
    // DATA_NOT_READY.
    const OptionalResult<Plugin> noPlugin;
    const OptionalResult<VideoFormat> noFormat;
    const auto plugin = [](Plugin value) { return OptionalResult<Plugin>(ValueResult<Plugin>(value)); };
    const auto format = [](VideoFormat value) { return OptionalResult<VideoFormat>(ValueResult<VideoFormat>(value)); };
    struct Row {
        const char* name;
        RankedValidationResult result;
        const char* general;
        const char* detail;
        std::optional<Rank> rank;
    };
    // An empty rank marks a row whose result is OK.
    const std::optional<Rank> ok;
    // Worked examples: 60 against maximum 30 fails with both rates printed, as does 30 against
    // maximum 8.57; a framerate read error against a known maximum passes zntRule; with both
    // plugin sides in error the format error is reported; NONE with YUV fails with the raw enum
    // numbers 3 and 0.
    const Row rows[] = {
        {"znt slowest without maximum", zntRule(rate(Rate::FPS_8_57), {}), "", "", ok},
        {"znt no maximum", zntRule(rate(Rate::FPS_30), {}), "Data not ready!", "unknown max framerate",
         Rank::DATA_NOT_READY},
        {"znt no framerate", zntRule({}, rate(Rate::FPS_30)), "Data not ready!", "unknown framerate",
         Rank::DATA_NOT_READY},
        {"znt maximum error", zntRule(rate(Rate::FPS_30), rateError()), "Invalid max framerate!", "", Rank::ERROR},
        {"znt framerate error", zntRule(rateError(), rate(Rate::FPS_30)), "", "", ok},
        {"znt too fast", zntRule(rate(Rate::FPS_60), rate(Rate::FPS_30)), "Invalid framerate!", "value: 60 max: 30",
         Rank::ERROR},
        {"znt over slowest", zntRule(rate(Rate::FPS_30), rate(Rate::FPS_8_57)), "Invalid framerate!",
         "value: 30 max: 8.57", Rank::ERROR},
        {"znt equal", zntRule(rate(Rate::FPS_30), rate(Rate::FPS_30)), "", "", ok},
        {"plv slowest without maximum", plvRule(rate(Rate::FPS_8_57), {}), "Data not ready!",
         "unknown max framerate", Rank::DATA_NOT_READY},
        {"plv too fast", plvRule(rate(Rate::FPS_60), rate(Rate::FPS_30)), "Invalid framerate!",
         "Framerate exceeds the article-number maximum.", Rank::ERROR},
        {"plv slower", plvRule(rate(Rate::FPS_30), rate(Rate::FPS_60)), "", "", ok},
        {"lock slowest maximum", lockRule(lock(true), rate(Rate::FPS_8_57)), "", "", ok},
        {"lock no maximum", lockRule(lock(true), {}), "Data not ready!", "unknown max framerate",
         Rank::DATA_NOT_READY},
        {"lock unknown", lockRule({}, rate(Rate::FPS_30)), "Data not ready!", "unknown fps lock",
         Rank::DATA_NOT_READY},
        {"lock maximum error", lockRule(OptionalResult<bool>::createError("e", "", nullptr), rateError()),
         "Invalid max framerate!", "", Rank::ERROR},
        {"lock error", lockRule(OptionalResult<bool>::createError("e", "", nullptr), rate(Rate::FPS_30)),
         "Invalid FPS lock!", "", Rank::ERROR},
        {"lock active", lockRule(lock(true), rate(Rate::FPS_30)), "Cannot set higher framerate while lock is active!",
         "FPS_LOCK is true but framerate value is 30", Rank::ERROR},
        {"lock off", lockRule(lock(false), rate(Rate::FPS_60)), "", "", ok},
        {"plugin unknown", pluginRule(noPlugin, format(VideoFormat::MONO8)), "Data not ready!",
         "unknown firmware type", Rank::DATA_NOT_READY},
        {"format unknown", pluginRule(plugin(Plugin::USB), noFormat), "Data not ready!", "unknown video format",
         Rank::DATA_NOT_READY},
        {"format error", pluginRule(OptionalResult<Plugin>::createError("e", "", nullptr),
                                    OptionalResult<VideoFormat>::createError("e", "", nullptr)),
         "Invalid video format!", "", Rank::ERROR},
        {"plugin error", pluginRule(OptionalResult<Plugin>::createError("e", "", nullptr), format(VideoFormat::MONO8)),
         "Invalid firmware type!", "", Rank::ERROR},
        {"format not allowed", pluginRule(plugin(Plugin::NONE), format(VideoFormat::YUV)), "Invalid video format!",
         "video format: 3 firmware type: 0", Rank::ERROR},
        {"format allowed", pluginRule(plugin(Plugin::GIGE), format(VideoFormat::YUV)), "", "", ok},
    };
    // SCOPED_TRACE adds the row name to any failure inside the loop.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectRanked(row.result, row.general, row.detail, row.rank);
    }
}

class TwoPropertyValidatorTest : public ::testing::Test {
protected:
    TwoPropertyValidatorTest() {
        values->addProperty(framerate);
        values->addProperty(maximum);
    }

    std::shared_ptr<PropertyValues> values = PropertyValues::createInstance();
    std::shared_ptr<PropertyValue<Rate>> framerate =
        std::make_shared<PropertyValue<Rate>>(FIRST, PropertyValue<Rate>::Validator());
    std::shared_ptr<PropertyValue<Rate>> maximum =
        std::make_shared<PropertyValue<Rate>>(SECOND, PropertyValue<Rate>::Validator());
    bool ignore = false;
    std::vector<std::pair<RateResult, RateResult>> seen;
    // The rule lambda records each pair of inputs before applying zntRule, so tests can see
    // exactly what the validator passed in.
    std::shared_ptr<PropertyDependencyValidatorFor2<Rate, Rate>> validator =
        std::make_shared<PropertyDependencyValidatorFor2<Rate, Rate>>(
            FIRST, SECOND,
            [this](const RateResult& a, const RateResult& b) {
                seen.emplace_back(a, b);
                return zntRule(a, b);
            },
            values, [this]() -> const bool& { return ignore; });
};

TEST_F(TwoPropertyValidatorTest, WhatIfReplacesTheWrittenSideOnly) {
    auto transaction = values->createTransaction();
    maximum->setCurrentValue(rate(Rate::FPS_30));
    framerate->setCurrentValue(rateError());
    // Setting the values may already have run background checks that recorded pairs; clearing
    // leaves only what-if calls.
    seen.clear();

    // The proposed 60 replaces the stored framerate error and is compared with the stored 30.
    expectRanked(validator->validateWhatIf(FIRST, Rate::FPS_60, transaction), "Invalid framerate!",
                 "value: 60 max: 30", Rank::ERROR);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].first.hasOkValue()); // the proposed value, not the stored error

    // Proposed maximum with the stored framerate error: accepted.
    EXPECT_TRUE(validator->validateWhatIf(SECOND, Rate::FPS_8_57, transaction).getResult().isOk());
    EXPECT_EQ(seen[1].second->getValue(), Rate::FPS_8_57);
    EXPECT_FALSE(seen[1].first->isOk());
    // The store is left as it was.
    EXPECT_EQ(transaction.getValue<Rate>(SECOND)->getValue(), Rate::FPS_30);
}

TEST_F(TwoPropertyValidatorTest, WrongIdOrTypeIsAValidationError) {
    auto transaction = values->createTransaction();
    // An id other than the two watched ones fails before the rule runs, naming both accepted ids.
    expectRanked(validator->validateWhatIf(OUTSIDE, Rate::FPS_30, transaction), "Validation error!",
                 "invalid property: FPS_LOCK expected: FRAMERATE_CURRENT or MAX_FRAMERATE_CURRENT", Rank::ERROR);
    // An int where a Rate is expected fails the any_cast; the cast failure's text follows the
    // prefix.
    expectRanked(validator->validateWhatIf(FIRST, 1, transaction), "Validation error!",
                 "invalid property type: bad any_cast", Rank::ERROR);
    // Neither failure reached the rule.
    EXPECT_TRUE(seen.empty());
}

TEST_F(TwoPropertyValidatorTest, BackgroundCheckFollowsTheStoreUnlessIgnored) {
    {
        auto transaction = values->createTransaction();
        framerate->setCurrentValue(rate(Rate::FPS_60));
    }
    // Neither side was known before: the rule sees an empty maximum.
    expectRanked(validator->getValidationResult(), "Data not ready!", "unknown max framerate", Rank::DATA_NOT_READY);
    {
        auto transaction = values->createTransaction();
        maximum->setCurrentValue(rate(Rate::FPS_30));
    }
    // Once the maximum is known, 60 against 30 fails.
    expectRanked(validator->getValidationResult(), "Invalid framerate!", "value: 60 max: 30", Rank::ERROR);

    ignore = true;
    seen.clear();
    {
        auto transaction = values->createTransaction();
        maximum->setCurrentValue(rate(Rate::FPS_60));
    }
    // While ignored, the change does not call the rule, and the previous error stays stored.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(validator->getValidationResult().getResult().getGeneralErrorMessage(), "Invalid framerate!");
    auto transaction = values->createTransaction();
    // The what-if check still runs, on the values the store holds now.
    EXPECT_TRUE(validator->validateWhatIf(FIRST, Rate::FPS_60, transaction).getResult().isOk());
    // Exactly one call, from the what-if, with 60 against the stored maximum of 60, which passes.
    EXPECT_EQ(seen.size(), 1u);
}

} // namespace
} // namespace core
