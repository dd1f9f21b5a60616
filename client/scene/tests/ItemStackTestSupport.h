// Test helper: a ground item pile that counts its removals (and, when given a list, notes them
// there in order).
#pragma once

#include <vector>

#include "client/scene/ItemStackList.h"

namespace mrv::test {

class CountedPile : public ItemStackEntity {
public:
    explicit CountedPile(int& removed) : m_removed(removed) {}
    void OnRemove() override
    {
        ++m_removed;
        if (order != nullptr) order->push_back(this);
    }

    std::vector<const ItemStackEntity*>* order = nullptr;

private:
    int& m_removed;
};

}  // namespace mrv::test
