// The preference instructions: has-choices, is-valid, get and set of the 36 script-indexed
// options (generic forms with the index on the stack, and forms with the index built in), the
// graphics presets, the window mode and the options without a script index.
#include <cstdint>

#include "client/prefs/DisplayModes.h"
#include "client/prefs/Preferences.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"

namespace mrv {
namespace {

// Lets scripts query and change the player's options, with each instruction reduced to popping its
// arguments and calling a shared helper. Indexed options go through HasChoices, IsValid, Get and
// Set; options without an index go through Read and Change, which take a lambda that picks the
// record. The pops are not checked one by one: the helpers test the fault flag before they push or
// change anything. A missing preference store is not a failure, so reads push a fallback and sets
// carry on without storing. Changes are handed the current renderer and effects along with the
// value, and most are followed by a mark that the preferences have not been sent.
constexpr int32_t kInvalidValue = 3;

// Accepts 0 up to kIndexCount - 1; -1 and kIndexCount itself are both refused.
bool IsScriptIndex(int32_t index) { return index >= 0 && index < Preferences::kIndexCount; }

// The common end of the reading instructions. The fault test here covers the pops made by the
// callers, so a value worked out from a bad pop is dropped instead of pushed.
ScriptStatus& PushInt(ScriptState& state, int32_t value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(value);
    return ScriptStatus::Continue;
}

ScriptStatus& HasChoices(ScriptClient& client, ScriptState& state, int32_t index)
{
    Preferences* preferences = client.PreferenceStore();
    // The order matters: the store is tested before it is used and the index before it reaches the
    // lookup. Failing either test gives 0, not a script failure.
    const bool has = preferences != nullptr && IsScriptIndex(index) &&
                     preferences->HasChoicesByIndex(index, preferences->Renderer());
    return PushInt(state, has ? 1 : 0);
}

ScriptStatus& IsValid(ScriptClient& client, ScriptState& state, int32_t index, int32_t value)
{
    Preferences* preferences = client.PreferenceStore();
    const bool valid = preferences != nullptr && IsScriptIndex(index) && preferences->IsValidByIndex(index, value);
    // The negative answer is 3, not 0, so a script has to compare with 1 and must not treat any
    // nonzero result as valid. A missing store and an index out of range also answer 3.
    return PushInt(state, valid ? 1 : kInvalidValue);
}

ScriptStatus& Get(ScriptClient& client, ScriptState& state, int32_t index)
{
    Preferences* preferences = client.PreferenceStore();
    // Without a store the answer is 0, which a script cannot tell from an option whose value is 0.
    return PushInt(state, preferences != nullptr ? preferences->GetValueByIndex(index) : 0);
}

// The window-status message and the unsent mark follow every set, changed or not.
ScriptStatus& Set(ScriptClient& client, ScriptState& state, int32_t index, int32_t value)
{
    // Tested before any effect, so arguments from a faulted stack neither change an option nor
    // send a message.
    if (state.Faulted()) return ScriptStatus::Failed;
    // Here a bad index fails the script, whereas IsValid and HasChoices answer it with a value.
    if (!IsScriptIndex(index)) return ScriptSystem::Fail();
    if (Preferences* preferences = client.PreferenceStore())
        preferences->SetByIndex(index, value, preferences->Renderer(), preferences->Effects());
    // Outside the store test on purpose of order: with no store the value is dropped, yet the
    // message still goes out and the mark is still made.
    client.SendWindowStatus();
    client.MarkPreferencesUnsent();
    return ScriptStatus::Continue;
}

// A change of one record through its change sequence, then the unsent mark when asked.
template <typename Pick>
ScriptStatus& Change(ScriptClient& client, ScriptState& state, Pick pick, int32_t value, bool markUnsent)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    // The pick lambda runs only with a store present, so it can take the store by reference and
    // return one of its records.
    if (Preferences* preferences = client.PreferenceStore())
        pick(*preferences).SetBits(value, preferences->Renderer(), preferences->Effects());
    // The window mode instructions pass false, so their changes leave no mark here; the others
    // that call Change pass true.
    if (markUnsent) client.MarkPreferencesUnsent();
    return ScriptStatus::Continue;
}

// The reading counterpart of Change: pushes the picked record's value bits, or 0 without a store.
template <typename Pick>
ScriptStatus& Read(ScriptClient& client, ScriptState& state, Pick pick)
{
    Preferences* preferences = client.PreferenceStore();
    return PushInt(state, preferences != nullptr ? pick(*preferences).ValueBits() : 0);
}

// Applies a preset by level. The level is not checked here; the callers below pass the constants 1
// to 5. No stack value is involved, so there is no fault test.
ScriptStatus& Level(ScriptClient& client, int32_t level)
{
    if (Preferences* preferences = client.PreferenceStore())
        preferences->SetAutoSetupLevel(level, preferences->Renderer(), preferences->Effects());
    client.MarkPreferencesUnsent();
    return ScriptStatus::Continue;
}

}  // namespace

// ---- generic forms: the index from the stack ----

ScriptStatus& OpPrefHasChoices(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    return HasChoices(client, state, index);
}

