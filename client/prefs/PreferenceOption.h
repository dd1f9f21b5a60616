// One preference: its key, value, range and persisted upper bound, the change protocol
// (clamp, unchanged test, permission, store, callbacks, apply) and the replay of a change no
// callback heard. PreferenceRecord is the untyped face the store, the server block and the
// script index table use; PreferenceOption<T> is the record of one value type.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "storage/SettingsTable.h"

namespace mrv {

class EffectBlockSet;
class GpuTestResults;
class SceneRenderer;

// A signed 32-bit level type of its own; converts to and from int32_t, so levels read and
// compare as integers while each kind of option keeps its own template instance.
template <typename Tag>
struct SignedLevel {
    int32_t level = 0;
    constexpr SignedLevel() = default;
    constexpr SignedLevel(int32_t value) : level(value) {}
    constexpr operator int32_t() const { return level; }
};

class PreferenceRecord {
public:
    PreferenceRecord(SettingsTable* table, const char* name) : m_table(table), m_name(name) {}
    virtual ~PreferenceRecord() = default;
    PreferenceRecord(const PreferenceRecord&) = delete;
    PreferenceRecord& operator=(const PreferenceRecord&) = delete;

    // Whether the user has anything to choose.
    virtual bool HasChoices(SceneRenderer& renderer) = 0;

    // The value's 32 bits as a signed integer (an unsigned value above 2^31 reads negative).
    virtual int32_t ValueBits() const = 0;
    // The change protocol with the value taken from 32 bits.
    virtual void SetBits(int32_t value, SceneRenderer& renderer, EffectBlockSet& effects) = 0;
    virtual bool IsValidBits(int32_t value) const = 0;
    // LowerTo with the level taken from 32 bits.
    virtual void LowerToBits(int32_t level, SceneRenderer& renderer, EffectBlockSet& effects) = 0;
    virtual int32_t MinBits() const = 0;
    virtual int32_t MaxBits() const = 0;
    virtual int32_t MaxLowerBits() const = 0;
    // The value clamped into the current range, as 32 bits.
    virtual int32_t ClampBits(int32_t value) const = 0;
    // Stores 32 bits as the value: no clamping, no callbacks, no apply.
    virtual void StoreBitsQuietly(int32_t value) = 0;

    // Loading: the stored value (none: the default) and bound (none: the current maximum);
    // the value is clamped and runs the change sequence even when unchanged, then OnLoaded.
    virtual void Load(std::optional<int32_t> stored, std::optional<int32_t> bound, SceneRenderer& renderer,
                      EffectBlockSet& effects) = 0;
    // Writes the value under the key and the bound under the key followed by "_MaxLower",
    // then OnSaved. Nothing without a table.
    virtual void Save() = 0;

    const char* Key() const { return m_name; }
    // Once on, every accepted change saves the record at once.
    void SetWriteThrough(bool on) { m_writeThrough = on; }
    bool WriteThrough() const { return m_writeThrough; }

    SettingsTable* m_table;
    const char* m_name;

protected:
    bool m_writeThrough = false;
};

template <typename T>
class PreferenceOption : public PreferenceRecord {
public:
    using Callback = std::function<void(const T& value, const T& previous)>;

    PreferenceOption(SettingsTable* table, const char* name, T minimum, T maximum)
        : PreferenceOption(table, name, minimum, maximum, maximum) {}
    PreferenceOption(SettingsTable* table, const char* name, T minimum, T maximum, T maxLower)
        : PreferenceRecord(table, name), m_min(minimum), m_max(maximum), m_maxLower(maxLower) {}
    ~PreferenceOption() override = default;

    bool HasChoices(SceneRenderer&) override { return m_max != m_min; }
    virtual bool IsValid(T value) const { return m_min <= value && value <= m_max; }
    virtual T GetValue() const { return m_value; }
    virtual void SetValue(T value, SceneRenderer& renderer, EffectBlockSet& effects) {
        Change(value, renderer, effects);
    }
    virtual std::string GetName() const { return m_name; }
    // What loading gives when nothing is stored or defaults are forced.
    virtual T GetDefault() const { return m_max; }
    // The next value, from the maximum back to the minimum.
    virtual T StepUp(SceneRenderer& renderer, EffectBlockSet& effects) {
        Change(m_value == m_max ? m_min : T(m_value + 1), renderer, effects);
        return m_value;
    }
    // From the minimum to the maximum, from anything else to 0 clamped into the range.
    virtual T StepDown(SceneRenderer& renderer, EffectBlockSet& effects) {
        Change(m_value == m_min ? m_max : T(0), renderer, effects);
        return m_value;
    }
    virtual T GetRecommendedLevel(const GpuTestResults&) const { return m_value; }
    // Makes the value take effect.
    virtual void Apply(SceneRenderer&, EffectBlockSet&, T /*previous*/) {}
    virtual bool MayChange() { return true; }
    virtual void OnSaved() {}
    virtual void OnLoaded(SceneRenderer&, EffectBlockSet&) {}

