// An interface group over arbitrary bytes, through Interface::Decode with the real factory: the
// input is a run of files, each a 2-byte big-endian length and its bytes (the last one cut at
// the end). Every file gets a slot; every component is a root or the static child of a
// container of the group, held once; the parent links form no cycle.
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/ui/components/ComponentFactory.h"
#include "client/ui/components/Interface.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kMaxFiles = 64;
    std::vector<mrv::PacketT> files;
    size_t at = 0;
    while (at + 2 <= size && files.size() < kMaxFiles) {
        const size_t length = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        mrv::PacketT file(take);
        if (take != 0) std::memcpy(file.Data(), data + at, take);
        files.push_back(std::move(file));
        at += take;
    }
    mrv::ClientApp* client = nullptr;
    mrv::Interface iface;
    mrv::Interface::Decode(iface, nullptr, 3, false, files, mrv::BindComponentCreator(&client));
    MRV_FUZZ_CHECK(iface.slots.size() == files.size());

    size_t held = iface.roots.size();
    for (const mrv::ComponentSlot& root : iface.roots) {
        MRV_FUZZ_CHECK(root.component != nullptr && root.component->parentIndex == mrv::kNoIndex);
    }
    for (size_t i = 0; i < iface.slots.size(); ++i) {
        const auto& component = iface.slots[i].component;
        if (!component) {
            MRV_FUZZ_CHECK(iface.slots[i].hidden == 1);
            continue;
        }
        MRV_FUZZ_CHECK(component->componentIndex == i);
        if (const auto* container = dynamic_cast<const mrv::ContainerBase*>(component.get())) {
            for (const mrv::ComponentSlot& child : container->staticChildren) {
                MRV_FUZZ_CHECK(child.component->parentRef.lock() == component);
                MRV_FUZZ_CHECK(child.component->parentIndex == i);
            }
            held += container->staticChildren.size();
        }
        // Up the parent links: at most one step per component.
        size_t steps = 0;
        for (auto up = component->parentRef.lock(); up; up = up->parentRef.lock()) {
            MRV_FUZZ_CHECK(++steps <= iface.slots.size());
        }
        iface.SetComponentHidden(component, true);
        MRV_FUZZ_CHECK(iface.IsComponentHidden(component));
    }
    size_t live = 0;
    for (const mrv::ComponentSlot& slot : iface.slots) live += slot.component ? 1 : 0;
    MRV_FUZZ_CHECK(held == live);
    std::vector<int32_t> ids;
    iface.CollectComponentIds(ids);
    MRV_FUZZ_CHECK(ids.size() <= live);
    return 0;
}