ScriptStatus& OpPrefIsValid(ScriptClient& client, ScriptState& state)
{
    // The value lies on top of the index: a script that sets up index 4 with value 1 pushes 4,
    // then 1. OpPrefSet uses the same order.
    const int32_t value = state.PopInt();
    const int32_t index = state.PopInt();
    return IsValid(client, state, index, value);
}

ScriptStatus& OpPrefGet(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    return Get(client, state, index);
}

ScriptStatus& OpPrefSet(ScriptClient& client, ScriptState& state)
{
    const int32_t value = state.PopInt();
    const int32_t index = state.PopInt();
    return Set(client, state, index, value);
}

ScriptStatus& OpPrefIsScriptIndex(ScriptClient&, ScriptState& state)
{
    const int32_t index = state.PopInt();
    // Answers from the range alone, so it gives the same result with or without a preference
    // store.
    return PushInt(state, IsScriptIndex(index) ? 1 : 0);
}

// ---- forms with the index built in ----

#define MRV_PREF_HAS_CHOICES(Name, index)                                      \
    ScriptStatus& OpPrefHasChoices##Name(ScriptClient& client, ScriptState& state) \
    {                                                                          \
        return HasChoices(client, state, index);                               \
    }
// The value is the one argument taken from the stack; the index is pasted in as a constant, so
// these forms pop one int fewer than the generic ones.
#define MRV_PREF_IS_VALID(Name, index)                                       \
    ScriptStatus& OpPrefIsValid##Name(ScriptClient& client, ScriptState& state) \
    {                                                                        \
        const int32_t value = state.PopInt();                                \
        return IsValid(client, state, index, value);                         \
    }
#define MRV_PREF_GET(Name, index) \
    ScriptStatus& OpPrefGet##Name(ScriptClient& client, ScriptState& state) { return Get(client, state, index); }
// Goes through the same Set as the generic form, so the range test, the message and the unsent
// mark apply here too.
#define MRV_PREF_SET(Name, index)                                        \
    ScriptStatus& OpPrefSet##Name(ScriptClient& client, ScriptState& state) \
    {                                                                    \
        const int32_t value = state.PopInt();                            \
        return Set(client, state, index, value);                         \
    }
// Defines four functions from one line. For example (VSync, 28) gives OpPrefHasChoicesVSync,
// OpPrefIsValidVSync, OpPrefGetVSync and OpPrefSetVSync, each fixed to index 28.
#define MRV_PREF_ALL(Name, index) \
    MRV_PREF_HAS_CHOICES(Name, index) MRV_PREF_IS_VALID(Name, index) MRV_PREF_GET(Name, index) MRV_PREF_SET(Name, index)
// For options that get no has-choices or is-valid form of their own; a script can still ask about
// them through the generic instructions.
#define MRV_PREF_GET_SET(Name, index) MRV_PREF_GET(Name, index) MRV_PREF_SET(Name, index)

// The names become part of the function names and the numbers are the script's option indexes, so
// a changed number silently redirects a script to another option. Index 19 is bound to two names
// that act alike, and index 17 has a setter alone.
MRV_PREF_ALL(AmbientOcclusion, 0)
MRV_PREF_ALL(AnisotropicFiltering, 1)
MRV_PREF_ALL(AntialiasingMode, 2)
MRV_PREF_ALL(AntialiasingQuality, 3)
MRV_PREF_ALL(Bloom, 4)
MRV_PREF_GET_SET(Brightness, 5)
MRV_PREF_GET_SET(CustomCursors, 6)
MRV_PREF_ALL(DOF, 7)
MRV_PREF_GET_SET(DrawDistance, 8)
MRV_PREF_ALL(GroundBlending, 9)
MRV_PREF_ALL(GroundDecor, 10)
MRV_PREF_ALL(InterfaceScale, 11)
MRV_PREF_ALL(LightingQuality, 12)
MRV_PREF_ALL(MaxForegroundFps, 13)
MRV_PREF_ALL(MaxBackgroundFps, 14)
MRV_PREF_ALL(Reflections, 15)
MRV_PREF_GET_SET(RemoveRoof, 16)
MRV_PREF_SET(RemoveRoofSecond, 17)
MRV_PREF_ALL(GameRenderScale, 18)
MRV_PREF_ALL(Shadows, 19)
MRV_PREF_ALL(ShadowsAgain, 19)
MRV_PREF_ALL(ShadowQuality, 20)
MRV_PREF_ALL(Texturing, 21)
MRV_PREF_GET_SET(VolumeMainEffects, 22)
MRV_PREF_GET_SET(VolumeMainMusic, 23)
MRV_PREF_GET_SET(VolumeBackgroundEffects, 24)
MRV_PREF_GET_SET(VolumeSpeech, 25)
MRV_PREF_GET_SET(VolumeLoginMusic, 26)
MRV_PREF_ALL(VolumetricLighting, 27)
MRV_PREF_ALL(VSync, 28)

#undef MRV_PREF_GET_SET
#undef MRV_PREF_ALL
#undef MRV_PREF_SET
#undef MRV_PREF_GET
#undef MRV_PREF_IS_VALID
#undef MRV_PREF_HAS_CHOICES

