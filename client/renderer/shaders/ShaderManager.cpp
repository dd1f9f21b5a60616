/*
 * Creates, shares, polls and rebuilds GL programs. A table sorted by key points to shared entries,
 * and keys whose stage texts hash alike share one entry. CreateProgram writes the texts, builds
 * the program and binds its uniform blocks, except that asynchronous programs on worker contexts
 * are bound later by PollReady. The entries outlive a device loss and are built again on reset.
 * The table and the rebuild queue are changed without a lock, so calls on one manager must not
 * overlap.
 */
#include "client/renderer/shaders/ShaderManager.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>

#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/shaders/ShaderSourceRegistry.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "core/assert/Assert.h"
#include "core/log/Logger.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/Shader_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"
#include "storage/FileSystemSQL.h"

namespace mrv {

namespace {

// Shared by the managers of the process. As a 16-bit counter it returns to 0 after 65,536 ids.
std::atomic<uint16_t> g_programIds{0};

bool DeviceHasUniformBuffers() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device && device->m_hasUniformBuffers;
}

// When this is false, CreateProgram strips the asynchronous flags from new entries.
bool DeviceAllowsAsyncCreation() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device && device->m_useAsyncProgramCompile;
}

// Asynchronous creation on worker contexts: the binding waits until the program is polled ready.
bool BindingWaitsForPoll(uint8_t flags) {
    const RenderDevice_OGL* device = GetRenderDevice();
    return (flags & kShaderAsyncFlag) != 0 && device && device->m_useWorkerContexts;
}

EffectMask MaskOf(const uint64_t words[2]) { return EffectMask::Of(words[0], words[1]); }

bool SameMask(const uint64_t a[2], const uint64_t b[2]) { return a[0] == b[0] && a[1] == b[1]; }

// The HAL keeps the link log; a stage that did not compile is compiled once more here for the
// driver's compile log.
std::string FailureLog(const ShaderProgram_OGL& program, const std::string& vertex, const std::string& fragment) {
    // Starts from the link log and adds a part for each stage that fails to compile. If just the
    // fragment stage fails, the result is the link log followed by a "fragment stage:" part.
    // Compiling needs a current GL context.
    std::string log = program.GetLastError();
    const std::pair<const std::string*, uint32_t> stages[] = {{&vertex, GL_VERTEX_SHADER},
                                                              {&fragment, GL_FRAGMENT_SHADER}};
    for (const auto& [text, kind] : stages) {
        std::string compileLog;
        const uint32_t name = CompileGLShader(text->c_str(), kind, &compileLog);
        if (name != 0) {
            // A nonzero name means the stage compiled; the shader was made only for its log, so it
            // is deleted at once.
            glDeleteShader(name);
        } else if (!compileLog.empty()) {
            log += (kind == GL_VERTEX_SHADER ? "\nvertex stage: " : "\nfragment stage: ") + compileLog;
        }
    }
    return log;
}

// Both stage texts of a program for a mask; false when either is not in this build.
bool WriteStageTexts(uint32_t programNumber, const uint64_t effects[2], std::string& vertex, std::string& fragment) {
    const ShaderSourcePair pair = ShaderSourceRegistry::Instance().GetPair(programNumber);
    // Both stages are written before the results are combined, so a missing vertex text does not
    // skip the fragment text.
    const bool hasVertex = pair.vertex->WriteSource(vertex, GL_VERTEX_SHADER, effects);
    const bool hasFragment = pair.fragment->WriteSource(fragment, GL_FRAGMENT_SHADER, effects);
    return hasVertex && hasFragment;
}

void LogFailure(ShaderProgramEntry& entry, const std::string& vertex, const std::string& fragment) {
    // Tested before FailureLog runs, since that compiles both stages again; repeated polls of a
    // failed program would otherwise pay for it each time.
    if (entry.failureLogged) {
        return;
    }
    entry.failureLogged = true;
    Logger::Instance().Printf("Shader program %u failed to build: %s", entry.programNumber,
                              FailureLog(entry.program, vertex, fragment).c_str());
}

}  // namespace

// Folds in the vertex hash first and the fragment hash second. CreateProgram compares this key to
// find programs it can share.
uint64_t ShaderSourceKey(const std::string& vertexText, const std::string& fragmentText) {
    return ShaderKeyCombine(ShaderKeyCombine(0, HashText32(vertexText)), HashText32(fragmentText));
}

