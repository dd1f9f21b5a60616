// The one-time probe of what the driver can do, and its rules as functions of their inputs so
// the rules can be checked on their own.
#pragma once

#include <cstdint>
#include <functional>

#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

class ImmediateRenderContext_OGL_CGL;

// A GL version compared as a (major, minor) pair.
struct GLVersion {
    int32_t major = 0;
    int32_t minor = 0;
    bool AtLeast(int32_t M, int32_t m) const { return major > M || (major == M && minor >= m); }
};

using ExtensionQuery = std::function<bool(const char* name)>;

// Whole-name match against the driver's extension list (glGetStringi from GL 3 on).
bool HasGLExtension(const char* name, int32_t glMajor);

// Sets every flag whose rule names an extension or a version.
void ApplyVersionRules(RenderDevice_OGL& device, GLVersion version, const ExtensionQuery& hasExtension);
// Vendor rules, then the async-compile rule.
void ApplyVendorRules(RenderDevice_OGL& device, GLVersion version);
// "%d.%d", else after a non-digit prefix, else 1.10.
void ParseGLSLVersion(const char* text, int32_t& major, int32_t& minor);
// GLSL level 2 or 3 and the rules that go with it; reads the device's GL and GLSL versions.
void ApplyGLSLLevel(RenderDevice_OGL& device);
// Memory figures in MB; videoKB is what the driver reported (0 when nothing).
void ComputeMemoryBudgets(RenderDevice_OGL& device, uint32_t systemMB, uint32_t videoFallbackMB, int64_t videoKB);

// Fills the device's capability fields from the current context (its render thread).
void RunCapabilityProbe(RenderDevice_OGL& device, ImmediateRenderContext_OGL_CGL& context);

}  // namespace mrv
