/*
 * Exercises the process-wide PropertyId registry and the fixed PropertyIdList catalogue with
 * GoogleTest. Registry tests create ids under TEST_ prefixed strings and compare against counts
 * taken at run time, because every test in the process adds to the same registry. Catalogue tests
 * expect the catalogue to fill internal ids 0 to 436 before any test adds ids. They check fixed
 * positions, flag totals and the index accessors for palettes and presets, including
 * std::out_of_range one index past the end.
 */
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/properties/PropertyId.h"
#include "core/properties/PropertyIdList.h"

namespace core {
namespace {

// The number of ids the catalogue is expected to register first, so every internal id from 0 to
// CATALOGUE_SIZE - 1 (436) must resolve.
constexpr uint64_t CATALOGUE_SIZE = 437;

// --- registry ---

TEST(PropertyIdRegistry, CreatesConsecutiveIdsAndConvertsBack) {
    // The count is read first because absolute ids depend on which tests ran earlier; a new id
    // gets the current count as its internal id.
    const uint64_t before = PropertyId::getPropertyIdCount();
    const PropertyId a = PropertyId::createPropertyId("TEST_REGISTRY_A", "info a", true);
    // The service variant draws from the same counter, so b lands at before + 1 whatever its kind
    // or flags.
    const PropertyId b = PropertyId::createServicePropertyId("TEST_REGISTRY_B", "", false);
    EXPECT_EQ(a.getInternalId(), before);
    EXPECT_EQ(b.getInternalId(), before + 1);
    EXPECT_EQ(a.getIdString(), "TEST_REGISTRY_A");
    EXPECT_EQ(a.getInfo(), "info a");
    EXPECT_TRUE(a.isVersioned());
    EXPECT_FALSE(a.isService());
    EXPECT_TRUE(b.isService());

    const uint64_t count = PropertyId::getPropertyIdCount();
    // The count is one past the newest id, so looking it up gives an empty optional, while count -
    // 1 resolves to b, the last id created.
    EXPECT_FALSE(PropertyId::getPropertyIdByInternalId(count).has_value());
    ASSERT_TRUE(PropertyId::getPropertyIdByInternalId(count - 1).has_value());
    EXPECT_EQ(*PropertyId::getPropertyIdByInternalId(count - 1), b);
}

// Creating with a string that already exists is not rejected; it yields a second, distinct id with
// the same string.
TEST(PropertyIdRegistry, DuplicateStringsGiveNewIdsButLookupFindsTheFirst) {
    const PropertyId first = PropertyId::createPropertyId("TEST_DUPLICATE", "first", false);
    const PropertyId second = PropertyId::createServicePropertyId("TEST_DUPLICATE", "second", true);
    EXPECT_NE(first, second);
    EXPECT_EQ(second.getIdString(), "TEST_DUPLICATE");

    const uint64_t count = PropertyId::getPropertyIdCount();
    // With duplicates present, lookup returns the earliest match. The info, service and versioned
    // arguments are ignored, and the unchanged count shows nothing new was created.
    const PropertyId found = PropertyId::getOrCreateServicePropertyId("TEST_DUPLICATE", "other", true);
    EXPECT_EQ(found, first);
    EXPECT_EQ(found.getInfo(), "first");
    EXPECT_FALSE(found.isService());
    EXPECT_FALSE(found.isVersioned());
    EXPECT_EQ(PropertyId::getPropertyIdCount(), count);

    // An unknown string is created at internal id count, and a repeat call returns that same id
    // instead of adding another.
    const PropertyId created = PropertyId::getOrCreatePropertyId("TEST_GET_OR_CREATE_NEW", "", false);
    EXPECT_EQ(created.getInternalId(), count);
    EXPECT_EQ(PropertyId::getPropertyIdCount(), count + 1);
    EXPECT_EQ(PropertyId::getOrCreatePropertyId("TEST_GET_OR_CREATE_NEW", "", false), created);
}

TEST(PropertyIdRegistry, EmptyIdStringIsAStringLikeAnyOther) {
    // The empty string is registered and found like any other; the second call's different info
    // and flag do not create a new id.
    const PropertyId empty = PropertyId::getOrCreatePropertyId("", "", false);
    EXPECT_EQ(empty.getIdString(), "");
    EXPECT_EQ(PropertyId::getOrCreatePropertyId("", "x", true), empty);
}

// An id with no registered partners maps to a set holding only itself. Registering an empty list
// changes nothing.
TEST(PropertyIdRegistry, EquivalenceSetsMergeAndStaySymmetric) {
    const PropertyId a = PropertyId::createPropertyId("TEST_EQ_A", "", false);
    const PropertyId b = PropertyId::createPropertyId("TEST_EQ_B", "", false);
    const PropertyId c = PropertyId::createPropertyId("TEST_EQ_C", "", false);
    const PropertyId d = PropertyId::createPropertyId("TEST_EQ_D", "", false);

    EXPECT_EQ(PropertyId::getEquivalentPropertyIds(a), std::set<PropertyId>({a}));
    PropertyId::registerEquivalentPropertyIds({});
    EXPECT_EQ(PropertyId::getEquivalentPropertyIds(a), std::set<PropertyId>({a}));

    PropertyId::registerEquivalentPropertyIds({a, b});
    // Because {c, b} shares b with the earlier {a, b}, the two groups merge, and each member then
    // reports all three. Unrelated d is untouched.
    PropertyId::registerEquivalentPropertyIds({c, b});
    const std::set<PropertyId> all{a, b, c};
    EXPECT_EQ(PropertyId::getEquivalentPropertyIds(a), all);
    EXPECT_EQ(PropertyId::getEquivalentPropertyIds(b), all);
    EXPECT_EQ(PropertyId::getEquivalentPropertyIds(c), all);
    EXPECT_EQ(PropertyId::getEquivalentPropertyIds(d), std::set<PropertyId>({d}));
}

TEST(PropertyIdRegistry, OrderedSetsRunInCreationOrder) {
    const PropertyId x = PropertyId::createPropertyId("TEST_ORDER_X", "", false);
    const PropertyId y = PropertyId::createPropertyId("TEST_ORDER_Y", "", false);
    const PropertyId z = PropertyId::createPropertyId("TEST_ORDER_Z", "", false);
    // std::set orders PropertyId by creation, so the set built as {z, x, y} still iterates x, y,
    // z. Taking the last character of each string gives "XYZ".
    const std::set<PropertyId> ids{z, x, y};
    std::string order;
    for (const auto& id : ids) {
        order += id.getIdString().back();
    }
    EXPECT_EQ(order, "XYZ");
}

// --- catalogue ---

TEST(PropertyIdCatalogue, HoldsFourHundredThirtySevenDistinctIdsInTableOrder) {
    // STATUS must sit at 0 and GROUP_SAVE_TRIGGER at 436, so the catalogue is registered before
    // any test-created ids.
    EXPECT_EQ(PropertyIdList::STATUS.getInternalId(), 0u);
    EXPECT_EQ(PropertyIdList::STATUS.getIdString(), "STATUS");
    EXPECT_EQ(PropertyIdList::GROUP_SAVE_TRIGGER.getInternalId(), CATALOGUE_SIZE - 1);
    EXPECT_EQ(PropertyIdList::GROUP_SAVE_TRIGGER.getIdString(), "GROUP_SAVE_TRIGGER");

    std::set<std::string> strings;
    int versioned = 0;
    int service = 0;
    // Walks every catalogue id: each must resolve, have empty info and not be both versioned and
    // service. 437 distinct strings prove the table has no duplicate strings.
    for (uint64_t n = 0; n < CATALOGUE_SIZE; ++n) {
        const auto id = PropertyId::getPropertyIdByInternalId(n);
        ASSERT_TRUE(id.has_value());
        strings.insert(id->getIdString());
        EXPECT_EQ(id->getInfo(), "") << id->getIdString();
        versioned += id->isVersioned() ? 1 : 0;
        service += id->isService() ? 1 : 0;
        EXPECT_FALSE(id->isVersioned() && id->isService()) << id->getIdString();
    }
    EXPECT_EQ(strings.size(), CATALOGUE_SIZE);
    EXPECT_EQ(versioned, 24);
    EXPECT_EQ(service, 208);
}

TEST(PropertyIdCatalogue, SingleIdsSitAtTheirPlaces) {
    struct Row {
        PropertyId id;
        uint64_t internalId;
        const char* idString;
        bool versioned;
        bool service;
    };
    // Some strings differ from the constant names, for example ERROR_MESSAGE maps to "ERROR" and
    // DEAD_PIXELS_USER_CURRENT to "DEAD_PIXELS_CURRENT", so rows pin the exact string.
    const Row rows[] = {
        {PropertyIdList::ERROR_MESSAGE, 2, "ERROR", false, true},
        {PropertyIdList::MAIN_FIRMWARE_VERSION, 3, "MAIN_FIRMWARE_VERSION", false, false},
        {PropertyIdList::AUXILARY_TRIGGER_MODE_CURRENT, 32, "AUXILARY_TRIGGER_MODE_CURRENT", true, false},
        {PropertyIdList::DIGITAL_ZOOM_CENTER_Y_IN_FLASH, 55, "DIGITAL_ZOOM_CENTER_Y_IN_FLASH", true, false},
        {PropertyIdList::IMAGE_FREEZE, 62, "IMAGE_FREEZE", false, false},
        {PropertyIdList::FPS_LOCK, 64, "FPS_LOCK", false, false},
        {PropertyIdList::BOLOMETER_SERIAL_NUMBER, 104, "BOLOMETER_SERIAL_NUMBER", false, true},
        {PropertyIdList::DEAD_PIXELS_CORRECTION_ENABLED_USER_CURRENT, 135, "DEAD_PIXELS_CORRECTION_ENABLED_CURRENT",
         false, false},
        {PropertyIdList::SELECTED_PRESET_INDEX_IN_FLASH, 146, "SELECTED_PRESET_INDEX_IN_FLASH", false, true},
        {PropertyIdList::ACTIVE_LENS_RANGE, 387, "ACTIVE_LENS_RANGE", false, false},
        {PropertyIdList::BOOT_TO_LOADER_IN_FLASH, 391, "BOOT_TO_LOADER_IN_FLASH", false, true},
        {PropertyIdList::DEAD_PIXELS_FACTORY_CURRENT, 424, "DEAD_PIXELS_FACTORY_CURRENT", false, false},
        {PropertyIdList::DEAD_PIXELS_USER_CURRENT, 426, "DEAD_PIXELS_CURRENT", false, false},
        {PropertyIdList::DEAD_PIXELS_USER_IN_FLASH, 427, "DEAD_PIXELS_IN_FLASH", false, false},
        {PropertyIdList::ADMIN_PUBLIC_KEY, 434, "ADMIN_PUBLIC_KEY", false, true},
    };
    for (const auto& row : rows) {
        // Labels any failure in this iteration with the row's string.
        SCOPED_TRACE(row.idString);
        EXPECT_EQ(row.id.getInternalId(), row.internalId);
        EXPECT_EQ(row.id.getIdString(), row.idString);
        EXPECT_EQ(row.id.isVersioned(), row.versioned);
        EXPECT_EQ(row.id.isService(), row.service);
    }
}

TEST(PropertyIdCatalogue, PaletteListsAndAccessors) {
    // Sixteen palettes: current ids run from 392 (index 0) to 407 (index 15). The first 14 are
    // factory palettes and the last 2 are user palettes.
    EXPECT_EQ(PropertyIdList::getPalettesCount(), 16u);
    EXPECT_EQ(PropertyIdList::getPaletteCurrentId(0).getIdString(), "PALETTE_FACTORY_1_CURRENT");
    EXPECT_EQ(PropertyIdList::getPaletteCurrentId(0).getInternalId(), 392u);
    EXPECT_EQ(PropertyIdList::getPaletteCurrentId(13).getIdString(), "PALETTE_FACTORY_14_CURRENT");
    EXPECT_EQ(PropertyIdList::getPaletteCurrentId(14).getIdString(), "PALETTE_USER_1_CURRENT");
    EXPECT_EQ(PropertyIdList::getPaletteCurrentId(15).getIdString(), "PALETTE_USER_2_CURRENT");
    EXPECT_EQ(PropertyIdList::getPaletteCurrentId(15).getInternalId(), 407u);
    // Index 16 is one past the end and must throw, not wrap or clamp.
    EXPECT_THROW(PropertyIdList::getPaletteCurrentId(16), std::out_of_range);

    const PropertyId factoryFlash = PropertyIdList::getPaletteInFlashId(13);
    EXPECT_EQ(factoryFlash.getIdString(), "PALETTE_FACTORY_14_IN_FLASH");
    // Factory in-flash palettes are service ids while user in-flash ones are not. The current
    // entry at index 0 is not a service id either.
    EXPECT_TRUE(factoryFlash.isService());
    const PropertyId userFlash = PropertyIdList::getPaletteInFlashId(14);
    EXPECT_EQ(userFlash.getIdString(), "PALETTE_USER_1_IN_FLASH");
    EXPECT_FALSE(userFlash.isService());
    EXPECT_EQ(PropertyIdList::getPaletteInFlashId(15).getInternalId(), 423u);
    EXPECT_THROW(PropertyIdList::getPaletteInFlashId(16), std::out_of_range);
    EXPECT_FALSE(PropertyIdList::getPaletteCurrentId(0).isService());
}

TEST(PropertyIdCatalogue, PresetFamiliesAndAccessors) {
    using Accessor = PropertyId (*)(uint32_t);
    // Each row pairs a slot accessor with its string suffix, its slot 0 internal id and its
    // service flag.
    struct Family {
        Accessor accessor;
        const char* name;
        uint64_t firstInternalId;
        bool service;
    };
    // Fifteen families of 16 contiguous ids start 16 apart, from 147 to 371. The last block ends
    // at 386, just before ACTIVE_LENS_RANGE at 387.
    const Family families[] = {
        {PropertyIdList::getPresetTimestampPropertyId, "TIMESTAMP", 147, false},
        {PropertyIdList::getPresetIdPropertyId, "PRESET_ID", 163, false},
        {PropertyIdList::getPresetGainMatrixPropertyId, "GAIN_MATRIX", 179, false},
        {PropertyIdList::getPresetOnucMatrixPropertyId, "ONUC_MATRIX", 195, false},
        {PropertyIdList::getPresetGskTablePropertyId, "GSK_TABLE", 211, true},
        {PropertyIdList::getPresetGskPropertyId, "GSK", 227, true},
        {PropertyIdList::getPresetGfidPropertyId, "GFID", 243, true},
        {PropertyIdList::getPresetCintPropertyId, "CINT", 259, true},
        {PropertyIdList::getPresetTintPropertyId, "TINT", 275, true},
        {PropertyIdList::getPresetVoffPropertyId, "VOFF", 291, true},
        {PropertyIdList::getPresetIfdPropertyId, "IFD", 307, true},
        {PropertyIdList::getPresetNfdPropertyId, "NFD", 323, true},
        {PropertyIdList::getPresetMfdPropertyId, "MFD", 339, true},
        {PropertyIdList::getPresetSnucTablePropertyId, "SNUC_TABLE", 355, false},
        {PropertyIdList::getPresetSnucMatrixPropertyId, "SNUC_MATRIX", 371, false},
    };
    for (const auto& family : families) {
        SCOPED_TRACE(family.name);
        for (uint32_t slot = 0; slot < 16; ++slot) {
            const PropertyId id = family.accessor(slot);
            // Slots are 0-based but strings are 1-based: slot 9 of GFID gives "PRESET_10_GFID" at
            // 243 + 9 = 252.
            EXPECT_EQ(id.getIdString(), "PRESET_" + std::to_string(slot + 1) + "_" + family.name);
            EXPECT_EQ(id.getInternalId(), family.firstInternalId + slot);
            EXPECT_EQ(id.isService(), family.service);
            EXPECT_FALSE(id.isVersioned());
        }
        // Each accessor accepts slots 0 to 15 only.
        EXPECT_THROW(family.accessor(16), std::out_of_range);
    }
    EXPECT_EQ(PropertyIdList::getPresetGfidPropertyId(9).getIdString(), "PRESET_10_GFID");
    // The PRESET_SNUC_MATRICES array is indexed directly, and index 15 is the sixteenth slot.
    EXPECT_EQ(PropertyIdList::PRESET_SNUC_MATRICES[15].getIdString(), "PRESET_16_SNUC_MATRIX");
}

} // namespace
} // namespace core