// Relaxed order is enough, as the counter guards no other data.
uint32_t ShaderProgramIdCount() { return g_programIds.load(std::memory_order_relaxed); }

// Returns the ProgramState as a number. It can be called repeatedly: until the program is ready it
// stays unbound, the first ready poll binds the blocks, and later polls only report the state.
int32_t ShaderProgramEntry::PollReady(EffectBlockSet* effectSet) {
    program.PreRender();
    if (bound) {
        return static_cast<int32_t>(program.GetState());
    }
    // The frame waits for the pool only so long: a program still building is polled again by a
    // later frame.
    if ((flags & (kShaderAsyncFlag | kShaderNonBlockingFlag)) == kShaderAsyncFlag &&
        !program.WaitUntilReady(kPollWait)) {
        // Reached when the entry is asynchronous, lacks the non-blocking flag and is not ready
        // within kPollWait. Entries with the non-blocking flag skip the wait and go on to the
        // state test.
        return static_cast<int32_t>(program.GetState());
    }
    const ProgramState state = program.GetState();
    if (state == ProgramState::LinkFailed && !failureLogged) {
        // The entry keeps the effect mask but not the texts, so they are written again for the
        // log.
        std::string vertex, fragment;
        WriteStageTexts(programNumber, effects, vertex, fragment);
        LogFailure(*this, vertex, fragment);
    }
    if (state != ProgramState::Ready) {
        return static_cast<int32_t>(state);
    }
    if (effectSet && DeviceHasUniformBuffers()) {
        effectSet->BindUniformBlocks(program, MaskOf(effects));
    }
    // Set even if there was no effect set or no uniform buffer support, so that later polls take
    // the short way out.
    bound = true;
    return static_cast<int32_t>(state);
}

ShaderManager::ShaderManager(uint32_t capacity) : m_self(std::make_shared<ShaderManager*>(this)) {
    Register(kDeviceGroupCompileTasks);
    m_table.reserve(capacity);
    m_rebuild.reserve(capacity);
    m_records.reserve(capacity);
    m_defaultListText = "";  // no built-in list in this build
}

// Unregisters last, so the manager stays registered until its tables are empty.
ShaderManager::~ShaderManager() {
    m_self.reset();
    m_store.reset();
    m_defaultListText.clear();
    m_records.clear();
    m_rebuild.clear();
    m_table.clear();
    Unregister();
}

// Counts distinct programs, not keys: three keys of which two share an entry give 2. Slots with no
// entry are skipped.
size_t ShaderManager::EntryCount() const {
    std::vector<const ShaderProgramEntry*> seen;
    for (const Slot& slot : m_table) {
        if (slot.entry && std::find(seen.begin(), seen.end(), slot.entry.get()) == seen.end()) {
            seen.push_back(slot.entry.get());
        }
    }
    return seen.size();
}


// The binary search keeps the table sorted, and a new key gets a null entry for the caller to
// fill. Use the returned reference before the next insertion, which can move the slots.
ShaderProgramEntryPtr& ShaderManager::FindOrInsert(uint64_t key) {
    auto it = std::lower_bound(m_table.begin(), m_table.end(), key,
                               [](const Slot& slot, uint64_t k) { return slot.key < k; });
    if (it != m_table.end() && it->key == key) {
        return it->entry;
    }
    return m_table.insert(it, Slot{key, nullptr})->entry;
}

void ShaderManager::NoteMissingTexts(uint32_t programNumber) {
    // One bit per program number, so program 5 uses 0x20; the number has to be below 32 for the
    // shift to be defined.
    const uint32_t bit = 1u << programNumber;
    if ((m_missingTextsLogged & bit) == 0) {
        m_missingTextsLogged |= bit;
        Logger::Instance().Printf("Shader program %u has no stage text in this build", programNumber);
    }
}

void ShaderManager::BindEffects(ShaderProgramEntry& entry, EffectBlockSet* effects) {
    if (effects && DeviceHasUniformBuffers()) {
        effects->BindUniformBlocks(entry.program, MaskOf(entry.effects));
    }
    // Marks the entry bound even when nothing was bound, which keeps PollReady from trying again.
    entry.bound = true;
}

