/*
 * Tests ZNT640 preset support against a simulated camera. The fixture starts a simulator core with
 * a given preset table, pokes encoded identities into flash, connects, and then inspects
 * properties through fresh transactions and through the frames the simulator recorded. The cases
 * cover the query sequence at connect and the tables the core refuses while still connecting. They
 * also cover how identity and version gate the calibration properties, timestamp and identity
 * writes, and matrix writes and reads with progress and cancellation. Lens range derivation,
 * selection and switching complete the set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "core/devices/znt/DevicesZnt640.h"
#include "core/devices/znt/PresetIdZnt640.h"
#include "core/progress/ProgressNotifier.h"
#include "core/properties/PropertyIdList.h"
#include "tests/connection/LogCapture.h"
#include "tests/devices/znt/ZntTestSupport.h"

namespace core {
namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;
using sim::ZntCore;
using sim::ZntPresetTable;
using testutil::WRITE_COMMAND;

// Two identities on the 25 mm lens that differ in version and range, so each has its own lens
// range; the next two lack a version or a lens and gate which calibration properties become
// readable.
const PresetId ONUC_25{Lens::ZNT_25, LensVariant::A, PresetVersion::PRESET_VERSION_WITH_ONUC, Range::R1};
const PresetId SNUC_25{Lens::ZNT_25, LensVariant::A, PresetVersion::PRESET_VERSION_WITH_SNUC, Range::R2};
const PresetId UNDEFINED_VERSION{Lens::ZNT_14, LensVariant::B, PresetVersion::PRESET_VERSION_NOT_DEFINED, Range::R1};
const PresetId NO_LENS{Lens::NOT_DEFINED, LensVariant::A, PresetVersion::PRESET_VERSION_WITH_ONUC, Range::R1};

// Attribute code of the identity word in the laidOut layout; setPresetId writes there and the
// write test reads back from it.
constexpr uint8_t ID_CODE = 2;
// Query code that the offset matrix and the SNUC matrix both use, which the fault rule below
// matches on.
constexpr uint8_t MATRIX_CODE = 4;

// A ZNT640 whose preset table each test sets up before the core starts.
class ZntPresets : public testutil::ZntFixture {
protected:
    // Left empty so no core runs until a test calls start with its own table.
    void SetUp() override {}

    // The table goes into the simulator options before startCore. Admin mode is set after that and
    // before any connect, so the connect sees MainAdmin, which the write tests need.
    void start(const ZntPresetTable& table, bool admin = false) {
        sim::ZntCoreOptions options;
        options.presets = table;
        startCore(options);
        if (admin) {
            act([](ZntCore& core, sim::CameraControl& control) { core.setMode(control, sim::ZntMode::MainAdmin); });
        }
    }

    // Starts with the presets' identities in flash and connects.
    void connectWith(const ZntPresetTable& table, const std::vector<PresetId>& ids, bool admin = false) {
        // Identities are poked after start and before connect, since connect reads them; preset i
        // gets ids[i].
        start(table, admin);
        for (size_t i = 0; i < ids.size(); ++i) {
            setPresetId(static_cast<uint8_t>(i), ids[i]);
        }
        ASSERT_TRUE(connect().isOk());
    }

    // Copies the word in host byte order into the four bytes poked at the address; peekWord
    // reverses it.
    void pokeWord(uint32_t address, uint32_t word) {
        uint8_t bytes[4];
        std::memcpy(bytes, &word, 4);
        camera->poke(address, bytes);
    }
    uint32_t peekWord(uint32_t address) const {
        const auto bytes = camera->peek(address, 4);
        uint32_t word = 0;
        std::memcpy(&word, bytes.data(), 4);
        return word;
    }
    void setPresetId(uint8_t preset, const PresetId& id) {
        // Takes getValue without checking, so only identities that encode for the ZNT640 may be
        // passed.
        pokeWord(ZntPresetTable::laidOutAddress(preset, ID_CODE), encodePresetIdZnt640(id).getValue());
    }

    // Each helper opens a new transaction from the set.
    Properties::PropertiesTransaction transaction() { return set->createPropertiesTransaction(); }
    bool has(PropertyId id) { return transaction().hasProperty(id); }
    bool readable(PropertyId id) { return transaction().isPropertyReadable(id); }
    template <typename T>
    OptionalResult<T> get(PropertyId id) {
        return transaction().getValue<T>(id);
    }
    template <typename T>
    VoidResult put(PropertyId id, const T& value) {
        return transaction().setValue<T>(id, value);
    }

    // Collects, in send order, the payloads of every write to the query address, giving one entry
    // per attribute query the core made.
    std::vector<std::vector<uint8_t>> queries() const {
        std::vector<std::vector<uint8_t>> payloads;
        for (const sim::ReceivedFrame& frame : camera->frames()) {
            if (frame.command == WRITE_COMMAND && frame.address == ZntPresetTable::QUERY) {
                payloads.push_back(frame.payload);
            }
        }
        return payloads;
    }

    // Supplies progress controllers to setLensRangeCurrent and carries the errorMessage signal the
    // failed-write test listens to.
    std::shared_ptr<ProgressNotifier> notifier = ProgressNotifier::createProgressNotifier();
};

// Asserts a result exists before reading its messages; an empty optional stops the test.
template <typename T>
void expectError(const OptionalResult<T>& value, const std::string& general, const std::string& detail) {
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->getGeneralErrorMessage(), general);
    EXPECT_EQ(value->getDetailErrorMessage(), detail);
}

// Does not check isOk; it only compares both message texts.
void expectError(const VoidResult& result, const std::string& general, const std::string& detail) {
    EXPECT_EQ(result.getGeneralErrorMessage(), general);
    EXPECT_EQ(result.getDetailErrorMessage(), detail);
}

TEST_F(ZntPresets, QueriesEveryAttributeOfEveryPresetAndTheSnucMatrixWithTheOffsetCode) {
    // 15 attributes for each of 2 presets gives 30 queries, sent preset by preset. sent[16] is
    // preset 1's second attribute, so its payload carries code 2 with the preset index 1 in the
    // third byte.
    connectWith(ZntPresetTable::laidOut(15, 2), {ONUC_25, SNUC_25});
    const auto sent = queries();
    ASSERT_EQ(sent.size(), 30u);
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(sent[14], (std::vector<uint8_t>{MATRIX_CODE, 0, 0, 0})); // attribute 15
    EXPECT_EQ(sent[16], (std::vector<uint8_t>{2, 0, 1, 0}));
    size_t answers = 0;
    // Each query is answered by one read of the table address, so the reads also number 30.
    for (const sim::ReceivedFrame& frame : camera->frames()) {
        answers += frame.command == testutil::READ_COMMAND && frame.address == ZntPresetTable::ADDRESS ? 1 : 0;
    }
    EXPECT_EQ(answers, 30u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(has(PropertyIdList::getPresetSnucMatrixPropertyId(i)));
        EXPECT_TRUE(has(PropertyIdList::getPresetMfdPropertyId(i)));
    }
    // Only indexes 0 and 1 exist, so preset 2 has no identity property.
    EXPECT_FALSE(has(PropertyIdList::getPresetIdPropertyId(2)));
    // The offset and SNUC matrix share one range without a conflict.
    EXPECT_EQ(set->getPresetAttributeIds(transaction()).size(), 2u);
}

// A failing query of one attribute: what it costs depends on whether the core's
// count makes it mandatory.
struct CountCase {
    // name labels the instance, and attributeCount is per preset in the table. queries is the
    // expected number of queries sent, presetsKept tells whether preset 0 survives the failure,
    // and record is text the warning log must contain.
    const char* name;
    uint8_t attributeCount;
    size_t queries;
    bool presetsKept;
    const char* record;
};

// Lets gtest print a parameter by its name instead of raw bytes.
void PrintTo(const CountCase& c, std::ostream* out) {
    *out << c.name;
}

class ZntPresetCounts : public ZntPresets, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ZntPresetCounts, SnucMatrixQueryFailure) {
    const CountCase& c = GetParam();
    // Every case sends 15 queries and fails the same SNUC query. With 15 or 14 attributes the
    // failure rejects the whole table. With 13, the SNUC matrix counts as optional, so only its
    // adapter is dropped and the identity stays.
    start(ZntPresetTable::laidOut(c.attributeCount, 1));
    setPresetId(0, SNUC_25);
    // The second query with the offset code is the SNUC matrix's.
    sim::FaultRule rule;
    // skipFirst 1 lets the first code-4 query (the offset matrix) through, and limit 1 fails only
    // the next one, the SNUC matrix query, with error status 4.
    rule.fault = sim::Fault::errorStatus(4);
    rule.command = WRITE_COMMAND;
    rule.firstAddress = ZntPresetTable::QUERY;
    rule.lastAddress = ZntPresetTable::QUERY;
    rule.matches = [](const sim::ReceivedFrame& frame) { return !frame.payload.empty() && frame.payload[0] == 4; };
    rule.skipFirst = 1;
    rule.limit = 1;
    camera->addRule(rule);
    std::string log;
    {
        // The capture lives in its own block so its text is taken while it records CORE_PROPERTIES
        // warnings; connect itself must still succeed.
        testutil::LogCapture capture(logging::WARNING, {"CORE_PROPERTIES"});
        ASSERT_TRUE(connect().isOk());
        log = capture.text();
    }
    EXPECT_EQ(queries().size(), c.queries);
    EXPECT_EQ(has(PropertyIdList::getPresetIdPropertyId(0)), c.presetsKept);
    EXPECT_FALSE(has(PropertyIdList::getPresetSnucMatrixPropertyId(0)));
    EXPECT_NE(log.find(c.record), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ZntPresetCounts,
    ::testing::Values(CountCase{"n15", 15, 15, false, "Preset table error!"},
                      CountCase{"n14", 14, 15, false, "Preset table error!"},
                      CountCase{"n13", 13, 15, true, "Optional SNUC preset adapter not available!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZntPresets, RefusedTablesLeaveNoPresetsAndTheConnectStands) {
    struct Case {
        const char* name;
        ZntPresetTable table;
        std::string record;
    };
    // Attribute 9 of preset 0 is moved to 0x00000A00, outside flash; the reported range is its
    // four bytes, 0x00000A00 to 0x00000A03.
    ZntPresetTable outsideFlash = ZntPresetTable::laidOut(15, 1);
    outsideFlash.addresses[{0, 9}] = 0x00000A00;
    // The offset matrix is moved to 0x20000000; its 614400 bytes (307200 two-byte elements,
    // 0x96000) end at 0x20095FFF.
    ZntPresetTable onucOverDeadPixels = ZntPresetTable::laidOut(15, 1);
    onucOverDeadPixels.addresses[{0, MATRIX_CODE}] = 0x20000000;
    // Preset 1's attribute 5 now starts two bytes into preset 0's gain matrix. As a GSK table of
    // 256 two-byte entries it spans 512 bytes, hence +2 to +513, a partial overlap.
    ZntPresetTable overlapping = ZntPresetTable::laidOut(15, 2);
    overlapping.addresses[{1, 5}] = ZntPresetTable::laidOutAddress(0, 3) + 2; // into preset 1's gain matrix
    const std::string gain = PropertyIdList::getPresetGainMatrixPropertyId(0).getIdString();
    const std::string gsk = PropertyIdList::getPresetGskTablePropertyId(1).getIdString();
    const connection::AddressRange overlap{ZntPresetTable::laidOutAddress(0, 3) + 2, ZntPresetTable::laidOutAddress(0, 3) + 513};
    // 17 presets exceeds the maximum of 16, and a one-attribute layout holds no identity word.
    const std::vector<Case> cases = {
        {"17 presets", ZntPresetTable::laidOut(15, 17), "Preset table error!Too many presets!presets: 17 max: 16"},
        {"no identity", ZntPresetTable::laidOut(1, 1), "Preset table error!Preset identity missing!"},
        {"outside flash", outsideFlash,
         "Preset table error!Invalid memory range - flash expected!address range: [0x00000A00 - 0x00000A03]"},
        {"offset matrix outside flash", onucOverDeadPixels,
         "Preset table error!Invalid memory range - flash expected!address range: [0x20000000 - 0x20095FFF]"},
        {"overlap", overlapping,
         "Preset table error!Invalid memory range - conflict!property: " + gsk + " address range: " +
             overlap.toHexString() + " properties in conflict: " + gain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.table);
        std::string log;
        {
            // Table errors are logged at CRITICAL, yet the connect succeeds and the device stays
            // MAIN_USER with no preset properties.
            testutil::LogCapture capture(logging::CRITICAL, {"CORE_PROPERTIES"});
            ASSERT_TRUE(connect().isOk());
            log = capture.text();
        }
        EXPECT_EQ(deviceType(), DevicesZnt640::MAIN_USER);
        EXPECT_FALSE(has(PropertyIdList::getPresetIdPropertyId(0)));
        EXPECT_FALSE(has(PropertyIdList::getPresetTimestampPropertyId(0)));
        EXPECT_NE(log.find(c.record), std::string::npos) << log;
        // The lens-range adapters were handed no presets.
        ASSERT_TRUE(readable(PropertyIdList::ACTIVE_LENS_RANGE));
        // The lens range adapters got an empty preset list, so reading the active range reports
        // index 0 against a count of 0.
        expectError(get<PresetId>(PropertyIdList::ACTIVE_LENS_RANGE), "Invalid preset",
                    "preset index: 0 presets count: 0");
        // Disconnecting before the next case lets start bring up a new core with the next table.
        set->createConnectionStateTransaction().disconnectCore();
    }
}

TEST_F(ZntPresets, PresetsMayShareATableAndNoPresetsMeansNoQuery) {
    ZntPresetTable shared = ZntPresetTable::laidOut(15, 2);
    // Preset 1's GSK table points at exactly preset 0's GSK table; an identical range is accepted,
    // unlike the partial overlap above.
    shared.addresses[{1, 5}] = ZntPresetTable::laidOutAddress(0, 5);
    connectWith(shared, {ONUC_25, SNUC_25});
    EXPECT_TRUE(has(PropertyIdList::getPresetGskTablePropertyId(1)));
    set->createConnectionStateTransaction().disconnectCore();

    // With zero presets the core sends no query, and ALL_VALID_LENS_RANGES holds no value at all.
    start(ZntPresetTable::laidOut(15, 0));
    ASSERT_TRUE(connect().isOk());
    EXPECT_TRUE(queries().empty());
    EXPECT_FALSE(get<std::vector<PresetId>>(PropertyIdList::ALL_VALID_LENS_RANGES).has_value());
}

TEST_F(ZntPresets, IdentityAndVersionGateTheCalibrationProperties) {
    connectWith(ZntPresetTable::laidOut(15, 4), {ONUC_25, SNUC_25, UNDEFINED_VERSION, NO_LENS});
    struct Row {
        uint32_t preset;
        bool gain, onuc, snucMatrix, snucTable;
    };
    // ONUC adds the offset matrix, and SNUC adds the SNUC matrix and table. An undefined version
    // leaves only gain and tint, and an undefined lens leaves only the identity. Every property
    // exists; only readability changes.
    for (const Row& row : {Row{0, true, true, false, false}, Row{1, true, false, true, true},
                           Row{2, true, false, false, false}, Row{3, false, false, false, false}}) {
        SCOPED_TRACE(row.preset);
        EXPECT_TRUE(has(PropertyIdList::getPresetGainMatrixPropertyId(row.preset)));
        EXPECT_EQ(readable(PropertyIdList::getPresetGainMatrixPropertyId(row.preset)), row.gain);
        EXPECT_EQ(readable(PropertyIdList::getPresetTintPropertyId(row.preset)), row.gain);
        EXPECT_EQ(readable(PropertyIdList::getPresetOnucMatrixPropertyId(row.preset)), row.onuc);
        EXPECT_EQ(readable(PropertyIdList::getPresetSnucMatrixPropertyId(row.preset)), row.snucMatrix);
        EXPECT_EQ(readable(PropertyIdList::getPresetSnucTablePropertyId(row.preset)), row.snucTable);
        EXPECT_TRUE(readable(PropertyIdList::getPresetIdPropertyId(row.preset)));
    }
    auto id = get<PresetId>(PropertyIdList::getPresetIdPropertyId(1));
    ASSERT_TRUE(id.hasOkValue());
    EXPECT_EQ(id->getValue(), SNUC_25);
    // The text form is the PresetId string, with ONUC as the version name.
    EXPECT_EQ(transaction().getValueAsString(PropertyIdList::getPresetIdPropertyId(0)),
              "Lens 25 mm f/1.20, Range -50 \u00B0C ... +160 \u00B0C, LensVariant A, version ONUC");
}

TEST_F(ZntPresets, LoaderHasNoPresetsAndAReconnectBringsThemBack) {
    start(ZntPresetTable::laidOut(15, 1));
    setPresetId(0, ONUC_25);
    // In Loader mode the connect builds no preset properties.
    act([](ZntCore& core, sim::CameraControl& control) { core.setMode(control, sim::ZntMode::Loader); });
    ASSERT_TRUE(connect().isOk());
    EXPECT_FALSE(has(PropertyIdList::getPresetIdPropertyId(0)));
    act([](ZntCore& core, sim::CameraControl& control) { core.setMode(control, sim::ZntMode::MainUser); });
    // Two rounds check that each connect in MainUser builds the presets again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(connect().isOk());
        EXPECT_TRUE(readable(PropertyIdList::getPresetGainMatrixPropertyId(0)));
    }
}

TEST_F(ZntPresets, ReconnectWithFewerPresetsDropsTheirLensRanges) {
    connectWith(ZntPresetTable::laidOut(15, 3), {ONUC_25, SNUC_25, UNDEFINED_VERSION});
    auto all = get<std::vector<PresetId>>(PropertyIdList::ALL_VALID_LENS_RANGES);
    ASSERT_TRUE(all.hasOkValue());
    EXPECT_EQ(all->getValue().size(), 3u);
    // Active index 2 stays in the camera and becomes invalid after the reconnect below.
    pokeWord(ZntPresetTable::CURRENT_INDEX, 2);
    ASSERT_TRUE(get<PresetId>(PropertyIdList::ACTIVE_LENS_RANGE).hasOkValue());

    // Rewrites the descriptor so the next connect finds one preset of 15 attributes. Preset 1 and
    // its lens range disappear, and active index 2 is now past the count of 1.
    pokeWord(ZntPresetTable::DESCRIPTOR, 15u | (1u << 16));
    ASSERT_TRUE(connect().isOk());
    EXPECT_FALSE(has(PropertyIdList::getPresetIdPropertyId(1)));
    all = get<std::vector<PresetId>>(PropertyIdList::ALL_VALID_LENS_RANGES);
    ASSERT_TRUE(all.hasOkValue());
    EXPECT_EQ(all->getValue(), std::vector<PresetId>{ONUC_25});
    expectError(get<PresetId>(PropertyIdList::ACTIVE_LENS_RANGE), "Invalid preset", "preset index: 2 presets count: 1");
    EXPECT_EQ(transaction().getValueAsString(PropertyIdList::ALL_VALID_LENS_RANGES), "Presets count: 1");
}

TEST_F(ZntPresets, TimeStampsCoverTheWordAndRefuseWhatItCannotHold) {
    connectWith(ZntPresetTable::laidOut(15, 2), {ONUC_25, SNUC_25}, true);
    const uint32_t first = ZntPresetTable::laidOutAddress(0, 1);
    pokeWord(first, 0);
    // Timestamp words are unsigned seconds since 1970: 0 is the epoch and 0xFFFFFFFF (4294967295
    // s) is 2106-02-07 06:28:15.
    pokeWord(ZntPresetTable::laidOutAddress(1, 1), 0xFFFFFFFF);
    auto stamp = get<ptime>(PropertyIdList::getPresetTimestampPropertyId(0));
    ASSERT_TRUE(stamp.hasOkValue());
    EXPECT_EQ(stamp->getValue(), time_from_string("1970-01-01 00:00:00"));
    stamp = get<ptime>(PropertyIdList::getPresetTimestampPropertyId(1));
    ASSERT_TRUE(stamp.hasOkValue());
    EXPECT_EQ(stamp->getValue(), time_from_string("2106-02-07 06:28:15"));

    const PropertyId id = PropertyIdList::getPresetTimestampPropertyId(0);
    // 2024-05-06 07:08:09 is 1714979289 seconds after the epoch, which is the word stored.
    ASSERT_TRUE(put(id, time_from_string("2024-05-06 07:08:09")).isOk());
    EXPECT_EQ(peekWord(first), 1714979289u);
    // One second either side of the bounds, not_a_date_time and positive infinity are each
    // refused, and the stored word keeps its earlier value every time.
    for (const ptime& refused : {time_from_string("1969-12-31 23:59:59"), time_from_string("2106-02-07 06:28:16"),
                                 ptime(boost::posix_time::not_a_date_time), ptime(boost::posix_time::pos_infin)}) {
        SCOPED_TRACE(boost::posix_time::to_simple_string(refused));
        const VoidResult result = put(id, refused);
        EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid value!");
        EXPECT_NE(result.getDetailErrorMessage().find("min: 1970-01-01T00:00:00 max: 2106-02-07T06:28:15"),
                  std::string::npos)
            << result.getDetailErrorMessage();
        EXPECT_EQ(peekWord(first), 1714979289u);
    }
}

TEST_F(ZntPresets, PresetIdWriteStoresTheCodesAndUserModeCannotWriteIt) {
    connectWith(ZntPresetTable::laidOut(15, 1), {ONUC_25}, true);
    const PropertyId id = PropertyIdList::getPresetIdPropertyId(0);
    // In admin mode the write stores the encoded word of the new identity.
    ASSERT_TRUE(put(id, SNUC_25).isOk());
    EXPECT_EQ(peekWord(ZntPresetTable::laidOutAddress(0, ID_CODE)), encodePresetIdZnt640(SNUC_25).getValue());
    // After switching to MainUser and reconnecting, the property is read-only and still reads the
    // identity written in admin mode.
    act([](ZntCore& core, sim::CameraControl& control) { core.setMode(control, sim::ZntMode::MainUser); });
    ASSERT_TRUE(connect().isOk());
    EXPECT_EQ(put(id, ONUC_25).getGeneralErrorMessage(), "Unable to write!");
    auto read = get<PresetId>(id);
    ASSERT_TRUE(read.hasOkValue());
    EXPECT_EQ(read->getValue(), SNUC_25);
}

TEST_F(ZntPresets, GainMatrixRoundTripsAndRefusesNonFiniteElements) {
    connectWith(ZntPresetTable::laidOut(15, 1), {ONUC_25});
    const PropertyId id = PropertyIdList::getPresetGainMatrixPropertyId(0);
    const uint32_t address = ZntPresetTable::laidOutAddress(0, 3);
    // Elements pack two per 32-bit word, the first element in the low half. 1.0 → 0x4000 and 4.0 →
    // 0xFFFF give 0xFFFF4000, then 0.5 → 0x2000 and 1.0 give 0x40002000.
    NucMatrix matrix{std::vector<float>(presets::MATRIX_SIZE, 1.0f)};
    matrix.data[1] = 4.0f;
    matrix.data[2] = 0.5f;
    ASSERT_TRUE(put(id, matrix).isOk());
    ASSERT_TRUE(transaction().getLastWriteResult(id).isOk());
    EXPECT_EQ(peekWord(address), 0xFFFF4000u);
    EXPECT_EQ(peekWord(address + 4), 0x40002000u);
    // resetValue drops the value so the next get reads the camera. 4.0 comes back as 0xFFFF /
    // 16384, and index 307199 is the last element.
    transaction().resetValue(id);
    auto read = get<NucMatrix>(id);
    ASSERT_TRUE(read.hasOkValue());
    EXPECT_EQ(read->getValue().data[1], 0xFFFF / 16384.0f);
    EXPECT_EQ(read->getValue().data[614399 / 2], 1.0f);
    EXPECT_EQ(transaction().getValueAsString(id), "Matrix size: 307200");

    expectError(put(id, NucMatrix{std::vector<float>(presets::MATRIX_SIZE - 1, 1.0f)}), "Invalid matrix!",
                "size: 307199 expected: 307200");
    // A NaN at element 7 fails the write; frames are cleared first so the check below sees only
    // this write's traffic.
    NucMatrix broken = matrix;
    broken.data[7] = std::nanf("");
    camera->clearFrames();
    put(id, broken);
    expectError(transaction().getLastWriteResult(id), "Invalid value!", "value: nan min: 0 max: 4");
    // Only the read-back of the failed write reaches the matrix.
    for (const sim::ReceivedFrame& frame : camera->frames()) {
        const bool inside = frame.address >= address && frame.address < address + presets::MATRIX_BYTES;
        EXPECT_FALSE(inside && frame.command != testutil::READ_COMMAND) << frame.address;
    }
}

TEST_F(ZntPresets, MatrixProgressCountsBytesAndACancelStopsTheRead) {
    connectWith(ZntPresetTable::laidOut(15, 1), {ONUC_25});
    const PropertyId id = PropertyIdList::getPresetOnucMatrixPropertyId(0);
    const auto& progress = set->getCommunicationProgressNotifier();
    std::vector<std::pair<std::string, int32_t>> bound;
    int32_t last = 0;
    // Records each bound task's name and total, and the latest position reached.
    auto started = progress->boundTaskStarted.connect(
        [&](const std::string& name, int32_t total, bool) { bound.emplace_back(name, total); });
    auto advanced = progress->taskAdvanced.connect(
        [&](int32_t position, const std::string&, const int32_t&, bool) { last = position; });
    ASSERT_TRUE(get<NucMatrix>(id).hasOkValue());
    ASSERT_FALSE(bound.empty());
    // The total is the matrix byte count, 614400, and the task names presets from 1, so index 0
    // appears as preset 1; the last position reaches the total.
    EXPECT_EQ(bound.back(), (std::pair<std::string, int32_t>{"reading preset 1 onuc matrix", 614400}));
    EXPECT_EQ(last, 614400);

    // The value is reset so the next get reads again. The slot below cancels on the first advance,
    // so that read ends in an error after fewer than 100 frames.
    transaction().resetValue(id);
    camera->clearFrames();
    auto cancel = progress->taskAdvanced.connect(
        [&](int32_t, const std::string&, const int32_t&, bool) { progress->cancelProgress(); });
    auto cancelled = get<NucMatrix>(id);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_FALSE(cancelled->isOk());
    EXPECT_LT(camera->frameCount(), 100u);
}

class ZntLensRanges : public ZntPresets {
protected:
    void SetUp() override {
        // Preset 2 has no lens and preset 3 repeats ONUC_25, for the derivation and first-match
        // tests.
        connectWith(ZntPresetTable::laidOut(15, 4), {ONUC_25, SNUC_25, NO_LENS, ONUC_25});
        set->getCommunicationProgressNotifier();
    }

    // Counts writes of SET_SELECTED_PRESET to the trigger address.
    size_t triggersFired() const {
        size_t count = 0;
        for (uint32_t word : wordsWrittenAt(ZntCore::TRIGGER)) {
            count += word == ZntPresetTable::SET_SELECTED_PRESET ? 1 : 0;
        }
        return count;
    }
};

TEST_F(ZntLensRanges, DerivedFromTheIndexesAndThePresets) {
    // Index 1 names SNUC_25; the valid list drops the lensless preset 2 but keeps the duplicate at
    // 3.
    pokeWord(ZntPresetTable::CURRENT_INDEX, 1);
    auto active = get<PresetId>(PropertyIdList::ACTIVE_LENS_RANGE);
    ASSERT_TRUE(active.hasOkValue());
    EXPECT_EQ(active->getValue(), SNUC_25);
    auto all = get<std::vector<PresetId>>(PropertyIdList::ALL_VALID_LENS_RANGES);
    ASSERT_TRUE(all.hasOkValue());
    EXPECT_EQ(all->getValue(), (std::vector<PresetId>{ONUC_25, SNUC_25, ONUC_25}));

    ASSERT_TRUE(connect().isOk());
    // Index 4 equals the count of 4 and is refused. The selected index is read the same way, so 3
    // gives ONUC_25.
    pokeWord(ZntPresetTable::CURRENT_INDEX, 4);
    expectError(get<PresetId>(PropertyIdList::ACTIVE_LENS_RANGE), "Invalid preset", "preset index: 4 presets count: 4");
    pokeWord(ZntPresetTable::SELECTED_INDEX, 3);
    auto selected = get<PresetId>(PropertyIdList::SELECTED_LENS_RANGE_CURRENT);
    ASSERT_TRUE(selected.hasOkValue());
    EXPECT_EQ(selected->getValue(), ONUC_25);
}

TEST_F(ZntLensRanges, SelectionWritesTheFirstMatchingIndexAndRefusesOthers) {
    const PropertyId selected = PropertyIdList::SELECTED_LENS_RANGE_CURRENT;
    // ONUC_25 matches presets 0 and 3, and the first, 0, is written. A second identical put writes
    // nothing, since the index already holds 0.
    pokeWord(ZntPresetTable::SELECTED_INDEX, 1);
    ASSERT_TRUE(put(selected, ONUC_25).isOk());
    EXPECT_EQ(wordsWrittenAt(ZntPresetTable::SELECTED_INDEX), std::vector<uint32_t>{0});
    ASSERT_TRUE(put(selected, ONUC_25).isOk());
    EXPECT_EQ(wordsWrittenAt(ZntPresetTable::SELECTED_INDEX).size(), 1u);

    // No variant B SNUC preset exists; the message names only lens and range.
    PresetId otherVariant = SNUC_25;
    otherVariant.lensVariant = LensVariant::B;
    expectError(put(selected, otherVariant), "Invalid lens range combination!",
                "preset for lens: 25 mm f/1.20 and range: -50 \u00B0C ... +600 \u00B0C not found");
    // A default identity has no lens and is refused; an undefined range is refused the same way.
    expectError(put(selected, PresetId{}), "Lens not defined!", "");
    PresetId noRange = ONUC_25;
    noRange.range = Range::NOT_DEFINED;
    expectError(put(selected, noRange), "Range not defined!", "");
    // The active range is read-only.
    EXPECT_EQ(put(PropertyIdList::ACTIVE_LENS_RANGE, ONUC_25).getGeneralErrorMessage(), "Unable to write!");
}

TEST_F(ZntLensRanges, SwitchWritesOnlyWhatDiffersAndFiresOnlyWhenNotActive) {
    // Preset 0 is already active, so switching to ONUC_25 writes nothing and fires no trigger.
    pokeWord(ZntPresetTable::CURRENT_INDEX, 0);
    pokeWord(ZntPresetTable::SELECTED_INDEX, 1);
    camera->clearFrames();
    ASSERT_TRUE(set->setLensRangeCurrent(ONUC_25, notifier->getOrCreateProgressController()).isOk());
    EXPECT_EQ(triggersFired(), 0u);
    EXPECT_TRUE(wordsWrittenAt(ZntPresetTable::SELECTED_INDEX).empty());

    // Selected already, not active: only the trigger.
    ASSERT_TRUE(get<PresetId>(PropertyIdList::SELECTED_LENS_RANGE_CURRENT).hasOkValue());
    camera->clearFrames();
    // SNUC_25 is already selected at index 1, so only the trigger is written; the simulator then
    // makes index 1 current.
    ASSERT_TRUE(set->setLensRangeCurrent(SNUC_25, notifier->getOrCreateProgressController()).isOk());
    EXPECT_EQ(triggersFired(), 1u);
    EXPECT_TRUE(wordsWrittenAt(ZntPresetTable::SELECTED_INDEX).empty());
    EXPECT_EQ(peekWord(ZntPresetTable::CURRENT_INDEX), 1u);
    // refreshProperties re-reads the active range into the given transaction, which then shows
    // SNUC_25.
    std::optional<Properties::PropertiesTransaction> refresh = transaction();
    set->refreshProperties({PropertyIdList::ACTIVE_LENS_RANGE}, refresh);
    ASSERT_TRUE(refresh);
    auto active = refresh->getValue<PresetId>(PropertyIdList::ACTIVE_LENS_RANGE);
    ASSERT_TRUE(active.hasOkValue());
    EXPECT_EQ(active->getValue(), SNUC_25);
}

TEST_F(ZntLensRanges, FailedIndexWriteIsReturnedAndFiresNothing) {
    pokeWord(ZntPresetTable::CURRENT_INDEX, 0);
    // Every write to the selected index fails with status 4.
    sim::FaultRule rule;
    rule.fault = sim::Fault::errorStatus(4);
    rule.command = WRITE_COMMAND;
    rule.firstAddress = ZntPresetTable::SELECTED_INDEX;
    rule.lastAddress = ZntPresetTable::SELECTED_INDEX;
    camera->addRule(rule);
    std::vector<std::string> errors;
    auto slot = notifier->errorMessage.connect([&](const std::string& text) { errors.push_back(text); });
    camera->clearFrames();
    // The failed index write is returned and the trigger never fires. The notifier reports the
    // error text once, and the selected range's last write result carries the same error.
    const VoidResult result = set->setLensRangeCurrent(SNUC_25, notifier->getOrCreateProgressController());
    EXPECT_FALSE(result.isOk());
    EXPECT_EQ(triggersFired(), 0u);
    EXPECT_EQ(errors, std::vector<std::string>{result.toString()});
    const VoidResult last = transaction().getLastWriteResult(PropertyIdList::SELECTED_LENS_RANGE_CURRENT);
    EXPECT_EQ(last.getGeneralErrorMessage(), result.getGeneralErrorMessage());
}

} // namespace
} // namespace core
