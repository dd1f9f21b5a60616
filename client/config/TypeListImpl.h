// The list of one record type T: owns the provider its caching mode picks (1 cache, 2 group
// loader, 3 preload, 0 none), hands the manager's operations on to it and offers the two
// hooks the providers call, OnRecordDecoded and OnAllLoaded.
#pragma once

#include <cstdint>
#include <memory>

#include "client/config/TypeCacheProvider.h"
#include "client/config/TypeGroupLoader.h"
#include "client/config/TypeList.h"
#include "client/config/TypePreloadProvider.h"
#include "client/config/TypeProvider.h"

namespace mrv {

template <typename T>
class TypeListImpl : public TypeList {
public:
    using Ref = std::shared_ptr<T>;

    TypeListImpl(const TypeListContext& context, const TypeLocation& location, CachingMode mode, int32_t cacheBudget)
        : TypeList(context, location), m_mode(mode)
    {
        switch (mode) {
        case CachingMode::Cache:
            m_provider = std::make_unique<TypeCacheProvider<T>>(this, cacheBudget);
            break;
        case CachingMode::GroupLoad:
            m_provider = std::make_unique<TypeGroupLoader<T>>(this);
            break;
        case CachingMode::Preload:
            m_provider = std::make_unique<TypePreloadProvider<T>>(this);
            break;
        case CachingMode::None:
            break;
        }
    }
    ~TypeListImpl() override = default;

    // A list without a provider answers as an empty, loaded one.
    void SetBudget(int32_t budget) override
    {
        if (m_provider) m_provider->SetBudget(budget);
    }
    const ArchiveStatus* Poll() override { return m_provider ? m_provider->Poll() : ArchiveStatus::Ready; }
    void Clear() override
    {
        if (m_provider) m_provider->Clear();
    }
    void Age(uint32_t maxAge) override
    {
        if (m_provider) m_provider->Age(maxAge);
    }
    bool IsReady() override { return m_provider ? m_provider->IsReady() : true; }
    int32_t Progress() override { return m_provider ? m_provider->Progress() : 0; }
    const char* TypeName() const override { return T::kTypeName; }

    // Ready accepts a freshly decoded record; anything else makes the provider drop it.
    virtual const ArchiveStatus* OnRecordDecoded(const Ref& record)
    {
        (void)record;
        return ArchiveStatus::Ready;
    }
    // Once, by the preload provider, when every id is loaded.
    virtual void OnAllLoaded() {}

    TypeProvider<T>* Provider() const { return m_provider.get(); }
    CachingMode Mode() const { return m_mode; }
    const Ref* Get(int32_t id, const ArchiveStatus** status = nullptr)
    {
        if (!m_provider) {
            if (status != nullptr) *status = ArchiveStatus::Missing;
            return &TypeProvider<T>::Empty();
        }
        return m_provider->Get(id, status);
    }

private:
    CachingMode m_mode;
    std::unique_ptr<TypeProvider<T>> m_provider;
};

}  // namespace mrv