ShaderProgramEntryPtr ShaderManager::CreateProgram(uint32_t programNumber, EffectBlockSet* effects,
                                                   const uint64_t effectMask[2], const VertexLayout* layout,
                                                   uint8_t flags, int32_t tag, uint64_t key) {
    MRV_CHECK_MSG(programNumber < kShaderProgramCount, "shader program %u is not registered", programNumber);
    std::string vertex, fragment;
    const bool hasTexts = WriteStageTexts(programNumber, effectMask, vertex, fragment);
    const uint64_t sourceKey = ShaderSourceKey(vertex, fragment);

    // Identical texts made for another key: share that program. Entries without texts would
    // all look alike, so they share nothing.
    if (hasTexts) {
        // The table is sorted by key, not by source key, so finding equal texts takes a walk over
        // the slots.
        for (const Slot& slot : m_table) {
            if (!slot.entry || !slot.entry->hasTexts || slot.entry->sourceKey != sourceKey) {
                continue;
            }
            // Copied before FindOrInsert, because an insertion can move the slots and leave the
            // loop's reference dangling. The loop is left right after for the same reason.
            ShaderProgramEntryPtr shared = slot.entry;
            FindOrInsert(key) = shared;
            // The blocks were bound for the mask that first made the program; a different mask
            // with the same texts gets a binding of its own. The entry keeps its first mask,
            // layout, flags and tag.
            if (!SameMask(shared->effects, effectMask) && effects && DeviceHasUniformBuffers()) {
                effects->BindUniformBlocks(shared->program, MaskOf(effectMask));
            }
            return shared;
        }
    }

    auto entry = std::make_shared<ShaderProgramEntry>();
    entry->programNumber = programNumber;
    entry->effects[0] = effectMask[0];
    entry->effects[1] = effectMask[1];
    entry->tag = tag;
    entry->sourceKey = sourceKey;
    entry->hasTexts = hasTexts;
    // Both flags go together, so PollReady does not wait for a program that was created
    // synchronously.
    entry->flags = DeviceAllowsAsyncCreation()
                       ? flags
                       : static_cast<uint8_t>(flags & ~(kShaderAsyncFlag | kShaderNonBlockingFlag));
    if (hasTexts) {
        const VertexAttribute* attributes = layout ? layout->m_attributes.data() : nullptr;
        const uint32_t count = layout ? static_cast<uint32_t>(layout->m_attributes.size()) : 0;
        const bool created = entry->program.CreateFromSource(vertex, fragment, attributes, count, entry->flags);
        // An asynchronous build may not have failed yet at this point; PollReady logs that case
        // once the state is known.
        if (!created && entry->program.GetState() == ProgramState::LinkFailed) {
            LogFailure(*entry, vertex, fragment);
        }
    } else {
        NoteMissingTexts(programNumber);
    }
    // Entries without texts take an id too, while a shared entry keeps the one it has.
    entry->id = g_programIds.fetch_add(1, std::memory_order_relaxed);
    // A program that failed to build stays unbound.
    if (hasTexts && !BindingWaitsForPoll(entry->flags) && entry->program.GetState() != ProgramState::LinkFailed) {
        BindEffects(*entry, effects);
    }
    // Entries without texts are stored as well. An entry already held under this key is replaced,
    // though other holders keep it alive.
    FindOrInsert(key) = entry;
    ++m_entriesCreated;
    return entry;
}

