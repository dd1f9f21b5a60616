#include "client/renderer/SkyBox.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPart.h"

namespace mrv {

namespace {

uint64_t SteadyMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

}  // namespace

PooledShared<SkyBox>& SkyBoxPool()
{
    // Destroyed at exit; sky boxes still held keep its state until their release.
    static PooledShared<SkyBox> pool("SkyBox", kSkyBoxPoolCapacity);
    return pool;
}

void SkyBox::BuildLayerOrder(const Model& model, std::vector<SkyLayerEntry>& order)
{
    const size_t count = model.parts.size();
    if (order.size() != count) order.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const ModelPart* part = model.parts[i].object;
        const bool hasPiece = part != nullptr && !part->faceGroups.empty();
        order[i] = {int32_t(i), hasPiece ? int32_t(part->faceGroups.front().priority) : -1};
    }
    std::sort(order.begin(), order.end(),
              [](const SkyLayerEntry& a, const SkyLayerEntry& b) { return a.key < b.key; });
}

void SkyBox::RebuildLayerOrders()
{
    for (int i = 0; i < 2; ++i) {
        if (models[i]) BuildLayerOrder(*models[i], layerOrder[i]);
    }
}

void SkyBox::SetCubeMap(std::shared_ptr<void> cubeMap, uint64_t durationMs, uint64_t now)
{
    if (durationMs == 0) {
        cubeMaps[0] = std::move(cubeMap);
        cubeMaps[1].reset();
        fadeStart = fadeEnd = 0;
        return;
    }
    if (cubeMaps[1]) cubeMaps[0] = std::move(cubeMaps[1]);
    cubeMaps[1] = std::move(cubeMap);
    lastSetTime = fadeStart = now;
    fadeEnd = now + durationMs;
}

void SkyBox::SetModel(std::shared_ptr<Model> model, uint64_t durationMs, uint64_t now)
{
    pendingId = -1;
    pendingDuration = 0;
    if (durationMs == 0) {
        models[0] = std::move(model);
        models[1].reset();
        fadeStart = fadeEnd = 0;
        RebuildLayerOrders();
        return;
    }
    const bool fading = fadeStart != fadeEnd;
    const float progress = fading && now < fadeEnd ? float(now - fadeStart) / float(fadeEnd - fadeStart) : 0.0f;
    // A start moved back by a part of the duration; never before time 0.
    auto startBack = [&](float part) {
        const uint64_t back = uint64_t(std::llround(part * float(durationMs)));
        fadeStart = now > back ? now - back : 0;
        fadeEnd = fadeStart + durationMs;
    };
    if (models[1] && model == models[1]) {
        if (!fading) {
            fadeStart = now;
            fadeEnd = now + durationMs;
        } else if (fadeEnd <= now) {
            fadeStart = now > durationMs ? now - durationMs : 0;
            fadeEnd = now;
        } else if (progress > 0.0f) {
            startBack(progress);
        } else {
            fadeStart = now;
            fadeEnd = now + durationMs;
        }
    } else if (!models[1]) {
        models[1] = std::move(model);
        fadeStart = now;
        fadeEnd = now + durationMs;
    } else if (model == models[0]) {
        const float remaining = !fading ? 1.0f : fadeEnd <= now ? 0.0f : 1.0f - progress;
        models[0] = std::move(models[1]);
        models[1] = std::move(model);
        if (remaining > 0.0f) {
            startBack(remaining);
        } else {
            fadeStart = now;
            fadeEnd = now + durationMs;
        }
    } else {
        models[0] = std::move(models[1]);
        models[1] = std::move(model);
        fadeStart = now;
        fadeEnd = now + durationMs;
    }
    lastSetTime = now;
    RebuildLayerOrders();
}

void SkyBox::SetPending(int32_t id, uint64_t durationMs, uint64_t now)
{
    pendingId = id;
    pendingDuration = durationMs;
    if (id == -1) SetModel(nullptr, durationMs, now);
}

std::shared_ptr<SkyBox> SkyBoxCache::Get(int32_t id)
{
    const uint64_t now = SteadyMs();
    for (Entry& entry : m_entries) {
        if (entry.id != id) continue;
        entry.lastUse = now;
        return entry.skyBox;
    }
    m_entries.push_back({id, SkyBoxPool().Create(), now});
    return m_entries.back().skyBox;
}

void SkyBoxCache::Remove(const SkyBox* skyBox)
{
    auto found = std::find_if(m_entries.begin(), m_entries.end(),
                              [&](const Entry& entry) { return entry.skyBox.get() == skyBox; });
    if (found != m_entries.end()) m_entries.erase(found);
}

}  // namespace mrv
