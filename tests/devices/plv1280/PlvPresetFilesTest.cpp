/*
 * Tests the PLV1280 preset helpers without any device. One group covers the metadata object:
 * building and validating it, its bolometer scalars, and the preset identity written into and
 * parsed from "lens" and "name". The others cover dash-separated token splitting, the focus token
 * taken from an article number, millisecond timestamps, and the encoding of float tables into
 * 16-bit words with their range checks. Most tests run a table of rows under SCOPED_TRACE, each
 * expecting either a value or the exact general and detail error messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "core/devices/plv1280/CborJson.h"
#include "core/devices/plv1280/PlvPresetMetadata.h"
#include "core/devices/plv1280/PlvPresetTables.h"

namespace {

using namespace core;
namespace pt = boost::posix_time;

boost::json::object validDocument() {
    // The baseline document used by most tests: PLV_35, variant A, the SNUC preset version, range
    // R1 and focus token "HE25"; a failure shows up as a non-fatal expectation.
    auto made = createPlvPresetMetadata({Lens::PLV_35, LensVariant::A, PresetVersion::PRESET_VERSION_WITH_SNUC, Range::R1},
                                        "HE25");
    EXPECT_TRUE(made.isOk()) << made.getDetailErrorMessage();
    return made.getValue();
}

TEST(PlvPresetMetadata, NewDocumentHoldsTheIdentityAndDefaults) {
    const boost::json::object document = validDocument();
    // Six keys; "lens" joins the lens, the focus token and the variant with dashes, and "name"
    // comes from the range.
    EXPECT_EQ(document.size(), 6u);
    EXPECT_EQ(document.at("lens").as_string(), "L-PLV-35-HE25-A");
    EXPECT_EQ(document.at("name").as_string(), "R1");
    EXPECT_TRUE(validatePlvPresetMetadata(document).isOk());
    // The default scalars a new document carries, read with 0 as the fallback so that a missing
    // key would show.
    for (const auto& [key, expected] : std::vector<std::pair<const char*, uint32_t>>{
             {"gsk", 368}, {"gfid", 179}, {"cint", 5}, {"tint", 1260}}) {
        EXPECT_EQ(getPlvPresetScalarFromMetadata(document, key, 0).getValue(), expected) << key;
    }
}

TEST(PlvPresetMetadata, ScalarWriteKeepsTheOthersAndAbsentKeyGivesDefault) {
    boost::json::object document = validDocument();
    boost::json::object scalars;
    scalars["gsk"] = 400u;
    // Setting only gsk leaves the other scalars as they were, as the gfid check below shows.
    ASSERT_TRUE(setPlvPresetScalars(document, scalars).isOk());
    EXPECT_EQ(getPlvPresetScalarFromMetadata(document, "gfid", 179).getValue(), 179u);
    ASSERT_TRUE(setPlvPresetScalarToMetadata(document, "tint", 99).isOk());
    EXPECT_EQ(getPlvPresetScalarFromMetadata(document, "gsk", 0).getValue(), 400u);
    EXPECT_EQ(getPlvPresetScalarFromMetadata(document, "tint", 0).getValue(), 99u);
}

TEST(PlvPresetMetadata, ValidationErrors) {
    boost::json::object wrongKind = validDocument();
    // Each copy breaks exactly one rule; the detail names the offending key or value, and
    // bolometer_kind must be 2.
    wrongKind["bolometer_kind"] = 3u;
    boost::json::object noScalars = validDocument();
    noScalars.erase("bolometer_scalars");
    boost::json::object notAMap = validDocument();
    // bolometer_scalars is held as a CBOR byte string, and one that decodes to something other
    // than an object is refused.
    notAMap["bolometer_scalars"] = connection::makeCborByteString(std::vector<uint8_t>{0x01});
    boost::json::object noKind = validDocument();
    noKind.erase("bolometer_kind");
    struct Row {
        boost::json::object document;
        const char* detail;
    };
    for (const Row& row : {Row{wrongKind, "bolometer_kind: 3 expected: 2"},
                           Row{noScalars, "missing key: bolometer_scalars"},
                           Row{notAMap, "decoded bolometer_scalars is not an object"},
                           Row{noKind, "missing key: bolometer_kind"}}) {
        SCOPED_TRACE(row.detail);
        const VoidResult result = validatePlvPresetMetadata(row.document);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid preset metadata!");
        EXPECT_EQ(result.getDetailErrorMessage(), row.detail);
    }
}

TEST(PlvPresetMetadata, IdentityWriteErrorsLeaveTheDocument) {
    const PresetId good{Lens::PLV_35, LensVariant::A, PresetVersion::PRESET_VERSION_WITH_SNUC, Range::R1};
    struct Row {
        PresetId id;
        std::string focus;
        const char* general;
        std::string detail;
    };
    PresetId zntLens = good;
    zntLens.lens = Lens::ZNT_35;
    PresetId noVariant = good;
    noVariant.lensVariant = LensVariant::Undefined;
    PresetId onuc = good;
    onuc.presetVersion = PresetVersion::PRESET_VERSION_WITH_ONUC;
    PresetId unlistedRange = good;
    unlistedRange.range = static_cast<Range::Item>(99);
    // Each refused write must leave the document equal to its copy taken before the call.
    for (const Row& row : {Row{good, "", "Invalid PLV lens focus token!", "focus token is empty"},
                           Row{zntLens, "HE25", "Unsupported PLV preset lens!", "value: 1"},
                           Row{noVariant, "HE25", "Unsupported PLV preset lens variant!", "value: 0"},
                           Row{good, std::string(250, 'F'), "Preset lens too long!", "size: 261 max: 256"},
                           Row{onuc, "HE25", "Unsupported PLV preset version!", "value: 2"}}) {
        SCOPED_TRACE(row.general);
        boost::json::object document = validDocument();
        const boost::json::object before = document;
        const VoidResult result = writePlvPresetIdToMetadata(document, row.id, row.focus);
        EXPECT_EQ(result.getGeneralErrorMessage(), row.general);
        EXPECT_EQ(result.getDetailErrorMessage(), row.detail);
        EXPECT_EQ(document, before);
    }
    // A range the table lacks is named by its number, never a throw.
    boost::json::object document = validDocument();
    EXPECT_TRUE(writePlvPresetIdToMetadata(document, unlistedRange, "HE25").isOk());
    EXPECT_EQ(document.at("name").as_string(), "99");
}

TEST(PlvPresetMetadata, IdentityParsing) {
    struct Row {
        const char* lens;
        const char* name;
        uint64_t version;
        std::optional<PresetId> expected;
    };
    const PresetVersion::Item snuc = PresetVersion::PRESET_VERSION_WITH_SNUC;
    for (const Row& row : {
             // Lens and name are matched without regard to case, and a display label also maps to
             // its range. Version must be 0, and an empty or split focus, an unknown lens number
             // or variant D gives nullopt.
             Row{"L-PLV-35-HE25-B", "HIGH_GAIN", 0, PresetId{Lens::PLV_35, LensVariant::B, snuc, Range::HIGH_GAIN}},
             Row{"l-plv-35-HE25-a", "high gain", 0, PresetId{Lens::PLV_35, LensVariant::A, snuc, Range::HIGH_GAIN}},
             Row{"L-PLV-9-B25-C", "-50 °C ... +160 °C", 0, PresetId{Lens::PLV_9, LensVariant::C, snuc, Range::R1}},
             Row{"L-PLV-75-X-A", "r3", 0, PresetId{Lens::PLV_75, LensVariant::A, snuc, Range::R3}},
             Row{"L-PLV-35-HE25-B", "HIGH_GAIN", 1, std::nullopt},
             Row{"L-PLV-35-HE25-B", "NOT_DEFINED", 0, std::nullopt},
             Row{"L-PLV-35--B", "R1", 0, std::nullopt},
             Row{"L-PLV-35-HE-25-B", "R1", 0, std::nullopt},
             Row{"L-PLV-36-HE25-B", "R1", 0, std::nullopt},
             Row{"L-PLV-35-HE25-D", "R1", 0, std::nullopt},
         }) {
        SCOPED_TRACE(std::string(row.lens) + " / " + row.name);
        boost::json::object document = validDocument();
        document["lens"] = row.lens;
        document["name"] = row.name;
        document["version"] = row.version;
        EXPECT_EQ(parsePlvPresetIdFromMetadata(document), row.expected);
    }
    boost::json::object numberName = validDocument();
    // A numeric name is not a string and yields no identity.
    numberName["name"] = 1u;
    EXPECT_EQ(parsePlvPresetIdFromMetadata(numberName), std::nullopt);
}

TEST(PlvPresetMetadata, SplittingKeepsEmptyTokens) {
    // Empty tokens are kept: "" gives one empty token, and "a--b-" gives four tokens, two of them
    // empty.
    EXPECT_EQ(splitPlvMetadataTokens(""), std::vector<std::string>{""});
    EXPECT_EQ(splitPlvMetadataTokens("a--b-"), (std::vector<std::string>{"a", "", "b", ""}));
}

TEST(PlvPresetMetadata, FocusTokenOfTheArticleNumber) {
    struct Row {
        const char* article;
        const char* token;
        const char* detail;
    };
    // The fourth dash token is normalised: "H25" and "e25" become "HE25", and "E34" becomes
    // "HE34", while "B25" stays as it is. An article with four tokens is quoted whole in the
    // detail, and an empty fourth token is reported as missing.
    for (const Row& row : {Row{"PLV1280-R-S-H25-30", "HE25", ""}, Row{"PLV1280-R-S-e25-30", "HE25", ""},
                           Row{"PLV1280-R-S-E34-30", "HE34", ""}, Row{"PLV1280-R-S-B25-30", "B25", ""},
                           Row{"PLV1280-R-S-H25", nullptr, "value: PLV1280-R-S-H25"},
                           Row{"PLV1280-R-S--30", nullptr, "missing focus token"}}) {
        SCOPED_TRACE(row.article);
        const ValueResult<std::string> token = getPlvFocusTokenFromArticleNumber(row.article);
        if (row.token != nullptr) {
            ASSERT_TRUE(token.isOk());
            EXPECT_EQ(token.getValue(), row.token);
        } else {
            EXPECT_EQ(token.getGeneralErrorMessage(), "Invalid PLV article number!");
            EXPECT_EQ(token.getDetailErrorMessage(), row.detail);
        }
    }
}

TEST(PlvPresetMetadata, TimeStamps) {
    const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
    // Conversion truncates to whole milliseconds since the Unix epoch: 999999 µs gives 999.
    EXPECT_EQ(plvPresetMillisecondsFromTime(epoch + pt::microseconds(999999)).getValue(), 999u);
    EXPECT_EQ(plvPresetMillisecondsFromTime(epoch + pt::milliseconds(1714979289010)).getValue(), 1714979289010u);
    const auto before = plvPresetMillisecondsFromTime(epoch - pt::seconds(1));
    EXPECT_EQ(before.getGeneralErrorMessage(), "Invalid preset timestamp!");
    EXPECT_EQ(before.getDetailErrorMessage(), "timestamp is before Unix epoch");
    // Negative infinity counts as before the epoch, while not_a_date_time and positive infinity
    // are invalid values.
    EXPECT_EQ(plvPresetMillisecondsFromTime(pt::ptime(pt::neg_infin)).getDetailErrorMessage(),
              "timestamp is before Unix epoch");
    for (const pt::ptime& special : {pt::ptime(pt::not_a_date_time), pt::ptime(pt::pos_infin)}) {
        EXPECT_EQ(plvPresetMillisecondsFromTime(special).getGeneralErrorMessage(), "Invalid value!");
    }

    EXPECT_EQ(plvPresetTimeFromMilliseconds(0).getValue(), epoch);
    // Stored values this large are refused on reading and quoted in the detail; the value one
    // below the last one here is the largest accepted.
    for (uint64_t stored : {uint64_t{1} << 63, uint64_t{9223372036854775}, uint64_t{253402300800000}}) {
        SCOPED_TRACE(stored);
        const auto read = plvPresetTimeFromMilliseconds(stored);
        EXPECT_EQ(read.getGeneralErrorMessage(), "Invalid preset timestamp!");
        EXPECT_EQ(read.getDetailErrorMessage(), "timestamp_ms: " + std::to_string(stored));
    }
    EXPECT_TRUE(plvPresetTimeFromMilliseconds(253402300799999).isOk()); // 9999-12-31 23:59:59.999
}

TEST(PlvPresetTables, GainWords) {
    struct Row {
        float value;
        std::optional<uint16_t> word;
        const char* general;
    };
    // 1.0 maps to 16384, so 4.0 would need 65536, one past the 16-bit top, and 65535 corresponds
    // to 3.99994. A tiny negative that rounds to 0 is accepted, while -0.0001 is refused, and NaN
    // and infinity are invalid rather than out of range.
    for (const Row& row : {Row{3.99994f, 65535, ""}, Row{4.0f, std::nullopt, "Preset value out of range!"},
                           Row{std::nanf(""), std::nullopt, "Invalid preset value!"},
                           Row{std::numeric_limits<float>::infinity(), std::nullopt, "Invalid preset value!"},
                           Row{-0.00001f, 0, ""}, Row{-0.0001f, std::nullopt, "Preset value out of range!"},
                           Row{1.0f, 16384, ""}}) {
        SCOPED_TRACE(row.value);
        const ValueResult<uint16_t> word = floatToPlvPresetRawU16(row.value, PLV_PRESET_GAIN_SCALE);
        if (row.word) {
            ASSERT_TRUE(word.isOk()) << word.getDetailErrorMessage();
            EXPECT_EQ(word.getValue(), *row.word);
        } else {
            EXPECT_EQ(word.getGeneralErrorMessage(), row.general);
        }
    }
    EXPECT_EQ(floatToPlvPresetRawU16(4.0f, PLV_PRESET_GAIN_SCALE).getDetailErrorMessage(),
              "value: 4 min: 0 max: 3.99994");
}

TEST(PlvPresetTables, SnucMatrixBounds) {
    // A matrix of 1.0 encodes to 16384 per element and decodes back exactly.
    SnucMatrix matrix{std::vector<float>(PLV_PRESET_MATRIX_ELEMENT_COUNT, 1.0f)};
    const auto words = encodePlvSnucMatrix(matrix);
    ASSERT_TRUE(words.isOk());
    EXPECT_EQ(words.getValue().front(), 16384);
    EXPECT_EQ(decodePlvSnucMatrix(words.getValue()).getValue().data.front(), 1.0f);

    // Values above 1.0 are refused on encoding, and words above 16384 are refused on decoding.
    matrix.data[7] = 1.0001f;
    EXPECT_EQ(encodePlvSnucMatrix(matrix).getGeneralErrorMessage(), "Invalid SNUC matrix value!");
    const std::vector<uint16_t> stored{0, 16385};
    const auto read = decodePlvSnucMatrix(stored);
    EXPECT_EQ(read.getGeneralErrorMessage(), "Invalid SNUC matrix value!");
    EXPECT_EQ(read.getDetailErrorMessage(), "value: 16385 max: 16384");
    // A matrix of the wrong size is refused, with the expected element count named in the detail.
    EXPECT_EQ(encodePlvSnucMatrix(SnucMatrix{{1.0f}}).getDetailErrorMessage(), "SNUC matrix size: 1 expected: 1310720");
}

TEST(PlvPresetTables, SnucScaleEntries) {
    struct Row {
        std::pair<float, float> entry;
        std::optional<std::pair<int16_t, int16_t>> words;
        std::pair<float, float> readBack;
    };
    // Entry 3 lands in words 6 and 7, two signed words per pair, and the extremes of the first row
    // round-trip. Pairing -8192 with 0.0 is out of range, and 0.1 and 0.2 quantise to 0 and read
    // back as zero.
    for (const Row& row : {Row{{-8192.0f, -0.25f}, std::pair<int16_t, int16_t>{-32768, 32767}, {-8192.0f, -0.25f}},
                           Row{{-8192.0f, 0.0f}, std::nullopt, {}},
                           Row{{0.1f, 0.2f}, std::pair<int16_t, int16_t>{0, 0}, {0.0f, 0.0f}}}) {
        SCOPED_TRACE(row.entry.first);
        SnucTable table{std::vector<std::pair<float, float>>(PLV_PRESET_TABLE_ELEMENT_COUNT, {0.0f, 0.0f})};
        table.data[3] = row.entry;
        const auto words = encodePlvSnucTable(table);
        if (!row.words) {
            EXPECT_EQ(words.getGeneralErrorMessage(), "SNUC scale table value out of range!");
            continue;
        }
        ASSERT_TRUE(words.isOk());
        EXPECT_EQ(static_cast<int16_t>(words.getValue()[6]), row.words->first);
        EXPECT_EQ(static_cast<int16_t>(words.getValue()[7]), row.words->second);
        EXPECT_EQ(decodePlvSnucTable(words.getValue()).data[3], row.readBack);
    }
    // A NaN is reported as an invalid value, distinct from the out-of-range message.
    SnucTable nan{std::vector<std::pair<float, float>>(PLV_PRESET_TABLE_ELEMENT_COUNT, {0.0f, std::nanf("")})};
    EXPECT_EQ(encodePlvSnucTable(nan).getGeneralErrorMessage(), "Invalid SNUC scale table value!");
}

TEST(PlvPresetTables, SlotValidators) {
    // GSK entries range from 0 to 1023 and a table holds 256 of them; a table of 255 is refused,
    // as is a matrix of 5 elements.
    GskTable gsk{std::vector<unsigned short>(256, 1023)};
    EXPECT_TRUE(validatePlvPresetGskTable(gsk).isOk());
    gsk.data[9] = 1024;
    EXPECT_EQ(validatePlvPresetGskTable(gsk).getGeneralErrorMessage(), "GSK value out of range!");
    EXPECT_EQ(validatePlvPresetGskTable(gsk).getDetailErrorMessage(), "value: 1024 min: 0 max: 1023");
    EXPECT_EQ(validatePlvPresetTableSize(255).getDetailErrorMessage(), "size: 255 expected: 256");
    EXPECT_EQ(validatePlvPresetMatrixSize(5).getGeneralErrorMessage(), "Invalid matrix!");
}

} // namespace
