/*
 * Builds the animator, sequence player and model pools on first use from their rows in the pool
 * table, and routes creation and release through them. A unique owner's deleter comes back here
 * through PoolRelease, carrying the mark that tells a heap object from a slot.
 */
#include "client/assets/EntityPools.h"

#include "client/animation/SequencePlayer.h"
#include "client/renderer/lighting/AnimatorState.h"
#include "client/renderer/models/Model.h"

namespace mrv {
namespace {


// The static belongs to the pool type, not to the id: the id counts only on the first call, so
// each pool type must go with a single id.
template <typename Pool>
Pool& MakePool(EntityPoolId id)
{
    // Destroyed at exit; objects still held keep its state until their release.
    static Pool pool(kEntityPools[id].name, kEntityPools[id].capacity);
    return pool;
}

}  // namespace

AnimatorPoolType& AnimatorPool() { return MakePool<AnimatorPoolType>(kAnimatorPool); }

SequencePlayerPoolType& SequencePlayerPool() { return MakePool<SequencePlayerPoolType>(kSequencePlayerPool); }

SharedObjectPool<Model>& ModelPool() { return MakePool<SharedObjectPool<Model>>(kModelPool); }

void ReleasePooledAnimator(const PoolDeleter<AnimatorState>& deleter, AnimatorState* animator)
{
    AnimatorPool().Release(deleter, animator);
}

PooledUnique<SequencePlayer> CreatePooledSequencePlayer() { return SequencePlayerPool().Take(); }

void ReleasePooledSequencePlayer(const PoolDeleter<SequencePlayer>& deleter, SequencePlayer* player)
{
    // Lets go of the sequence before the player itself is destroyed; the check is needed because
    // Release accepts null.
    if (player != nullptr) player->m_sequence.reset();
    SequencePlayerPool().Release(deleter, player);
}

std::shared_ptr<Model> CreatePooledModel() { return ModelPool().Create(); }

std::shared_ptr<Model> CreatePooledModelCopy(const Model& source, ModelCopyMode copyFlags)
{
    return ModelPool().Create(source, copyFlags);
}

}  // namespace mrv
