/*
 * Checks NSSet's membership and order using NSURL objects made from distinct strings. Membership
 * goes by object, not by equal content, and nulls are dropped. Iteration order follows a seed set
 * for testing: the same seed repeats an order, and across seeds the order is not tied to
 * insertion.
 */
#include "platform/foundation/NSSet.h"
#include "platform/foundation/NSURL.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::vector<std::shared_ptr<NSURL>> urls(int count)
{
    std::vector<std::shared_ptr<NSURL>> made;
    for (int i = 0; i < count; ++i)
        made.push_back(NSURL::URLWithString("vrax://item/" + std::to_string(i)));
    return made;
}

} // namespace

TEST(NSSetTests, KeepsEachObjectOnceAndLeavesOutNull)
{
    auto items = urls(2);
    // Null and duplicate entries are both dropped, so these four entries give two members.
    NSSet<NSURL> set({ items[0], nullptr, items[1], items[0] });
    EXPECT_EQ(set.count(), 2u);
    EXPECT_TRUE(set.containsObject(items[0]));
    EXPECT_TRUE(set.containsObject(items[1]));
    // A new URL with the same string as items[0] is not found, so containment compares objects.
    EXPECT_FALSE(set.containsObject(NSURL::URLWithString("vrax://item/0")));
}

TEST(NSSetTests, AnyObjectIsTheFirstElementIterationGivesAndNullWhenEmpty)
{
    // An empty set has no element, so anyObject gives null.
    EXPECT_EQ(NSSet<NSURL>().anyObject(), nullptr);
    auto items = urls(3);
    NSSet<NSURL> set(items);
    EXPECT_EQ(set.anyObject(), *set.begin());
    EXPECT_TRUE(set.containsObject(set.anyObject()));
}

// Code that takes "the first" element by insertion order must not get away with it.
TEST(NSSetTests, OrderIsNeitherInsertionOrderNorTheSameForEverySeed)
{
    auto items = urls(4);
    std::set<NSURL*> firstElements;
    bool sawOtherThanInsertionOrder = false;
    // Over 32 seeds on four items, at least one order must differ from insertion, and at least
    // three different first elements must appear.
    for (std::uint64_t seed = 1; seed <= 32; ++seed) {
        vrax::foundation::setSetOrderSeedForTesting(seed);
        NSSet<NSURL> set(items);
        ASSERT_EQ(set.count(), items.size());
        firstElements.insert(set.anyObject().get());
        sawOtherThanInsertionOrder |= set.allObjects() != items;
        // The same seed gives the same order.
        EXPECT_EQ(NSSet<NSURL>(items).allObjects(), set.allObjects());
    }
    EXPECT_TRUE(sawOtherThanInsertionOrder);
    EXPECT_GE(firstElements.size(), 3u);
}
