#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "DeviceAdapterFixture.h"
#include "core/properties/Properties.h"
#include "core/properties/PropertyAdapterValueDerived.h"
#include "core/properties/PropertyAdapterValueDeviceSimple.h"
#include "core/properties/PropertyIdList.h"
#include "core/properties/PropertyValue.h"

namespace core {
namespace {

using Status = PropertyAdapterBase::Status;

const PropertyId& VOFF = PropertyIdList::FPGA_BOARD_TEMPERATURE;
const PropertyId& ADC = PropertyIdList::SHUTTER_TEMPERATURE;
const PropertyId& SUM = PropertyIdList::ERROR_MESSAGE;
const PropertyId& DOUBLED = PropertyIdList::LOGIN_ROLE;
const PropertyId& OTHER = PropertyIdList::STATUS;
const DeviceType TYPE = DeviceType::createDeviceType();

using Sum = PropertyAdapterValueDerivedFrom2<int, int, int>;
using Doubled = PropertyAdapterValueDerivedFrom1<int, int>;

class DerivedAdapterTest : public ::testing::Test {
protected:
    DerivedAdapterTest() {
        set = std::make_shared<testing::TestProperties>(std::make_shared<testing::NullDevice>(), Properties::DIRECT,
                                                        nullptr);
        set->setSelf(set);
        std::map<PropertyId, std::shared_ptr<PropertyAdapterValueDeviceSimple<int>>> sources;
        for (const PropertyId& id : {VOFF, ADC, OTHER}) {
            sources[id] = std::make_shared<PropertyAdapterValueDeviceSimple<int>>(
                id, [](const auto&) { return PropertyAdapterBase::READABLE; }, Properties::AdapterTaskCreator(set),
                connection::AddressRanges(),
                [this, id](auto*) {
                    ++reads[id];
                    return ValueResult<int>(device[id]);
                },
                nullptr);
            set->addValueAdapter(std::make_shared<PropertyValue<int>>(id, nullptr), sources[id]);
        }
        sum = std::make_shared<Sum>(
            SUM, [this](const auto&) { return derivedStatus; }, set->getPropertyValues(), sources[VOFF], sources[ADC],
            [this](const OptionalResult<int>& a, const OptionalResult<int>& b, const auto&) {
                ++computed;
                sawEmptySecond = sawEmptySecond || !b.has_value();
                if (!a.hasOkValue() || !b.hasOkValue()) {
                    return OptionalResult<int>();
                }
                return OptionalResult<int>(ValueResult<int>(a->getValue() + b->getValue()));
            });
        set->addValueAdapter(std::make_shared<PropertyValue<int>>(SUM,
                                                                  [](const int& v) {
                                                                      return v < 1000 ? VoidResult::createOk()
                                                                                      : VoidResult::createError(
                                                                                            "Invalid value!", "huge");
                                                                  }),
                             sum);
        doubled = std::make_shared<Doubled>(
            DOUBLED, [this](const auto&) { return derivedStatus; }, set->getPropertyValues(), sum,
            [](const OptionalResult<int>& a, const auto&) {
                return a.has_value() && a->isOk() ? OptionalResult<int>(ValueResult<int>(2 * a->getValue()))
                                                  : a.has_value() ? OptionalResult<int>::createFromError(*a)
                                                                  : OptionalResult<int>();
            });
        set->addValueAdapter(std::make_shared<PropertyValue<int>>(DOUBLED, nullptr), doubled);
        set->createConnectionStateTransactionData()->setCurrentDeviceType(TYPE);
    }

    Status derivedStatus = PropertyAdapterBase::READABLE;
    std::map<PropertyId, int> device{{VOFF, 1}, {ADC, 2}, {OTHER, 3}};
    std::map<PropertyId, int> reads;
    int computed = 0;
    bool sawEmptySecond = false;
    std::shared_ptr<testing::TestProperties> set;
    std::shared_ptr<Sum> sum;
    std::shared_ptr<Doubled> doubled;
};

TEST_F(DerivedAdapterTest, FollowsItsSourcesDepthFirst) {
    auto transaction = set->createPropertiesTransaction();
    auto value = transaction.getValue<int>(DOUBLED);
    ASSERT_TRUE(value.hasOkValue());
    EXPECT_EQ(value->getValue(), 6); // (1 + 2) * 2, through the chain
    EXPECT_TRUE(sawEmptySecond); // computed once the first source alone was known
    EXPECT_EQ(reads[VOFF], 1);
    EXPECT_EQ(reads[ADC], 1);
    EXPECT_EQ(doubled->getSourcePropertyIds(), (std::set<PropertyId>{SUM, VOFF, ADC}));
    EXPECT_EQ(sum->getLastWriteResult(), VoidResult::createOk());

    // Unrelated changes and same-value refreshes compute nothing.
    const int before = computed;
    transaction.getValue<int>(OTHER);
    transaction.refreshValue(SUM);
    EXPECT_EQ(reads[VOFF], 2);
    EXPECT_EQ(computed, before);

    device[ADC] = 5000;
    transaction.refreshValue(ADC);
    auto rejected = transaction.getValuesTransaction().getValue<int>(SUM);
    ASSERT_TRUE(rejected.has_value());
    EXPECT_EQ(rejected->getDetailErrorMessage(), "huge");
    EXPECT_EQ(transaction.getValuesTransaction().getValue<int>(DOUBLED)->getDetailErrorMessage(), "huge");
}

TEST_F(DerivedAdapterTest, NotReadableIgnoresSourceChanges) {
    derivedStatus = PropertyAdapterBase::NOT_AVAILABLE;
    auto transaction = set->createPropertiesTransaction();
    sum->setStatus(PropertyAdapterBase::NOT_AVAILABLE, transaction.getValuesTransaction());
    transaction.refreshValue(VOFF);
    transaction.refreshValue(ADC);
    EXPECT_EQ(computed, 0);
    EXPECT_FALSE(transaction.getValuesTransaction().hasValueResult(SUM));
}

TEST_F(DerivedAdapterTest, WritesAreRefusedOrDropped) {
    auto transaction = set->createPropertiesTransaction();
    const VoidResult refused = transaction.setValue<int>(SUM, 4);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Unable to write!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "adapter in non-writable mode - property: " + SUM.getIdString());

    sum->setStatus(PropertyAdapterBase::READABLE_AND_WRITABLE, transaction.getValuesTransaction());
    EXPECT_EQ(transaction.getValue<int>(SUM)->getValue(), 3);
    EXPECT_TRUE(transaction.setValue<int>(SUM, 4).isOk());
    EXPECT_EQ(transaction.getValue<int>(SUM)->getValue(), 3);
}

} // namespace
} // namespace core