// ---- presets, the window mode and the options without a script index ----

ScriptStatus& OpGetAutoSetup(ScriptClient& client, ScriptState& state)
{
    // The return type is written out because a lambda without it would return the record by value,
    // and Change would then set a copy.
    return Read(client, state, [](Preferences& p) -> PreferenceRecord& { return p.AutoSetup; });
}

ScriptStatus& OpSetAutoSetupLevel1(ScriptClient& client, ScriptState&) { return Level(client, 1); }
ScriptStatus& OpSetAutoSetupLevel2(ScriptClient& client, ScriptState&) { return Level(client, 2); }
ScriptStatus& OpSetAutoSetupLevel3(ScriptClient& client, ScriptState&) { return Level(client, 3); }
ScriptStatus& OpSetAutoSetupLevel4(ScriptClient& client, ScriptState&) { return Level(client, 4); }
ScriptStatus& OpSetAutoSetupLevel5(ScriptClient& client, ScriptState&) { return Level(client, 5); }

ScriptStatus& OpSetCustomPreset(ScriptClient& client, ScriptState&)
{
    // Unlike OpSetAutoSetupCustom, which writes one record, this hands the whole step to the
    // store's SetCustomPreset.
    if (Preferences* preferences = client.PreferenceStore())
        preferences->SetCustomPreset(preferences->Renderer(), preferences->Effects());
    client.MarkPreferencesUnsent();
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetAutoSetupCustom(ScriptClient& client, ScriptState& state)
{
    // Writes the fixed value 0, outside the levels 1 to 5 that the preset instructions apply.
    return Change(client, state, [](Preferences& p) -> PreferenceRecord& { return p.AutoSetup; }, 0, true);
}

ScriptStatus& OpGetFlickeringEffects(ScriptClient& client, ScriptState& state)
{
    return Read(client, state, [](Preferences& p) -> PreferenceRecord& { return p.FlickeringEffects; });
}

ScriptStatus& OpSetFlickeringEffects(ScriptClient& client, ScriptState& state)
{
    const int32_t value = state.PopInt();
    return Change(client, state, [](Preferences& p) -> PreferenceRecord& { return p.FlickeringEffects; }, value, true);
}

ScriptStatus& OpGetDiskCacheSize(ScriptClient& client, ScriptState& state)
{
    return Read(client, state, [](Preferences& p) -> PreferenceRecord& { return p.DiskCacheSize; });
}

// The download's counts start again whether or not the size changed.
ScriptStatus& OpSetDiskCacheSize(ScriptClient& client, ScriptState& state)
{
    const int32_t value = state.PopInt();
    ScriptStatus& status =
        Change(client, state, [](Preferences& p) -> PreferenceRecord& { return p.DiskCacheSize; }, value, true);
    // Statuses are shared objects returned by reference, so they are compared by address. A
    // faulted pop returns here and leaves the load counts as they were.
    if (&status != &ScriptStatus::Continue) return status;
    client.ResetLoadProgress();
    return status;
}

// Full screen is reached only through the full-screen resolution.
ScriptStatus& OpSetWindowModeUnlessFullScreen(ScriptClient& client, ScriptState& state)
{
    const int32_t mode = state.PopInt();
    // A request for full screen is swallowed: the mode stays as it is and the script continues,
    // unless the pop itself faulted.
    if (mode == WindowModeOption::kFullScreen) return state.Faulted() ? ScriptStatus::Failed : ScriptStatus::Continue;
    return Change(client, state, [](Preferences& p) -> PreferenceRecord& { return p.WindowMode; }, mode, false);
}

ScriptStatus& OpSetWindowModeTwo(ScriptClient& client, ScriptState& state)
{
    // Takes nothing from the stack, as the mode is the constant 2.
    return Change(client, state, [](Preferences& p) -> PreferenceRecord& { return p.WindowMode; }, 2, false);
}

// Width, then height of a full-screen mode; 0, 0 past the list or without a window.
ScriptStatus& OpGetDisplayModeSize(ScriptClient& client, ScriptState& state)
{
    const int32_t index = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // The zeros are what the script gets if nothing fills them in, so two ints are pushed in
    // either case.
    int32_t width = 0, height = 0;
    if (OpenGLView* view = client.View()) GetDisplayMode(*view, index, width, height);
    state.PushInt(width);
    // Pushed second, so the height is on top: for 1920 by 1080 the script pops 1080 first.
    state.PushInt(height);
    return ScriptStatus::Continue;
}

// The list index of the stored full-screen size, -1 when the display does not list it.
ScriptStatus& OpFindFullScreenDisplayMode(ScriptClient& client, ScriptState& state)
{
    Preferences* preferences = client.PreferenceStore();
    OpenGLView* view = client.View();
    // Stays -1 when the store or the window is missing, the same answer as for a size that is not
    // listed.
    int32_t index = -1;
    if (preferences != nullptr && view != nullptr) {
        int32_t width = 0, height = 0;
        preferences->WindowMode.GetFullScreenSize(width, height);
        index = FindDisplayMode(*view, width, height);
    }
    return PushInt(state, index);
}

}  // namespace mrv
