#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Format.h"
#include "core/OptionalResult.h"
#include "core/properties/RankedValidationResult.h"

// The rules of the camera models' two-property validators. They are written over
// the item types, so each model binds them to its own enumerations: `fps` maps a
// frame-rate item to frames per second, `slowest` is the item every core supports.
namespace core::rules {

namespace detail {

template <typename Item>
std::optional<RankedValidationResult> checkFramerateAndMaximumKnown(const OptionalResult<Item>& framerate,
                                                                    const OptionalResult<Item>& maximum) {
    if (!maximum.has_value()) {
        return RankedValidationResult::createDataForValidationNotReady("unknown max framerate");
    }
    if (!framerate.has_value()) {
        return RankedValidationResult::createDataForValidationNotReady("unknown framerate");
    }
    if (!maximum->isOk()) {
        return RankedValidationResult::createError("Invalid max framerate!", "");
    }
    // A frame rate that failed to read does not stand in the way of a new maximum.
    if (!framerate->isOk()) {
        return RankedValidationResult::createOk();
    }
    return std::nullopt;
}

} // namespace detail

// Frame rate against the maximum frame rate (ZNT models): the slowest rate is
// always accepted; a faster one than the maximum is refused with both rates.
template <typename Item, typename Fps>
RankedValidationResult validateFramerateAgainstMaximum(const OptionalResult<Item>& framerate,
                                                       const OptionalResult<Item>& maximum, Fps fps, Item slowest) {
    if (framerate.hasOkValue() && framerate->getValue() == slowest) {
        return RankedValidationResult::createOk();
    }
    if (const auto early = detail::checkFramerateAndMaximumKnown(framerate, maximum)) {
        return *early;
    }
    const double framerateFps = fps(framerate->getValue());
    const double maximumFps = fps(maximum->getValue());
    if (maximumFps < framerateFps) {
        return RankedValidationResult::createError("Invalid framerate!",
                                                   utils::format("value: {} max: {}", framerateFps, maximumFps));
    }
    return RankedValidationResult::createOk();
}

// Frame rate against the article number's maximum (PLV1280): no rate is exempt.
template <typename Item, typename Fps>
RankedValidationResult validateFramerateAgainstArticleMaximum(const OptionalResult<Item>& framerate,
                                                              const OptionalResult<Item>& maximum, Fps fps) {
    if (const auto early = detail::checkFramerateAndMaximumKnown(framerate, maximum)) {
        return *early;
    }
    if (fps(maximum->getValue()) < fps(framerate->getValue())) {
        return RankedValidationResult::createError("Invalid framerate!",
                                                   "Framerate exceeds the article-number maximum.");
    }
    return RankedValidationResult::createOk();
}

// Frame-rate lock against the maximum frame rate in flash: while the lock is on,
// only the slowest maximum is accepted.
template <typename Item, typename Fps>
RankedValidationResult validateFpsLockAgainstMaximum(const OptionalResult<bool>& fpsLock,
                                                     const OptionalResult<Item>& maximum, Fps fps, Item slowest) {
    if (maximum.hasOkValue() && maximum->getValue() == slowest) {
        return RankedValidationResult::createOk();
    }
    if (!maximum.has_value()) {
        return RankedValidationResult::createDataForValidationNotReady("unknown max framerate");
    }
    if (!fpsLock.has_value()) {
        return RankedValidationResult::createDataForValidationNotReady("unknown fps lock");
    }
    if (!maximum->isOk()) {
        return RankedValidationResult::createError("Invalid max framerate!", "");
    }
    if (!fpsLock->isOk()) {
        return RankedValidationResult::createError("Invalid FPS lock!", "");
    }
    if (fpsLock->getValue()) {
        return RankedValidationResult::createError(
            "Cannot set higher framerate while lock is active!",
            utils::format("FPS_LOCK is true but framerate value is {}", fps(maximum->getValue())));
    }
    return RankedValidationResult::createOk();
}

// Plug-in type against video format: `isValidVideoFormat(plugin, format)` is the model's table.
template <typename PluginItem, typename VideoFormatItem, typename IsValid>
RankedValidationResult validatePluginVideoFormat(const OptionalResult<PluginItem>& plugin,
                                                 const OptionalResult<VideoFormatItem>& videoFormat,
                                                 IsValid isValidVideoFormat) {
    if (!plugin.has_value()) {
        return RankedValidationResult::createDataForValidationNotReady("unknown firmware type");
    }
    if (!videoFormat.has_value()) {
        return RankedValidationResult::createDataForValidationNotReady("unknown video format");
    }
    if (!videoFormat->isOk()) {
        return RankedValidationResult::createError("Invalid video format!", "");
    }
    if (!plugin->isOk()) {
        return RankedValidationResult::createError("Invalid firmware type!", "");
    }
    if (!isValidVideoFormat(plugin->getValue(), videoFormat->getValue())) {
        return RankedValidationResult::createError(
            "Invalid video format!",
            utils::format("video format: {} firmware type: {}", static_cast<int64_t>(videoFormat->getValue()),
                          static_cast<int64_t>(plugin->getValue())));
    }
    return RankedValidationResult::createOk();
}

} // namespace core::rules
