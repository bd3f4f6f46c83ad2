/*
 * Tests the conversion between Boost.JSON values and CBOR for PLV presets, and the typed member
 * reader built on it. On encoding, map keys are written sorted, and a two-member {"type":
 * "Buffer", "data": [...]} object of unsigned bytes becomes a CBOR byte string; on decoding, byte
 * strings come back as such objects. The decoder is strict: the input must be exactly one untagged
 * item, map keys must be text, text must be valid UTF-8, nesting may go at most 64 levels deep,
 * negative integers must fit int64, and no container count may exceed the bytes left. The helpers
 * build inputs by hand so each rule can be tested at its edge.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "core/devices/plv1280/CborJson.h"
#include "core/devices/plv1280/PlvPresetJson.h"

namespace cc = core::connection;
namespace json = boost::json;
using Bytes = std::vector<uint8_t>;

namespace {

// On failure this records a test failure and returns an empty vector, so the caller can still
// compare.
Bytes encode(const json::value& value) {
    const auto bytes = cc::encodeCborJson(value);
    EXPECT_TRUE(bytes.isOk()) << bytes.getDetailErrorMessage();
    return bytes.isOk() ? bytes.getValue() : Bytes();
}

// Builds the JSON shape that the encoder turns into a byte string.
json::object bufferWith(json::array data) {
    json::object object;
    object["type"] = "Buffer";
    object["data"] = std::move(data);
    return object;
}

// n nested one-element arrays around 0.
Bytes nestedArrays(size_t n) {
    // n array heads followed by a single 0 item, so the 0 sits n levels deep. nestedArrays(64)
    // reaches the limit exactly.
    Bytes cbor(n, 0x81);
    cbor.push_back(0x00);
    return cbor;
}

// n indefinite-length strings of the type of head (0x5F or 0x7F), each the one chunk
// of the one around it, around an empty string of that type.
Bytes nestedIndefinite(uint8_t head, size_t n) {
    // head & 0xE0 clears the low five bits, which keeps the major type and sets the length to 0,
    // giving an empty definite string. The n break bytes then close each indefinite string in
    // turn.
    Bytes cbor(n, head);
    cbor.push_back(head & 0xE0);
    cbor.insert(cbor.end(), n, 0xFF);
    return cbor;
}

// A head of major type major (4 an array, 5 a map) whose count takes width bytes
// after the initial byte (0: the count is in it), followed by items.
Bytes counted(uint8_t major, size_t width, uint64_t count, const Bytes& items) {
    // When width is 0 the count itself goes in the initial byte. Otherwise the additional info 24
    // + log2(width) names the width: 1 gives 24, 2 gives 25, 4 gives 26 and 8 gives 27. For major
    // 4 and width 8 the first byte is 4<<5 | 27 = 155.
    const uint8_t info = width == 0 ? static_cast<uint8_t>(count) : static_cast<uint8_t>(24 + std::countr_zero(width));
    Bytes cbor{static_cast<uint8_t>(major << 5 | info)};
    // The count bytes are written big-endian. For width 2 and count 300, i=2 pushes 300>>8 = 1,
    // and i=1 pushes the low byte, 44.
    for (size_t i = width; i > 0; --i) {
        cbor.push_back(static_cast<uint8_t>(count >> 8 * (i - 1)));
    }
    cbor.insert(cbor.end(), items.begin(), items.end());
    return cbor;
}

// Joins up to three byte sequences and returns the result by value, so calls can be nested inside
// initialisers.
Bytes joined(Bytes first, const Bytes& second, const Bytes& third = {}) {
    first.insert(first.end(), second.begin(), second.end());
    first.insert(first.end(), third.begin(), third.end());
    return first;
}

} // namespace

TEST(CborJson, MapKeysAreSortedOnEncode) {
    json::object object;
    object["name"] = "iron";
    object["version"] = 2u;
    object["data"] = json::array{1u};
    // {"data": [1], "name": "iron", "version": 2}
    const Bytes expected = {0xA3, 0x64, 'd', 'a', 't', 'a', 0x81, 0x01, 0x64, 'n', 'a', 'm', 'e', 0x64, 'i',
                            'r',  'o',  'n', 0x67, 'v', 'e', 'r', 's', 'i',  'o', 'n', 0x02};
    // Members were inserted as name, version, data, yet the bytes start with data, because the
    // encoder sorts the keys.
    EXPECT_EQ(encode(object), expected);
    const auto decoded = cc::decodeCborJson(expected);
    ASSERT_TRUE(decoded.isOk());
    std::vector<std::string> keys;
    for (const auto& member : decoded.getValue().as_object()) {
        keys.emplace_back(member.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"data", "name", "version"}));
    // Non-negative numbers come back unsigned, negative ones signed.
    EXPECT_TRUE(decoded.getValue().as_object().at("version").is_uint64());
    // A single negative value decodes as int64 -1.
    const auto negative = cc::decodeCborJson(Bytes{0x20});
    ASSERT_TRUE(negative.isOk());
    EXPECT_TRUE(negative.getValue().is_int64());
    EXPECT_EQ(negative.getValue().as_int64(), -1);
}

TEST(CborJson, BufferObjectsAndByteStrings) {
    struct Row {
        const char* name;
        json::value value;
        Bytes cbor;
    };
    json::object withExtra = bufferWith(json::array{1u, 2u});
    withExtra["x"] = nullptr;
    // Only a Buffer object with exactly two members, whose elements are all uint64 values up to
    // 255, becomes a byte string. Signed elements, an element of 256 or a third member leave it a
    // plain map, which the else branch checks for.
    const Row rows[] = {
        {"uint64 elements", bufferWith(json::array{1u, 2u}), {0x42, 0x01, 0x02}},
        {"empty", cc::makeCborByteString({}), {0x40}},
        // Signed elements, as Boost's own parser makes them, are no byte string.
        {"int64 elements",
         bufferWith(json::array{json::value(int64_t{1}), json::value(int64_t{2})}),
         {0xA2, 0x64, 'd', 'a', 't', 'a', 0x82, 0x01, 0x02, 0x64, 't', 'y', 'p', 'e', 0x66, 'B', 'u', 'f', 'f',
          'e', 'r'}},
        {"element 256", bufferWith(json::array{256u}), {}},
        {"third member", withExtra, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes encoded = encode(row.value);
        if (!row.cbor.empty()) {
            EXPECT_EQ(encoded, row.cbor);
        } else {
            // 0xE0 keeps only the major-type bits, and 0xA0 is major type 5, a map.
            EXPECT_EQ(encoded.at(0) & 0xE0, 0xA0) << "a map";
        }
    }
    // A byte string always comes back as a Buffer object.
    const auto decoded = cc::decodeCborJson(Bytes{0x43, 0x00, 0x7F, 0xFF});
    ASSERT_TRUE(decoded.isOk());
    EXPECT_EQ(decoded.getValue(), json::value(cc::makeCborByteString(Bytes{0x00, 0x7F, 0xFF})));
    // The last two arguments only shape errors: the general message to use, and the member name
    // that starts the detail.
    const auto bytes = cc::getCborByteString(decoded.getValue(), "Invalid PLV palette CBOR!", "data");
    ASSERT_TRUE(bytes.isOk());
    EXPECT_EQ(bytes.getValue(), (Bytes{0x00, 0x7F, 0xFF}));
    const auto empty = cc::decodeCborJson(Bytes{0x40});
    ASSERT_TRUE(empty.isOk());
    EXPECT_EQ(cc::getCborByteString(empty.getValue(), "G!", "data").getValue(), Bytes());
}

TEST(CborJson, ByteStringReadErrors) {
    json::object wrongCase = bufferWith(json::array{});
    wrongCase["type"] = "buffer";
    struct Row {
        json::value value;
        const char* detail;
    };
    // The "type" text must match exactly, and every element must be unsigned and below 256. The
    // detail names the index of the first bad element.
    const Row rows[] = {
        {json::value("text"), "data is not a CBOR byte string"},
        {wrongCase, "data is not a Buffer object"},
        {bufferWith(json::array{1u, 2u, 3u, 256u}), "data invalid byte at index 3"},
        {bufferWith(json::array{json::value(int64_t{1})}), "data invalid byte at index 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.detail);
        const auto result = cc::getCborByteString(row.value, "Invalid preset metadata!", "data");
        EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid preset metadata!");
        EXPECT_EQ(result.getDetailErrorMessage(), row.detail);
        EXPECT_EQ(result.getSpecificInfo(), nullptr);
    }
}

TEST(CborJson, StrictDecodingRefusesWhatIsNotOneUntaggedItem) {
    struct Row {
        const char* name;
        Bytes cbor;
    };
    // Each row breaks one rule: bytes left over after the item, an item cut short, a tag of any
    // kind, a map key that is not text, no input at all, an indefinite string with no break, and a
    // chunk that claims more bytes than there are.
    const Row rows[] = {
        {"trailing byte", {0xA1, 0x61, 'a', 0x01, 0x00}},
        {"truncated", {0xA1, 0x61, 'a'}},
        {"date tag", {0xC1, 0x1A, 0x51, 0x4B, 0x67, 0xB0}},
        {"tagged byte string", {0xD8, 0x40, 0x41, 0x00}},
        {"integer map key", {0xA1, 0x01, 0x02}},
        {"empty input", {}},
        {"unclosed indefinite text", {0x7F, 0x61, 'a'}},
        {"chunk longer than the input", {0x7F, 0x7B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0xFF}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = cc::decodeCborJson(row.cbor);
        EXPECT_EQ(result.getGeneralErrorMessage(), "CBOR conversion error!");
        EXPECT_FALSE(result.getDetailErrorMessage().empty());
        EXPECT_EQ(result.getSpecificInfo(), nullptr);
    }
}

// Items the reader itself would let through wrong, or recurse on without bound.
TEST(CborJson, DecodingRefusesDeepNestingBadChunksBadTextAndNegativesBelowInt64) {
    // CBOR_MAX_NESTING maps, each with one member keyed "k", around an empty array. The array is
    // one level too deep; with a 0 in its place the same bytes read, as checked below.
    Bytes deepMap;
    for (size_t i = 0; i < cc::CBOR_MAX_NESTING; ++i) {
        deepMap.insert(deepMap.end(), {0xA1, 0x61, 'k'});
    }
    deepMap.push_back(0x80);
    const std::string CHUNK = "CBOR string chunk is not a definite-length string of the same type";
    struct Row {
        const char* name;
        Bytes cbor;
        std::string detail;
    };
    // Each chunk of an indefinite string must be a definite string of the same major type, so
    // nested indefinite strings are refused by that rule whatever their depth. UTF-8 is checked
    // chunk by chunk, so a character split across two chunks fails, as do overlong forms,
    // surrogates and code points above U+10FFFF. Negative integers below INT64_MIN are refused.
    const Row rows[] = {
        {"65 nested arrays", nestedArrays(65), "CBOR nesting deeper than 64 levels"},
        {"100000 nested arrays", nestedArrays(100000), "CBOR nesting deeper than 64 levels"},
        {"64 maps around an array", deepMap, "CBOR nesting deeper than 64 levels"},
        {"indefinite arrays", Bytes(70, 0x9F), "CBOR nesting deeper than 64 levels"},
        {"60000 nested indefinite texts", nestedIndefinite(0x7F, 60000), CHUNK},
        {"60000 nested indefinite byte strings", nestedIndefinite(0x5F, 60000), CHUNK},
        {"indefinite text as a map key", {0xA1, 0x7F, 0x7F, 0x61, 'k', 0xFF, 0xFF, 0x00}, CHUNK},
        {"byte chunk in text", {0x7F, 0x41, 'a', 0xFF}, CHUNK},
        {"text chunk in bytes", {0x5F, 0x61, 'a', 0xFF}, CHUNK},
        {"integer chunk", {0x5F, 0x01, 0xFF}, CHUNK},
        {"character split across chunks", {0x7F, 0x62, 'a', 0xC3, 0x61, 0xA9, 0xFF},
         "CBOR text string is not valid UTF-8"},
        {"lone continuation byte", {0x62, 'a', 0x80}, "CBOR text string is not valid UTF-8"},
        {"cut sequence", {0x62, 'a', 0xC3}, "CBOR text string is not valid UTF-8"},
        {"overlong slash", {0x62, 0xC0, 0xAF}, "CBOR text string is not valid UTF-8"},
        {"surrogate", {0x63, 0xED, 0xA0, 0x80}, "CBOR text string is not valid UTF-8"},
        {"above U+10FFFF", {0x64, 0xF4, 0x90, 0x80, 0x80}, "CBOR text string is not valid UTF-8"},
        {"map key", {0xA1, 0x61, 0xFF, 0x00}, "CBOR text string is not valid UTF-8"},
        {"-2^64", {0x3B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "CBOR negative integer out of range"},
        {"-2^63-1", {0x3B, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "CBOR negative integer out of range"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = cc::decodeCborJson(row.cbor);
        EXPECT_FALSE(result.hasValue());
        EXPECT_EQ(result.getGeneralErrorMessage(), "CBOR conversion error!");
        EXPECT_EQ(result.getDetailErrorMessage(), row.detail);
        EXPECT_EQ(result.getSpecificInfo(), nullptr);
    }

    // The margin itself, the most negative 64-bit integer, real multi-byte text and
    // indefinite-length strings of whole characters read.
    const auto deepest = cc::decodeCborJson(nestedArrays(64));
    ASSERT_TRUE(deepest.isOk()) << deepest.getDetailErrorMessage();
    const json::value* inner = &deepest.getValue();
    // Walks down through the 64 arrays to the 0 at the bottom.
    for (int level = 0; level < 64; ++level) {
        ASSERT_TRUE(inner->is_array());
        inner = &inner->get_array().at(0);
    }
    EXPECT_EQ(*inner, json::value(0u));
    // Putting 0 in place of the innermost empty array removes one level, so the 64 maps are now
    // accepted.
    deepMap.back() = 0x00;
    EXPECT_TRUE(cc::decodeCborJson(deepMap).isOk());
    const auto lowest = cc::decodeCborJson(Bytes{0x3B, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(lowest.isOk());
    EXPECT_EQ(lowest.getValue(), json::value(INT64_MIN));
    // Characters of two, three and four bytes in one definite text string are accepted.
    const auto text = cc::decodeCborJson(Bytes{0x6A, 'E', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x94, 0xA5});
    ASSERT_TRUE(text.isOk());
    EXPECT_EQ(text.getValue(), json::value("E\xC3\xA9" "\xE2\x82\xAC" "\xF0\x9F\x94\xA5"));
    // {"ké": ["é€", "", h'7F7F', h'FF0203', h'']}: the bytes of a chunk are never heads.
    const auto chunks = cc::decodeCborJson(Bytes{0xA1, 0x7F, 0x61, 'k', 0x62, 0xC3, 0xA9, 0xFF, 0x85, 0x7F, 0x62, 0xC3,
                                                 0xA9, 0x60, 0x63, 0xE2, 0x82, 0xAC, 0xFF, 0x7F, 0xFF, 0x42, 0x7F, 0x7F,
                                                 0x5F, 0x41, 0xFF, 0x42, 0x02, 0x03, 0xFF, 0x5F, 0xFF});
    ASSERT_TRUE(chunks.isOk()) << chunks.getDetailErrorMessage();
    EXPECT_EQ(chunks.getValue(),
              json::value(json::object{{"k\xC3\xA9", json::array{json::value("\xC3\xA9\xE2\x82\xAC"), json::value(""),
                                                                  cc::makeCborByteString(Bytes{0x7F, 0x7F}),
                                                                  cc::makeCborByteString(Bytes{0xFF, 0x02, 0x03}),
                                                                  cc::makeCborByteString({})}}}));
}

// The reader takes a count of 2^64-1 for "indefinite" and reads on to a break; a count
// the bytes left cannot hold is refused at every width, the largest one fitting reads.
TEST(CborJson, ContainerCountsMustFitTheBytesLeft) {
    const std::string ARRAY = "CBOR array count exceeds the bytes left";
    const std::string MAP = "CBOR map count exceeds the bytes left";
    // A count of 2^64-1 must fail the bytes-left check, so the reader never gets to treat it as
    // indefinite.
    constexpr uint64_t NO_COUNT = UINT64_MAX;
    struct Row {
        std::string name;
        Bytes cbor;
        std::string detail; // "" reads as value
        json::value value;
    };
    // Every item takes at least one byte and every map pair at least two, so a count is refused
    // when it exceeds what is left after its own head. In {0x82, 0x00, 0x83, 0x01, 0x02} the inner
    // head claims three items, but only two bytes follow it.
    std::vector<Row> rows = {
        {"array of 2^64-1 before a break", counted(4, 8, NO_COUNT, {0x01, 0x02, 0xFF}), ARRAY, {}},
        {"map of 2^64-1 before a break", counted(5, 8, NO_COUNT, {0x61, 'a', 0x01, 0xFF}), MAP, {}},
        {"array of 2^64-1 and only a break", counted(4, 8, NO_COUNT, {0xFF}), ARRAY, {}},
        {"inside a definite array", counted(4, 0, 1, counted(4, 8, NO_COUNT, {0x01, 0x02, 0xFF})), ARRAY, {}},
        {"inside an indefinite array", joined({0x9F}, counted(4, 8, NO_COUNT, {0x01, 0xFF}), {0xFF}), ARRAY, {}},
        {"map inside an indefinite array", joined({0x9F}, counted(5, 8, NO_COUNT, {0x61, 'a', 0x01, 0xFF}), {0xFF}),
         MAP, {}},
        {"map member", joined({0xA1, 0x61, 'a'}, counted(4, 8, NO_COUNT, {0x01, 0xFF})), ARRAY, {}},
        // The count is weighed against what is left after the head, siblings before it spent.
        {"inner array one item short", {0x82, 0x00, 0x83, 0x01, 0x02}, ARRAY, {}},
        {"inner array at the boundary", {0x82, 0x00, 0x82, 0x01, 0x02}, "", json::array{0u, json::array{1u, 2u}}},
        // Bytes inside a string are no head.
        {"count inside a byte string", counted(2, 0, 9, counted(4, 8, NO_COUNT, {})), "",
         cc::makeCborByteString(counted(4, 8, NO_COUNT, {}))},
        {"indefinite array", {0x9F, 0x01, 0x02, 0xFF}, "", json::array{1u, 2u}},
        {"indefinite map", {0xBF, 0x61, 'a', 0x01, 0xFF}, "", json::object{{"a", 1u}}},
        {"empty indefinite array", {0x9F, 0xFF}, "", json::array{}},
        {"empty array", {0x80}, "", json::array{}},
        {"empty map", {0xA0}, "", json::object{}},
    };
    // Each count width gets a count that fits and one that is a single item too many. Widths 1 to
    // 8 also get their largest count, which the few bytes present can never hold.
    for (const size_t width : {0, 1, 2, 4, 8}) {
        const std::string in = " with a count of " + std::to_string(width) + " bytes";
        rows.push_back({"three items" + in, counted(4, width, 3, {0x01, 0x02, 0x03}), "", json::array{1u, 2u, 3u}});
        rows.push_back({"four items, three bytes" + in, counted(4, width, 4, {0x01, 0x02, 0x03}), ARRAY, {}});
        rows.push_back({"one pair, two bytes" + in, counted(5, width, 1, {0x60, 0x01}), "", json::object{{"", 1u}}});
        rows.push_back({"two pairs, three bytes" + in, counted(5, width, 2, {0x60, 0x01, 0x60}), MAP, {}});
        if (width > 0) {
            // Shifting by 64 for width 8 would be undefined, so that case takes the all-ones value
            // directly. Width 2 gives 65535.
            const uint64_t largest = width == 8 ? NO_COUNT : (uint64_t{1} << 8 * width) - 1;
            rows.push_back({"largest array count" + in, counted(4, width, largest, {0x01, 0x02, 0xFF}), ARRAY, {}});
            rows.push_back({"largest map count" + in, counted(5, width, largest, {0x60, 0x01, 0xFF}), MAP, {}});
        }
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = cc::decodeCborJson(row.cbor);
        // An empty detail marks a row that must decode to row.value.
        if (row.detail.empty()) {
            ASSERT_TRUE(result.isOk()) << result.getDetailErrorMessage();
            EXPECT_EQ(result.getValue(), row.value);
            continue;
        }
        EXPECT_FALSE(result.hasValue());
        EXPECT_EQ(result.getGeneralErrorMessage(), "CBOR conversion error!");
        EXPECT_EQ(result.getDetailErrorMessage(), row.detail);
        EXPECT_EQ(result.getSpecificInfo(), nullptr);
    }
}

TEST(CborJson, RoundTripKeepsEveryKind) {
    // One member of each JSON kind, with keys already in sorted order, so the round trip keeps the
    // same order.
    const json::value value = json::parse(R"({"a": null, "b": true, "c": -5, "d": 1.5, "e": "x", "f": [1, [2]]})");
    const auto decoded = cc::decodeCborJson(encode(value));
    ASSERT_TRUE(decoded.isOk());
    const json::object& object = decoded.getValue().as_object();
    EXPECT_TRUE(object.at("a").is_null());
    EXPECT_EQ(object.at("b"), json::value(true));
    // Negative numbers stay int64 across the round trip.
    EXPECT_EQ(object.at("c"), json::value(int64_t{-5}));
    EXPECT_EQ(object.at("d"), json::value(1.5));
    EXPECT_EQ(object.at("e"), json::value("x"));
    // Boost's parser made int64 elements; CBOR brings them back unsigned.
    EXPECT_EQ(object.at("f"), (json::array{json::value(1u), json::array{json::value(2u)}}));
}

TEST(PlvPresetJson, TypedMembers) {
    const json::object document = json::parse(R"({"name": "iron", "version": 3, "whole": 2.0, "half": 1.5,
                                                   "negative": -1, "text": "7"})")
                                      .as_object();
    EXPECT_EQ(core::getPlvPresetJsonValue<std::string>(document, "name").getValue(), "iron");
    // Boost's parser gives int64 here; a non-negative one converts.
    EXPECT_EQ(core::getPlvPresetJsonValue<uint64_t>(document, "version").getValue(), 3u);
    // A double with no fractional part converts to uint64, while 1.5 below does not.
    EXPECT_EQ(core::getPlvPresetJsonValue<uint64_t>(document, "whole").getValue(), 2u);
    // The uint64 maximum, which is out of int64 range, reads back exactly.
    const auto big = cc::decodeCborJson(Bytes{0xA1, 0x61, 'v', 0x1B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_TRUE(big.isOk());
    EXPECT_EQ(core::getPlvPresetJsonValue<uint64_t>(big.getValue().as_object(), "v").getValue(), UINT64_MAX);

    const auto missing = core::getPlvPresetJsonValue<uint64_t>(document, "version2");
    EXPECT_EQ(missing.getGeneralErrorMessage(), "Invalid preset metadata!");
    EXPECT_EQ(missing.getDetailErrorMessage(), "missing key: version2");
    // Each of these is refused as uint64: a fraction, a negative number, and strings, even one
    // made of digits.
    for (const char* key : {"half", "negative", "text", "name"}) {
        SCOPED_TRACE(key);
        const auto refused = core::getPlvPresetJsonValue<uint64_t>(document, key);
        EXPECT_EQ(refused.getGeneralErrorMessage(), "Invalid preset metadata!");
        EXPECT_FALSE(refused.getDetailErrorMessage().empty());
    }
    // Asking for a number as a string also fails, because no conversion is made between kinds.
    const auto notText = core::getPlvPresetJsonValue<std::string>(document, "version");
    EXPECT_EQ(notText.getGeneralErrorMessage(), "Invalid preset metadata!");
    EXPECT_FALSE(notText.getDetailErrorMessage().empty());
}
