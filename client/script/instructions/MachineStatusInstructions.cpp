// The machine-status instructions: the operating-system kind and the physical memory of the
// machine-information record, and the render device's GPU vendor code.
#include <cstdint>

#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "core/system/MachineInfoBlock.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

ScriptStatus& PushInt(ScriptState& state, int32_t value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(value);
    return ScriptStatus::Continue;
}

// 1 when the record names the kind; without a record no kind matches.
ScriptStatus& IsOsKind(ScriptClient& client, ScriptState& state, uint32_t kind)
{
    const MachineInfoBlock* info = client.MachineInfo();
    return PushInt(state, info != nullptr && info->osType == kind ? 1 : 0);
}

}  // namespace

ScriptStatus& OpIsOsKind2(ScriptClient& client, ScriptState& state) { return IsOsKind(client, state, 2); }
ScriptStatus& OpIsOsKind1(ScriptClient& client, ScriptState& state) { return IsOsKind(client, state, 1); }
ScriptStatus& OpIsOsKind3(ScriptClient& client, ScriptState& state) { return IsOsKind(client, state, 3); }
ScriptStatus& OpIsOsKind5(ScriptClient& client, ScriptState& state) { return IsOsKind(client, state, 5); }
ScriptStatus& OpIsOsKind6(ScriptClient& client, ScriptState& state) { return IsOsKind(client, state, 6); }

ScriptStatus& OpGetPhysicalMemoryMiB(ScriptClient& client, ScriptState& state)
{
    const MachineInfoBlock* info = client.MachineInfo();
    return PushInt(state, info != nullptr ? int32_t(info->memoryMiB) : 0);
}

// -1 without a device.
ScriptStatus& OpGetGpuVendor(ScriptClient&, ScriptState& state)
{
    const RenderDevice_OGL* device = GetRenderDevice();
    return PushInt(state, device != nullptr ? int32_t(device->m_gpuVendor) : int32_t(GpuVendor::Other));
}

}  // namespace mrv
