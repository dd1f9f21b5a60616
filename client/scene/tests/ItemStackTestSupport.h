// Test helper: a ground item pile that counts its removals.
#pragma once

#include "client/scene/ItemStackList.h"

namespace mrv::test {

class CountedPile : public ItemStackEntity {
public:
    explicit CountedPile(int& removed) : m_removed(removed) {}
    void OnRemove() override { ++m_removed; }

private:
    int& m_removed;
};

}  // namespace mrv::test
