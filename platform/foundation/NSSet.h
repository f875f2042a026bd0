#pragma once

// An immutable set of objects, compared by identity. A set has no order: it
// hands out its elements in an order that is neither the order they were
// given in nor their addresses' order, and that differs between runs, so code
// that quietly relies on an order fails here as it would on a device.
// `anyObject` is the first element that iteration gives.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vrax::foundation {
// A key that places an object in every set; changes from run to run.
std::uint64_t setOrderKey(const void* object);
// Fixes the order for a test that must see a different order for each seed.
void setSetOrderSeedForTesting(std::uint64_t seed);
}

template<typename T>
class NSSet {
public:
    using const_iterator = typename std::vector<std::shared_ptr<T>>::const_iterator;

    NSSet() = default;
    NSSet(std::initializer_list<std::shared_ptr<T>> objects) : NSSet(std::vector<std::shared_ptr<T>>(objects)) { }
    // nullptr elements are left out and an object given twice is kept once.
    explicit NSSet(std::vector<std::shared_ptr<T>> objects)
    {
        for (auto& object : objects) {
            if (object && !containsObject(object))
                m_objects.push_back(std::move(object));
        }
        std::stable_sort(m_objects.begin(), m_objects.end(), [](const auto& a, const auto& b) {
            return vrax::foundation::setOrderKey(a.get()) < vrax::foundation::setOrderKey(b.get());
        });
    }

    std::size_t count() const { return m_objects.size(); }
    bool isEmpty() const { return m_objects.empty(); }
    bool containsObject(const std::shared_ptr<T>& object) const
    {
        return std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end();
    }
    // nullptr for an empty set.
    std::shared_ptr<T> anyObject() const { return m_objects.empty() ? nullptr : m_objects.front(); }
    const std::vector<std::shared_ptr<T>>& allObjects() const { return m_objects; }

    const_iterator begin() const { return m_objects.begin(); }
    const_iterator end() const { return m_objects.end(); }

private:
    std::vector<std::shared_ptr<T>> m_objects;
};