    // Each installs one callback, empties the other and replays a change no callback heard.
    void SetPreApplyCallback(Callback callback) {
        m_postApplyCallback = nullptr;
        m_preApplyCallback = std::move(callback);
        ReplayPending();
    }
    void SetPostApplyCallback(Callback callback) {
        m_preApplyCallback = nullptr;
        m_postApplyCallback = std::move(callback);
        ReplayPending();
    }

    // The callbacks and Apply once more on the current value, as if it had just been set.
    void Reapply(SceneRenderer& renderer, EffectBlockSet& effects) {
        if (m_preApplyCallback) m_preApplyCallback(m_value, m_value);
        Apply(renderer, effects, m_value);
        if (m_postApplyCallback) m_postApplyCallback(m_value, m_value);
        Settle(m_value);
    }

    // Lowers the value to at most the level and the persisted bound, never raising it.
    void LowerTo(T level, SceneRenderer& renderer, EffectBlockSet& effects) {
        T target = level;
        for (T bound : {m_value, m_maxLower, m_max}) {
            if (bound < target) target = bound;
        }
        if (target < m_min) target = m_min;
        Change(target, renderer, effects);
    }

    T Clamp(T value) const {
        const T low = value < m_min ? m_min : value;
        return m_max < low ? m_max : low;
    }
    // A stored signed number clamped before it becomes a T (a negative one reads as the
    // minimum of an unsigned option, not as a large value).
    T ClampStored(int32_t value) const {
        const int64_t low = int64_t(m_min), high = int64_t(m_max);
        return T(value < low ? low : (value > high ? high : int64_t(value)));
    }

    int32_t ValueBits() const override { return int32_t(m_value); }
    void SetBits(int32_t value, SceneRenderer& renderer, EffectBlockSet& effects) override {
        SetValue(T(value), renderer, effects);
    }
    bool IsValidBits(int32_t value) const override { return IsValid(T(value)); }
    void LowerToBits(int32_t level, SceneRenderer& renderer, EffectBlockSet& effects) override {
        LowerTo(T(level), renderer, effects);
    }
    int32_t MinBits() const override { return int32_t(m_min); }
    int32_t MaxBits() const override { return int32_t(m_max); }
    int32_t MaxLowerBits() const override { return int32_t(m_maxLower); }
    int32_t ClampBits(int32_t value) const override { return int32_t(Clamp(T(value))); }
    void StoreBitsQuietly(int32_t value) override { m_value = T(value); }

    void Load(std::optional<int32_t> stored, std::optional<int32_t> bound, SceneRenderer& renderer,
              EffectBlockSet& effects) override {
        m_maxLower = bound ? T(*bound) : m_max;
        if (MayChange()) {
            Store(stored ? ClampStored(*stored) : Clamp(GetDefault()), renderer, effects);
        }
        OnLoaded(renderer, effects);
    }

    void Save() override {
        if (m_table == nullptr) return;
        m_table->SetInt(m_name, int64_t(m_value));
        // The bound's 32 bits as read, so a stored bound comes back as it was.
        m_table->SetInt(std::string(m_name) + "_MaxLower", int64_t(int32_t(m_maxLower)));
        OnSaved();
    }

    T m_value = T(0);
    T m_min;
    // The declared maximum, lowered (for VSync widened) from the device at construction.
    T m_max;
    // The persisted upper bound the custom preset never goes above.
    T m_maxLower;
    Callback m_preApplyCallback;
    Callback m_postApplyCallback;
    // The value before the latest change no callback heard.
    std::optional<T> m_pendingPrevious;

protected:
    // Clamp, unchanged test, permission, then the change sequence.
    void Change(T requested, SceneRenderer& renderer, EffectBlockSet& effects) {
        const T value = Clamp(requested);
        if (value == m_value || !MayChange()) return;
        Store(value, renderer, effects);
    }

    // Stores the value, tells the pre-apply callback, applies, tells the post-apply callback.
    void Store(T value, SceneRenderer& renderer, EffectBlockSet& effects) {
        const T previous = m_value;
        m_value = value;
        if (m_preApplyCallback) m_preApplyCallback(m_value, previous);
        Apply(renderer, effects, previous);
        if (m_postApplyCallback) m_postApplyCallback(m_value, previous);
        Settle(previous);
        if (m_writeThrough) Save();
    }

private:
    void Settle(T previous) {
        if (m_preApplyCallback || m_postApplyCallback) {
            m_pendingPrevious.reset();
        } else {
            m_pendingPrevious = previous;
        }
    }

    void ReplayPending() {
        if (!m_pendingPrevious) return;
        const T previous = *m_pendingPrevious;
        if (m_preApplyCallback) m_preApplyCallback(m_value, previous);
        if (m_postApplyCallback) m_postApplyCallback(m_value, previous);
        m_pendingPrevious.reset();
    }
};

}  // namespace mrv
