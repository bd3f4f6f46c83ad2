/*
 * Wraps a std::string; a null C string becomes empty. Pointers from GetAscii and the conversion
 * stay valid only while this PvString lives unchanged.
 */
#pragma once

#include <string>

#include "PvApi.h"

// Text as the SDK hands it out and takes it in.
class PV_API PvString {
public:
    PvString() = default;
    PvString(const char* text) : m_text(text == nullptr ? "" : text) {}
    explicit PvString(const std::string& text) : m_text(text) {}

    const char* GetAscii() const { return m_text.c_str(); }
    operator const char*() const { return m_text.c_str(); }
    bool operator==(const PvString& other) const { return m_text == other.m_text; }
    // A null pointer equals nothing, not even an empty string.
    bool operator==(const char* other) const { return other != nullptr && m_text == other; }

private:
    std::string m_text;
};
