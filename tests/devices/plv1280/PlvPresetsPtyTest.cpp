/*
 * Exercises the PLV1280 preset properties against a simulated camera: reading each slot's metadata
 * document, rebuilding or refusing document writes, and switching the active preset by identity or
 * by index. The PlvPresets fixture seeds the simulator's preset set and places a 32-byte
 * zero-padded article text at 0x130. It then switches the core to admin, connects and clears the
 * recorded frames, so each test sees only the traffic it causes. Reads and writes go through a
 * properties transaction, and tests compare values and error texts, the files the simulator holds,
 * and the frames or words it received.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "core/devices/plv1280/CborJson.h"
#include "core/devices/plv1280/PlvPresetMetadata.h"
#include "core/properties/PropertyIdList.h"
#include "tests/devices/plv1280/PlvTestSupport.h"
#include "tests/sim/CameraModel.h"
#include "tests/sim/CoreRegisters.h"
#include "tests/sim/Fault.h"
#include "tests/sim/PlvPresets.h"
#include "tests/sim/WireFrame.h"

namespace {

using namespace core;
using plvtest::WRITE_COMMAND;
namespace pt = boost::posix_time;

// Every preset identity in these tests carries this version.
constexpr PresetVersion::Item SNUC = PresetVersion::PRESET_VERSION_WITH_SNUC;
// The identities the seeded slots 0 and 2 are expected to hold; they differ only in range.
const PresetId PRESET_0{Lens::PLV_35, LensVariant::A, SNUC, Range::R1};
const PresetId PRESET_2{Lens::PLV_35, LensVariant::A, SNUC, Range::R2};

class PlvPresets : public plvtest::PlvFixture {
protected:
    void SetUp() override {
        PlvFixture::SetUp();
        act([](sim::PlvCore& core, sim::CameraControl& control) {
            sim::seedPlvPresetTestSet(control);
            // The text is shorter than 32 bytes, so the rest of the buffer stays zero.
            std::vector<uint8_t> article(32, 0);
            const std::string text = "PLV1280-R-S-E25-30";
            std::copy(text.begin(), text.end(), article.begin());
            // Identity writes read this article number before touching the file system, as the
            // empty-slot test checks through the first recorded frame.
            control.model.poke(0x130, article);
            core.setAdmin(control, true);
        });
        // An ASSERT inside SetUp stops the test before its body runs when the connection fails.
        ASSERT_TRUE(connect().isOk());
        // Clearing here keeps the connect traffic out of camera->frames(), which some tests
        // inspect from the first frame on.
        camera->clearFrames();
    }

    // Each call opens a new transaction that ends with the statement, so get and put must not be
    // called while a local transaction is still open on this thread, or the second would wait for
    // the first.
    Properties::PropertiesTransaction transaction() { return set->createPropertiesTransaction(); }
    template <typename T>
    OptionalResult<T> get(PropertyId id) {
        return transaction().getValue<T>(id);
    }
    // put reports only whether the value was taken; the device's outcome is read afterwards with
    // getLastWriteResult, as several tests do after a put that returned ok.
    template <typename T>
    VoidResult put(PropertyId id, const T& value) {
        return transaction().setValue<T>(id, value);
    }
    // Writes the word straight into the simulator's memory, so a cached property value stays stale
    // until the test invalidates it.
    void pokeWord(uint32_t address, uint32_t word) {
        act([&](sim::PlvCore&, sim::CameraControl& control) { control.model.poke(address, sim::wordBytes(word)); });
    }
};

// ASSERT_TRUE here returns only from this helper, so the calling test goes on after a missing
// value.
template <typename T>
void expectError(const OptionalResult<T>& value, const std::string& general, const std::string& detail) {
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->getGeneralErrorMessage(), general);
    EXPECT_EQ(value->getDetailErrorMessage(), detail);
}

TEST_F(PlvPresets, SlotsReadTheirFilesAndTheIdentityGovernsTheRest) {
    // The seeded available-index register lists slots 0 and 2 to 5; slot 1 is not among them.
    EXPECT_EQ(get<std::vector<unsigned int>>(PropertyIdList::AVAILABLE_PRESET_INDEXES)->getValue(),
              (std::vector<unsigned int>{0, 2, 3, 4, 5}));
    EXPECT_EQ(get<PresetId>(PropertyIdList::getPresetIdPropertyId(0))->getValue(), PRESET_0);
    EXPECT_EQ(get<PresetId>(PropertyIdList::getPresetIdPropertyId(5))->getValue(),
              (PresetId{Lens::PLV_9, LensVariant::C, SNUC, Range::HIGH_GAIN}));
    // A lens text that does not parse is no preset, and no error.
    EXPECT_EQ(get<PresetId>(PropertyIdList::getPresetIdPropertyId(7))->getValue(), PresetId{});
    // Slot 3's file does not decode as CBOR, which surfaces as the conversion error rather than a
    // value.
    EXPECT_EQ(get<PresetId>(PropertyIdList::getPresetIdPropertyId(3))->getGeneralErrorMessage(),
              connection::CBOR_CONVERSION_ERROR);
    // Slot 4 decodes, but its bolometer_kind is 3 where 2 is required, so the metadata is rejected
    // with both texts.
    expectError(get<PresetId>(PropertyIdList::getPresetIdPropertyId(4)), "Invalid preset metadata!",
                "bolometer_kind: 3 expected: 2");

    // The time stamp keeps milliseconds: 07:08:09 plus 10 ms.
    EXPECT_EQ(get<pt::ptime>(PropertyIdList::getPresetTimestampPropertyId(2))->getValue(),
              pt::ptime(boost::gregorian::date(2024, 5, 6), pt::time_duration(7, 8, 9) + pt::milliseconds(10)));
    EXPECT_EQ(get<unsigned int>(PropertyIdList::getPresetGfidPropertyId(5))->getValue(), 179u);
    EXPECT_EQ(get<SensorCint::Item>(PropertyIdList::getPresetCintPropertyId(0))->getValue(),
              SensorCint::CINT_6_0_GAIN_1_00);
    auto t = transaction();
    // The other fields follow the identity: slot 7's identity is the empty preset and slot 1 holds
    // no document, so neither GSK is readable.
    EXPECT_FALSE(t.isPropertyReadable(PropertyIdList::getPresetGskPropertyId(7)));
    EXPECT_FALSE(t.isPropertyReadable(PropertyIdList::getPresetGskPropertyId(1)));
    // Slot 0 has a valid identity, so its GSK may be written; the value 1024 below is still
    // refused by range.
    EXPECT_TRUE(t.isPropertyWritable(PropertyIdList::getPresetGskPropertyId(0)));
    // On the open transaction: a second one on this thread would wait for it for ever.
    EXPECT_EQ(t.setValue<unsigned int>(PropertyIdList::getPresetGskPropertyId(0), 1024).getGeneralErrorMessage(),
              "Value out of range!");
}

TEST_F(PlvPresets, IdentityWriteIntoAnEmptySlotCreatesTheDocument) {
    const PresetId id{Lens::PLV_50, LensVariant::B, SNUC, Range::R3};
    // Slot 1 has no document yet; the write creates one rather than failing.
    ASSERT_TRUE(put<PresetId>(PropertyIdList::getPresetIdPropertyId(1), id).isOk());
    // The put only took the value; a failed file write would show here.
    ASSERT_TRUE(set->createPropertiesTransaction().getLastWriteResult(PropertyIdList::getPresetIdPropertyId(1)).isOk());
    const auto stored = camera->readFile("/presets/1/metadata.cbor");
    ASSERT_TRUE(stored);
    const auto document = connection::decodeCborJson(*stored);
    ASSERT_TRUE(document.isOk());
    // The lens text is built from the identity's lens and variant, and a new document starts with
    // time stamp 0.
    EXPECT_EQ(document.getValue().at("lens").as_string(), "L-PLV-50-HE25-B");
    EXPECT_EQ(document.getValue().at("timestamp_ms").as_uint64(), 0u);
    // The article number was read before the file system was touched.
    const auto frames = camera->frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().address, 0x130u);

    auto t = transaction();
    // Invalidating forces the identity to be read back from the new file rather than taken from
    // the value just written.
    t.invalidateValue(PropertyIdList::getPresetIdPropertyId(1));
    EXPECT_EQ(t.getValue<PresetId>(PropertyIdList::getPresetIdPropertyId(1))->getValue(), id);
    // The scalars not written come from the default document: gsk 368, and cint 5, which reads as
    // CINT_6_0_GAIN_1_00.
    EXPECT_EQ(t.getValue<unsigned int>(PropertyIdList::getPresetGskPropertyId(1))->getValue(), 368u);
    EXPECT_EQ(t.getValue<SensorCint::Item>(PropertyIdList::getPresetCintPropertyId(1))->getValue(),
              SensorCint::CINT_6_0_GAIN_1_00);
}

TEST_F(PlvPresets, TimeStampWritesRefuseTimesThatAreNoDate) {
    const PropertyId id = PropertyIdList::getPresetTimestampPropertyId(0);
    const auto before = camera->readFile("/presets/0/metadata.cbor");
    // One value is no time at all; the other lies one second before 1970, outside the unsigned
    // millisecond count timestamp_ms holds. Each put is accepted, then the write fails and the
    // file keeps its bytes.
    for (const pt::ptime& time : {pt::ptime(pt::not_a_date_time), pt::ptime(boost::gregorian::date(1969, 12, 31),
                                                                            pt::time_duration(23, 59, 59))}) {
        SCOPED_TRACE(pt::to_simple_string(time));
        ASSERT_TRUE(put<pt::ptime>(id, time).isOk());
        EXPECT_FALSE(transaction().getLastWriteResult(id).isOk());
        // An unchanged file shows nothing reached it, not even the open for writing that empties a
        // file.
        EXPECT_EQ(camera->readFile("/presets/0/metadata.cbor"), before);
    }
}

// What preset 0's document holds: the lens text and name ("" when there are none), the
// time stamp and the decoded scalars.
struct StoredPreset {
    std::string lens;
    std::string name;
    uint64_t timestampMs = 0;
    boost::json::object scalars;
    // The defaulted comparison checks all four members, so an extra or missing scalar fails the
    // test as well.
    bool operator==(const StoredPreset&) const = default;
};

// Lets googletest print a StoredPreset in a failed EXPECT_EQ instead of raw bytes.
void PrintTo(const StoredPreset& stored, std::ostream* out) {
    *out << "lens \"" << stored.lens << "\" name \"" << stored.name << "\" timestamp_ms " << stored.timestampMs << " scalars "
         << boost::json::serialize(stored.scalars);
}

// The scalars a rebuilt document is expected to hold, each case changing only the field it writes.
boost::json::object defaultScalars() {
    return {{"gsk", 368u}, {"gfid", 179u}, {"cint", 5u}, {"tint", 1260u}};
}

// Command code of a file-write chunk, matched by the fault rule below.
constexpr uint8_t FILE_WRITE_COMMAND = 0x93;

// A write that fails part way leaves the document empty or cut. A read reports that it
// does not decode; the next write of any of its fields starts from the default document,
// with the identity only when it is the identity that is written.
TEST_F(PlvPresets, WritesRebuildADocumentThatDoesNotDecode) {
    const std::string path = "/presets/0/metadata.cbor";
    const PropertyId gfid = PropertyIdList::getPresetGfidPropertyId(0);
    // Reads the file back and yields nothing when it is missing, does not decode, is not an
    // object, has scalars that fail to decode or a bolometer_kind other than 2; a missing lens or
    // name becomes "".
    const auto stored = [&]() -> std::optional<StoredPreset> {
        const auto bytes = camera->readFile(path);
        if (!bytes) {
            return std::nullopt;
        }
        const auto decoded = connection::decodeCborJson(*bytes);
        if (!decoded.isOk() || !decoded.getValue().is_object()) {
            return std::nullopt;
        }
        const boost::json::object& document = decoded.getValue().get_object();
        const auto scalars = decodePlvPresetScalars(document);
        if (!scalars.isOk() || document.at("bolometer_kind") != 2u) {
            return std::nullopt;
        }
        const auto text = [&](const char* key) {
            const boost::json::value* member = document.if_contains(key);
            return member != nullptr ? std::string(member->as_string()) : std::string();
        };
        return StoredPreset{text("lens"), text("name"), document.at("timestamp_ms").as_uint64(),
                            scalars.getValue()};
    };

    // The chunk and the chunk of the retry are refused: the open for writing emptied the file.
    sim::FaultRule refused;
    refused.fault = sim::Fault::errorStatus(sim::wire::status::FILE_ERROR);
    refused.command = FILE_WRITE_COMMAND;
    refused.limit = 2;
    camera->addRule(refused);
    ASSERT_TRUE(put<unsigned int>(PropertyIdList::getPresetGskPropertyId(0), 400).isOk());
    EXPECT_FALSE(transaction().getLastWriteResult(PropertyIdList::getPresetGskPropertyId(0)).isOk());
    camera->clearFaults();
    // This empty file is the same state as the first cut below.
    ASSERT_EQ(camera->readFile(path), std::vector<uint8_t>{});

    // whole is a valid document whose identity reads as PRESET_0, checked at the start of each
    // iteration; the cuts are its empty and half-length prefixes.
    const std::vector<uint8_t> whole = sim::plvPresetMetadata({});
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cuts = {
        {"cut to 0 bytes", {}},
        {"cut mid-way", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)},
    };
    // Stored as timestamp_ms 1714979289000: the seconds from 1970 to 2024-05-06 07:08:09 UTC,
    // 1714979289, times 1000.
    const pt::ptime time(boost::gregorian::date(2024, 5, 6), pt::time_duration(7, 8, 9));
    const PresetId identity{Lens::PLV_50, LensVariant::B, SNUC, Range::R3};
    // One case: the property written, how to write it and the document expected afterwards.
    struct Write {
        const char* name;
        PropertyId id;
        std::function<VoidResult()> put;
        StoredPreset expected;
    };
    // Returns the default scalars with one key replaced, e.g. scalarsWith("gsk", 400) for the GSK
    // write.
    const auto scalarsWith = [](const char* key, uint64_t value) {
        boost::json::object scalars = defaultScalars();
        scalars[key] = value;
        return scalars;
    };
    // Only the identity write brings a lens text and a name ("R3" for Range::R3). The others leave
    // both empty and keep the default scalars except their own, e.g. CINT_2_0_GAIN_3_00 is stored
    // as cint 1.
    const std::vector<Write> writes = {
        {"identity", PropertyIdList::getPresetIdPropertyId(0),
         [&] { return put<PresetId>(PropertyIdList::getPresetIdPropertyId(0), identity); },
         {"L-PLV-50-HE25-B", "R3", 0, defaultScalars()}},
        {"time stamp", PropertyIdList::getPresetTimestampPropertyId(0),
         [&] { return put<pt::ptime>(PropertyIdList::getPresetTimestampPropertyId(0), time); },
         {"", "", 1714979289000, defaultScalars()}},
        {"gsk", PropertyIdList::getPresetGskPropertyId(0),
         [&] { return put<unsigned int>(PropertyIdList::getPresetGskPropertyId(0), 400); },
         {"", "", 0, scalarsWith("gsk", 400)}},
        {"cint", PropertyIdList::getPresetCintPropertyId(0),
         [&] { return put<SensorCint::Item>(PropertyIdList::getPresetCintPropertyId(0), SensorCint::CINT_2_0_GAIN_3_00); },
         {"", "", 0, scalarsWith("cint", 1)}},
    };
    // Each of the four writes is tried on each of the two cuts, eight runs, each starting from the
    // whole document.
    for (const auto& [cutName, bytes] : cuts) {
        for (const Write& write : writes) {
            SCOPED_TRACE(cutName + ", " + write.name);
            // The identity is known, so the other fields can be written at all.
            camera->writeFile(path, whole);
            {
                auto t = transaction();
                t.invalidateValue(PropertyIdList::getPresetIdPropertyId(0));
                t.invalidateValue(write.id);
                ASSERT_EQ(t.getValue<PresetId>(PropertyIdList::getPresetIdPropertyId(0))->getValue(), PRESET_0);
            }
            // Replaced behind the properties' back: the cached identity stays PRESET_0 while the
            // file no longer decodes.
            camera->writeFile(path, bytes);
            {
                auto t = transaction();
                t.invalidateValue(gfid);
                // The fresh gfid read shows the transaction sees the cut file and not a cached
                // value.
                const auto read = t.getValue<unsigned int>(gfid);
                ASSERT_TRUE(read.has_value());
                EXPECT_EQ(read->getGeneralErrorMessage(), connection::CBOR_CONVERSION_ERROR);
            }

            // Writing into the cut file must succeed and rebuild the document from the defaults.
            ASSERT_TRUE(write.put().isOk());
            const VoidResult result = transaction().getLastWriteResult(write.id);
            EXPECT_TRUE(result.isOk()) << result.toString() << " / " << result.getDetailErrorMessage();
            EXPECT_EQ(stored(), write.expected);
        }
    }
}

// Only a document that does not decode is rebuilt: one that decodes but breaks the
// rules still fails the write, and the file stays as it was.
TEST_F(PlvPresets, IdentityWriteStillRefusesADocumentThatBreaksTheRules) {
    // Slot 4 already decodes with bolometer_kind 3; its bytes are kept to show the refused write
    // leaves them alone.
    const auto before = camera->readFile("/presets/4/metadata.cbor");
    const PropertyId id = PropertyIdList::getPresetIdPropertyId(4);
    // The put is accepted, and the refusal shows in the last write result with the same texts a
    // read of slot 4 gives.
    ASSERT_TRUE(put<PresetId>(id, PRESET_2).isOk());
    const VoidResult result = transaction().getLastWriteResult(id);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Invalid preset metadata!");
    EXPECT_EQ(result.getDetailErrorMessage(), "bolometer_kind: 3 expected: 2");
    EXPECT_EQ(camera->readFile("/presets/4/metadata.cbor"), before);
}

TEST_F(PlvPresets, LensRangeSelection) {
    // The core's current index is 0 at start, so the active range is slot 0's identity.
    EXPECT_EQ(get<PresetId>(PropertyIdList::ACTIVE_LENS_RANGE)->getValue(), PRESET_0);
    // Preset 4's identity is an error: the list fails as a whole.
    EXPECT_FALSE(get<std::vector<PresetId>>(PropertyIdList::ALL_VALID_LENS_RANGES)->isOk());
    // 0x105 sets bits 0, 2 and 8; only bits 0 to 7 count, so the list becomes slots 0 and 2 and
    // the erroneous slot 4 drops out.
    pokeWord(sim::PLV_AVAILABLE_PRESET_INDEXES, 0x105);
    {
        auto t = transaction();
        // Invalidating makes the poked word be read, and the list of valid ranges is derived from
        // it.
        t.invalidateValue(PropertyIdList::AVAILABLE_PRESET_INDEXES);
        EXPECT_EQ(t.getValue<std::vector<PresetId>>(PropertyIdList::ALL_VALID_LENS_RANGES)->getValue(),
                  (std::vector<PresetId>{PRESET_0, PRESET_2}));
    }
    const PropertyId selected = PropertyIdList::SELECTED_LENS_RANGE_CURRENT;
    PresetId r3 = PRESET_0;
    r3.range = Range::R3;
    // Slots 0 and 2 cover only R1 and R2 of PLV_35, so R3 has no preset; the detail names the lens
    // by its display text and the range by its temperature span.
    const VoidResult refused = put<PresetId>(selected, r3);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Invalid lens range combination!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "preset for lens: " + Lens::ALL_ITEMS.at(Lens::PLV_35).displayText + " and range: +300 °C ... +1500 °C not found");
    PresetId noLens = PRESET_0;
    noLens.lens = Lens::NOT_DEFINED;
    // An undefined lens gets its own general text.
    EXPECT_EQ(put<PresetId>(selected, noLens).getGeneralErrorMessage(), "Lens not defined!");
    // An unlisted lens names itself by number.
    PresetId unlisted = PRESET_0;
    unlisted.lens = static_cast<Lens::Item>(77);
    EXPECT_EQ(put<PresetId>(selected, unlisted).getDetailErrorMessage(),
              "preset for lens: 77 and range: -50 °C ... +160 °C not found");

    // Clearing the frames isolates what the selection below writes.
    camera->clearFrames();
    // Selecting through the property writes index 2 to the selected-index register and fires no
    // trigger; setLensRangeCurrent is what switches.
    ASSERT_TRUE(put<PresetId>(selected, PRESET_2).isOk());
    EXPECT_EQ(wordsWrittenAt(sim::PLV_SELECTED_PRESET_INDEX), std::vector<uint32_t>{2});
    EXPECT_TRUE(wordsWrittenAt(sim::PlvCore::TRIGGER).empty());

    // Not available: the empty preset id.
    pokeWord(sim::PLV_CURRENT_PRESET_INDEX, 5);
    auto t = transaction();
    // Invalidating the current index makes the active range follow the poked 5, which is outside
    // the 0x105 list.
    t.invalidateValue(PropertyIdList::CURRENT_PRESET_INDEX);
    EXPECT_EQ(t.getValue<PresetId>(PropertyIdList::ACTIVE_LENS_RANGE)->getValue(), PresetId{});
    EXPECT_FALSE(t.setValue<PresetId>(PropertyIdList::ACTIVE_LENS_RANGE, PRESET_0).isOk());
}

TEST_F(PlvPresets, AvailableIndexBeyondTheSlots) {
    // Bit 0 alone: slot 0 is the single available preset.
    pokeWord(sim::PLV_AVAILABLE_PRESET_INDEXES, 0x1);
    auto t = transaction();
    t.invalidateValue(PropertyIdList::AVAILABLE_PRESET_INDEXES);
    // Only bits 0..7 count, so an index 9 cannot come from the register: the 4-bit
    // selected index can name it all the same.
    pokeWord(sim::PLV_SELECTED_PRESET_INDEX, 9);
    t.invalidateValue(PropertyIdList::SELECTED_PRESET_INDEX_CURRENT);
    // Index 9 is outside the available list, so the selected range reads as the empty id rather
    // than an error.
    EXPECT_EQ(t.getValue<PresetId>(PropertyIdList::SELECTED_LENS_RANGE_CURRENT)->getValue(), PresetId{});
}

TEST_F(PlvPresets, SetLensRangeCurrentSwitchesOnlyAfterTheIndexWasWritten) {
    // 0x5 makes slots 0 and 2 available.
    pokeWord(sim::PLV_AVAILABLE_PRESET_INDEXES, 0x5);
    // In use already: nothing written.
    ASSERT_TRUE(set->setLensRangeCurrent(PRESET_0, controller()).isOk());
    EXPECT_TRUE(wordsWrittenAt(sim::PlvCore::TRIGGER).empty());

    // The index is written first, then the trigger word 0x8, and the simulator then reports 2 as
    // the current index.
    ASSERT_TRUE(set->setLensRangeCurrent(PRESET_2, controller()).isOk());
    EXPECT_EQ(wordsWrittenAt(sim::PLV_SELECTED_PRESET_INDEX), std::vector<uint32_t>{2});
    EXPECT_EQ(wordsWrittenAt(sim::PlvCore::TRIGGER), std::vector<uint32_t>{0x8});
    EXPECT_EQ(camera->peek(sim::PLV_CURRENT_PRESET_INDEX, 4), sim::wordBytes(2));

    // 3 is not among the 0x5 list, so the switch fails with the index in the detail.
    const VoidResult missing = set->setLensRangeCurrent(3u, controller());
    EXPECT_EQ(missing.getGeneralErrorMessage(), "Unable to set preset!");
    EXPECT_EQ(missing.getDetailErrorMessage(), "preset index: 3 is not available");
}

// The trigger would switch to whatever was selected before, so a refused index
// write ends the switch with its error, on the task too.
TEST_F(PlvPresets, FailedIndexWriteIsReturnedAndFiresNothing) {
    pokeWord(sim::PLV_AVAILABLE_PRESET_INDEXES, 0x5);
    sim::FaultRule refused;
    refused.fault = sim::Fault::errorStatus(4);
    refused.command = WRITE_COMMAND;
    refused.firstAddress = sim::PLV_SELECTED_PRESET_INDEX;
    refused.lastAddress = sim::PLV_SELECTED_PRESET_INDEX;
    camera->addRule(refused);
    // The same refusal is expected whether the preset is named by identity or by index 2.
    for (const auto& [name, select] : std::vector<std::pair<const char*, std::function<VoidResult()>>>{
             {"by preset", [this] { return set->setLensRangeCurrent(PRESET_2, controller()); }},
             {"by index", [this] { return set->setLensRangeCurrent(2u, controller()); }}}) {
        SCOPED_TRACE(name);
        camera->clearFrames();
        reports.clear();
        const VoidResult result = select();
        ASSERT_FALSE(result.isOk());
        // A single write frame to the index register: the refused write is not repeated and
        // nothing follows it.
        EXPECT_EQ(framesAt(WRITE_COMMAND, sim::PLV_SELECTED_PRESET_INDEX), 1u);
        EXPECT_TRUE(wordsWrittenAt(sim::PlvCore::TRIGGER).empty());
        // The current index stays 0, since no trigger went out.
        EXPECT_EQ(camera->peek(sim::PLV_CURRENT_PRESET_INDEX, 4), sim::wordBytes(0));
        // The task reports its start and then the result's text.
        EXPECT_EQ(reports, (std::vector<std::string>{"task Set preset", "error " + result.toString()}));
    }
    // The failure is also kept as the last write result of the selected range.
    const VoidResult last = transaction().getLastWriteResult(PropertyIdList::SELECTED_LENS_RANGE_CURRENT);
    EXPECT_FALSE(last.isOk());
}

// By index, the available list is checked before anything is written; a list that
// cannot be read stops the switch with the read's error.
TEST_F(PlvPresets, SwitchByIndexNeedsTheAvailableList) {
    sim::FaultRule unreadable;
    unreadable.fault = sim::Fault::errorStatus(4);
    unreadable.command = plvtest::READ_COMMAND;
    unreadable.firstAddress = sim::PLV_AVAILABLE_PRESET_INDEXES;
    unreadable.lastAddress = sim::PLV_AVAILABLE_PRESET_INDEXES;
    camera->addRule(unreadable);
    camera->clearFrames();
    // Invalidating the cached list makes the switch read it, and that read meets the fault.
    transaction().invalidateValue(PropertyIdList::AVAILABLE_PRESET_INDEXES);
    const VoidResult result = set->setLensRangeCurrent(2u, controller());
    EXPECT_FALSE(result.isOk());
    // At least one read, so retries are allowed.
    EXPECT_GE(framesAt(plvtest::READ_COMMAND, sim::PLV_AVAILABLE_PRESET_INDEXES), 1u);
    EXPECT_EQ(framesAt(WRITE_COMMAND, sim::PLV_SELECTED_PRESET_INDEX), 0u);
    EXPECT_TRUE(wordsWrittenAt(sim::PlvCore::TRIGGER).empty());
    EXPECT_EQ(reports.back(), "error " + result.toString());
    // The read's error passes through as it is, not as "Unable to set preset!".
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read error!");
}

// The switch reads on demand, whatever the set's task mode, so the list is only
// missing when it cannot be read at all: here its adapter is made unreadable.
TEST_F(PlvPresets, SwitchByIndexWithoutTheAvailableList) {
    // The core is disconnected before the adapter's constraint is replaced and connected again
    // afterwards.
    set->createConnectionStateTransaction().disconnectCore();
    // Every status query now answers NOT_AVAILABLE, so the list can never be read.
    set->getPropertyAdapters()
        .at(PropertyIdList::AVAILABLE_PRESET_INDEXES)
        ->setStatusConstraintByValuesFunction(
            [](const PropertyValues::Transaction&) { return PropertyAdapterBase::NOT_AVAILABLE; }, {},
            set->getPropertyValues().get());
    ASSERT_TRUE(connect().isOk());
    camera->clearFrames();
    reports.clear();
    const VoidResult result = set->setLensRangeCurrent(2u, controller());
    EXPECT_EQ(result.getGeneralErrorMessage(), "Unable to set preset!");
    EXPECT_EQ(result.getDetailErrorMessage(), "Available preset indexes are not loaded.");
    // The report carries only the general text.
    EXPECT_EQ(reports, (std::vector<std::string>{"task Set preset", "error Unable to set preset!"}));
    EXPECT_EQ(framesAt(WRITE_COMMAND, sim::PLV_SELECTED_PRESET_INDEX), 0u);
    EXPECT_TRUE(wordsWrittenAt(sim::PlvCore::TRIGGER).empty());
}

TEST_F(PlvPresets, PresetText) {
    auto t = transaction();
    // Slot 5's range HIGH_GAIN shows as "High gain" in the Name part.
    const auto text = t.getValueAsString(PropertyIdList::getPresetIdPropertyId(5));
    EXPECT_EQ(text, "Lens: " + Lens::ALL_ITEMS.at(Lens::PLV_9).displayText + ", LensVariant: C, Version: SNUC, Name: High gain");
}

} // namespace
