// The NPC and animation sequence lists: the list template over their records plus the model
// and frame-set caches that the model getters and the frame-set loading fill.
#pragma once

#include <cstdint>

#include "client/config/DefinitionCache.h"
#include "client/config/TypeListImpl.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/LabelMaskType.h"
#include "client/config/records/NpcType.h"

namespace mrv {

class Model;
class ModelAssemblyJob;

class NpcTypeList final : public TypeListImpl<NpcType> {
public:
    static constexpr int32_t kCacheBudget = 128;

    NpcTypeList(const TypeListContext& context, CachingMode mode, bool decoderFlag);
    ~NpcTypeList() override;

    // Provider first, then the pending builds and both model caches (their clocks stay).
    void Clear() override;
    void Age(uint32_t maxAge) override;

    bool DecoderFlag() const { return m_decoderFlag; }
    void SetDecoderFlag(bool flag) { m_decoderFlag = flag; }
    // Built body and head models by model key; their side lists hold the builds in progress.
    using BodyModelCache = DefinitionCache<128, Model, ModelAssemblyJob>;
    using HeadModelCache = DefinitionCache<16, Model, ModelAssemblyJob>;
    BodyModelCache& BodyModels() { return m_bodyModels; }
    HeadModelCache& HeadModels() { return m_headModels; }

private:
    bool m_decoderFlag;
    BodyModelCache m_bodyModels{"NpcTypeList body models"};
    HeadModelCache m_headModels{"NpcTypeList head models"};
};

class AnimSequenceTypeList final : public TypeListImpl<AnimSequenceType> {
public:
    static constexpr int32_t kCacheBudget = 256;

    // labelMasks: the manager's label-mask list, which the sequences' opcode 24 reads (not
    // owned; null leaves every sequence without a mask).
    AnimSequenceTypeList(const TypeListContext& context, CachingMode mode, TypeListImpl<LabelMaskType>* labelMasks);
    ~AnimSequenceTypeList() override;

    // Provider first, then the second cache, then the first.
    void Clear() override;
    void Age(uint32_t maxAge) override;

    DefinitionCache<256>& FirstCache() { return m_first; }
    DefinitionCache<256>& SecondCache() { return m_second; }
    TypeListImpl<LabelMaskType>* LabelMasks() const { return m_labelMasks; }

private:
    TypeListImpl<LabelMaskType>* m_labelMasks;
    DefinitionCache<256> m_first{"AnimSequenceTypeList"};
    DefinitionCache<256> m_second{"AnimSequenceTypeList"};
};

}  // namespace mrv
