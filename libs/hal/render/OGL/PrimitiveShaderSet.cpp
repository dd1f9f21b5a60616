// Primitive programs and their embedded sources.
#include "hal/render/OGL/PrimitiveShaderSet.h"

#include <cstdio>

#include "hal/render/OGL/RenderDevice_OGL.h"
#include "hal/render/OGL/ShaderProgram_OGL.h"
#include "hal/render/OGL/VertexLayout.h"

namespace mrv {

namespace {

// Builds the primitive programs from embedded GLSL and keeps them in one process-wide set. The
// macro table in the header generates both the enum and the source array, so an enum value indexes
// the matching source and program slot. Constructing a set publishes it here; Create must run
// before GetProgram yields anything but null.
PrimitiveShaderSet* g_set = nullptr;

// The position stands left of the matrix, so GLSL multiplies it as a row vector.
const char* const kFlatColourVS =
    "in vec3 aPosition;\n"
    "uniform mat4 uViewProjection;\n"
    "void main() { gl_Position = vec4(aPosition, 1.0) * uViewProjection; }\n";
const char* const kFlatColourFS =
    "uniform vec4 uColour;\n"
    "out vec4 fragColour;\n"
    "void main() { fragColour = uColour; }\n";

struct ProgramSource {
    const char* name;
    const char* vertex;
    const char* fragment;
};

const ProgramSource kSources[] = {
#define MRV_PRIMITIVE_SOURCE(id, name, vs, fs) {name, vs, fs},
    MRV_PRIMITIVE_PROGRAMS(MRV_PRIMITIVE_SOURCE)
#undef MRV_PRIMITIVE_SOURCE
};

}  // namespace

PrimitiveShaderSet::PrimitiveShaderSet() {
    // Deleting comes before the assignment because the old set's destructor clears g_set. Sets
    // must therefore be allocated with new.
    delete g_set;
    g_set = this;
    m_group = kDeviceGroupDefault;
    if (GetRenderDevice()) {
        Register(kDeviceGroupDefault);
    }
}

PrimitiveShaderSet::~PrimitiveShaderSet() {
    Unregister();
    for (auto& program : m_programs) {
        program.reset();
    }
    // A set that has already been replaced must not clear its successor's pointer.
    if (g_set == this) {
        g_set = nullptr;
    }
}

PrimitiveShaderSet* PrimitiveShaderSet::Get() { return g_set; }

bool PrimitiveShaderSet::Create() {
    bool ok = true;
    for (uint32_t i = 0; i < ProgramCount; ++i) {
        const ProgramSource& source = kSources[i];
        m_programs[i] = std::make_unique<ShaderProgram_OGL>(source.name);
        VertexAttribute position;
        // Must match the input name in the vertex source.
        position.name = "aPosition";
        if (!m_programs[i]->CreateFromSource(source.vertex, source.fragment, &position, 1, 0)) {
            std::fprintf(stderr, "Primitive program \"%s\" could not be built\n", source.name);
            ok = false;
        }
    }
    return ok;
}

void PrimitiveShaderSet::OnDeviceLost() {}

// The programs themselves follow the device through the program cache.
void PrimitiveShaderSet::OnDeviceReset(int32_t) {}

}  // namespace mrv