// Mode 2 makes one attempt with the entry's own flags. Other modes make up to kShaderBuildAttempts
// attempts and log a final failure. The key in the table does not change, so the entry stays where
// it is.
bool ShaderManager::BuildProgram(ShaderProgramEntry* entry, EffectBlockSet* effects, int32_t mode) {
    entry->program.Release();
    entry->bound = false;
    // The held bindings are copied first: creation copies the list into the program itself.
    const std::vector<VertexAttribute> attributes = entry->program.GetLayout().m_attributes;
    const uint32_t count = static_cast<uint32_t>(attributes.size());
    std::string vertex, fragment;
    bool built = false;
    if (mode == 2) {
        entry->hasTexts = WriteStageTexts(entry->programNumber, entry->effects, vertex, fragment);
        // Refreshed along with hasTexts because the texts may have changed; an old key would make
        // CreateProgram share this program for texts it no longer has.
        entry->sourceKey = ShaderSourceKey(vertex, fragment);
        if (!entry->hasTexts) {
            NoteMissingTexts(entry->programNumber);
            return false;
        }
        built = entry->program.CreateFromSource(vertex, fragment, attributes.data(), count, entry->flags);
    } else {
        for (uint32_t attempt = 0; attempt < kShaderBuildAttempts && !built; ++attempt) {
            if (attempt > 0) {
                // The first attempt may use cached texts; later ones clear the cache so that the
                // texts are fetched anew, and release what the failed attempt left.
                ShaderSourceStore::ClearCache();
                entry->program.Release();
            }
            entry->hasTexts = WriteStageTexts(entry->programNumber, entry->effects, vertex, fragment);
            entry->sourceKey = ShaderSourceKey(vertex, fragment);
            // Flags of 0 leave out asynchronous creation, so the outcome is known when the loop
            // tests it.
            built = entry->hasTexts && entry->program.CreateFromSource(vertex, fragment, attributes.data(), count, 0);
        }
        if (!built) {
            if (entry->hasTexts) {
                // Cleared so that this failure is logged even if an earlier one of the same entry
                // already was.
                entry->failureLogged = false;
                LogFailure(*entry, vertex, fragment);
            } else {
                Logger::Instance().Printf("Shader program %u was not rebuilt after %u attempts: no stage text",
                                          entry->programNumber, kShaderBuildAttempts);
            }
            return false;
        }
    }
    // Looks at the entry's own flags, not the 0 used in the attempts, so an asynchronous entry on
    // worker contexts still leaves its binding to PollReady.
    if (BindingWaitsForPoll(entry->flags) || entry->program.GetState() == ProgramState::LinkFailed) {
        return built;
    }
    BindEffects(*entry, effects);
    return built;
}

// Null entries are ignored. Duplicates are not filtered, so an entry queued twice is built twice.
void ShaderManager::QueueRebuild(const ShaderProgramEntryPtr& entry) {
    if (entry) {
        m_rebuild.push_back(entry);
    }
}

// Builds one entry per call, which spreads a long queue over many calls. With three entries the
// index goes to 1 and 2, and the third call empties the queue and sets it back to 0. A failed
// entry is not queued again.
void ShaderManager::RebuildNext() {
    if (m_rebuild.empty()) {
        return;
    }
    BuildProgram(m_rebuild[m_rebuildIndex].get(), m_effects, 0);
    ++m_rebuildIndex;
    if (m_rebuildIndex >= m_rebuild.size()) {
        m_rebuild.clear();
        m_rebuildIndex = 0;
    }
}

// Frees the GL programs but keeps the entries and their keys, so that OnDeviceReset can create
// them again. Clearing bound makes the uniform blocks be bound anew.
void ShaderManager::ReleasePrograms() {
    for (Slot& slot : m_table) {
        if (slot.entry) {
            slot.entry->program.Release();
            slot.entry->bound = false;
        }
    }
    m_rebuild.clear();
    m_rebuildIndex = 0;
    m_entriesCreated = 0;
}

void ShaderManager::OnDeviceLost() { ReleasePrograms(); }

// Phase 0 only releases, phase 1 releases and then recreates, and other phases are ignored.
void ShaderManager::OnDeviceReset(int32_t phase) {
    if (phase != 0 && phase != 1) {
        return;
    }
    ReleasePrograms();
    if (phase == 0) {
        return;
    }
    // Once per entry: creating a shared program a second time would leave its first GL name behind.
    std::vector<const ShaderProgramEntry*> restored;
    for (Slot& slot : m_table) {
        ShaderProgramEntry* entry = slot.entry.get();
        if (!entry || std::find(restored.begin(), restored.end(), entry) != restored.end()) {
            continue;
        }
        restored.push_back(entry);
        entry->bound = false;
        // Without stage texts no program was created, so there is nothing to restore.
        if (!entry->hasTexts) {
            continue;
        }
        // The held binary is used only if it has both a format and data; otherwise the program is
        // built from its held source.
        if (entry->program.GetBinaryFormat() != 0 && !entry->program.GetBinary().empty()) {
            entry->program.CreateFromBinary();
        } else {
            entry->program.CreateFromSourceString();
        }
        if (!BindingWaitsForPoll(entry->flags)) {
            BindEffects(*entry, m_effects);
        }
    }
}

// Drops the manager's references without calling Release on the programs; an entry held elsewhere
// lives on outside the table.
void ShaderManager::ClearTables() {
    m_table.clear();
    m_rebuild.clear();
    m_rebuildIndex = 0;
    m_entriesCreated = 0;
}

}  // namespace mrv
