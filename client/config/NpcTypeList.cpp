// The NPC and animation sequence lists.
#include "client/config/NpcTypeList.h"

namespace mrv {

NpcTypeList::NpcTypeList(const TypeListContext& context, CachingMode mode, bool decoderFlag)
    : TypeListImpl<NpcType>(context, GetTypeLocation(TypeOrdinal::Npc), mode, kCacheBudget), m_decoderFlag(decoderFlag)
{
}

NpcTypeList::~NpcTypeList()
{
    m_headModels.Pending().Clear();
    m_bodyModels.Pending().Clear();
}

void NpcTypeList::Clear()
{
    TypeListImpl<NpcType>::Clear();
    m_bodyModels.Pending().Clear();
    m_bodyModels.Clear();
    m_headModels.Pending().Clear();
    m_headModels.Clear();
}

void NpcTypeList::Age(uint32_t maxAge)
{
    TypeListImpl<NpcType>::Age(maxAge);
    m_bodyModels.Age(maxAge);
    m_headModels.Age(maxAge);
}

AnimSequenceTypeList::AnimSequenceTypeList(const TypeListContext& context, CachingMode mode,
                                           TypeListImpl<LabelMaskType>* labelMasks)
    : TypeListImpl<AnimSequenceType>(context, GetTypeLocation(TypeOrdinal::AnimSequence), mode, kCacheBudget),
      m_labelMasks(labelMasks)
{
}

AnimSequenceTypeList::~AnimSequenceTypeList() = default;

void AnimSequenceTypeList::Clear()
{
    TypeListImpl<AnimSequenceType>::Clear();
    m_second.Clear();
    m_first.Clear();
}

void AnimSequenceTypeList::Age(uint32_t maxAge)
{
    TypeListImpl<AnimSequenceType>::Age(maxAge);
    m_second.Age(maxAge);
    m_first.Age(maxAge);
}

}  // namespace mrv
