// The "ViewTransforms" block end to end: its declaration over the HAL prologue's std140 macros
// has the offsets glslangValidator reflects and the driver reports, and a point drawn through a
// buffer holding ViewConstants' 224 bytes lights the pixel the reference script's projection
// names (row-vector matrices read by column-major mat4s).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "client/camera/SceneCamera.h"
#include "core/tests/TestTools.h"
#include "core/thread/Thread.h"
#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "platform/Video.h"

namespace mrv {
namespace {

// Checks the memory layout of a uniform block three ways: as an offline compiler reflects it, as
// the GL driver reports it, and by drawing with it. VertexBody supplies the shader text for both
// compilers, so their answers describe the same block. The reflection test needs no GL context;
// the other two share one device and hold its context locked while they run. The drawing test asks
// the reference script where a point should land, renders it into a 64 by 64 target and searches
// the pixels read back. The two tables below pair a member name with its byte offset by index.
const char* const kMembers[] = {"uCameraPosition", "uViewMatrix", "uProjectionMatrix", "uViewProjMatrix",
                                "uZBufferParams"};
// In std140 a mat4 starts on a 16 byte boundary, so the 12 byte position is followed by a 4 byte
// gap. The matrices take 64 bytes each: 16, 80, 144, then 208 for the last vec4, which ends at
// 224.
const int kOffsets[] = {0, 16, 80, 144, 208};

// Every member is used, so each one is active in both compilers.
std::string VertexBody() {
  // The body has no version line, so callers put it after a prologue. The zero factor leaves the
  // position unchanged as long as the unused members are finite; a NaN or infinity there would
  // spread into gl_Position.
  return ViewConstants::GetDeclaration() +
         "attribute vec4 aPos;\n"
         "void main()\n{\n"
         "    vec4 unused = vec4(uCameraPosition, 0.0) + uViewProjMatrix[3] + uZBufferParams;\n"
         "    gl_Position = uProjectionMatrix * (uViewMatrix * aPos) + unused * 0.0;\n"
         "    gl_PointSize = 1.0;\n}\n";
}

TEST(ViewTransformsGL, GlslangReflectsTheStd140Offsets) {
  GlslTarget target;
  target.major = 4;
  target.minor = 10;
  target.uniformBuffers = true;
  const std::string dir = test::MakeTempDirRemovedAtExit("view_transforms");
  // glslangValidator picks the shader stage from the .vert extension.
  const std::string path = dir + "/block.vert";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::string text = BuildGLSLPrologue(target, GL_VERTEX_SHADER) + VertexBody();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  int status = -1;
  // The -q option prints the reflection that is parsed below. Error output is merged in, so a
  // failed compile shows its messages in the assertion.
  const std::string out = test::RunCommand("glslangValidator -l -q " + path + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  // Reflection lines: "uViewMatrix: offset 16, type ..., ..."; the block: "ViewTransforms: offset 0, ..., size 224".
  std::map<std::string, std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    // The key is the text before the first colon. A name that turns up twice keeps its first
    // entry, since emplace does not overwrite.
    if (colon != std::string::npos) lines.emplace(line.substr(0, colon), line.substr(colon + 1));
  }
  for (size_t i = 0; i < 5; ++i) {
    // Presence is tested first because operator[] would insert an empty entry for a missing name.
    ASSERT_TRUE(lines.count(kMembers[i])) << kMembers[i] << "\n" << out;
    // The trailing comma makes the match exact: "offset 16," is not found in "offset 160,".
    EXPECT_NE(lines[kMembers[i]].find("offset " + std::to_string(kOffsets[i]) + ","), std::string::npos)
        << kMembers[i] << ":" << lines[kMembers[i]];
  }
  ASSERT_TRUE(lines.count("ViewTransforms")) << out;
  EXPECT_NE(lines["ViewTransforms"].find("size 224"), std::string::npos) << lines["ViewTransforms"];
}


// The device is created once for the suite and each test borrows its immediate context. SetUp
// locks that context before any GL call and drains old error flags, so the check in TearDown
// reports errors raised since then. A fatal assertion in SetUpTestSuite leaves just that function,
// which is why SetUp tests the device pointer again.
class ViewTransformsDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetMainThread(true);
    std::string error;
    // InitVideo runs only if video is not up yet, so the suite can follow others in the same
    // process.
    ASSERT_TRUE(platform::IsVideoInitialised() || platform::InitVideo(&error)) << error;
    GetDefaultRenderStatesOrCreate();
    s_device = new RenderDevice_OGL();
    RenderDeviceDesc desc;
    desc.width = 64;
    desc.height = 64;
    ASSERT_TRUE(s_device->CreateContexts(desc));
  }
  static void TearDownTestSuite() {
    delete s_device;
    s_device = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(s_device, nullptr);
    m_context = &s_device->GetMainContext()->Immediate();
    ASSERT_TRUE(m_context->LockContext());
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    m_context->UnlockContext();
  }

  // The program over the device's prologue; 0 (with the log) when it does not link.
  static GLuint BuildProgram() {
    const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() + VertexBody();
    const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() +
                           "void main()\n{\n    gl_FragColor = vec4(1.0, 1.0, 1.0, 1.0);\n}\n";
    const GLuint program = glCreateProgram();
    for (auto [kind, text] : {std::pair{GLenum(GL_VERTEX_SHADER), &vs}, std::pair{GLenum(GL_FRAGMENT_SHADER), &fs}}) {
      const GLuint shader = glCreateShader(kind);
      const char* src = text->c_str();
      glShaderSource(shader, 1, &src, nullptr);
      glCompileShader(shader);
      GLint ok = 0;
      glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
      char log[2048] = {};
      glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
      // EXPECT is used because this function returns a value; the fatal ASSERT macros compile only
      // in functions returning void.
      EXPECT_TRUE(ok) << log << "\n" << *text;
      glAttachShader(program, shader);
      // Deleting an attached shader merely marks it; GL frees it once the program is deleted.
      glDeleteShader(shader);
    }
    // Attribute locations take effect at link time, so this must come before glLinkProgram. The
    // draw feeds its point through slot 0.
    glBindAttribLocation(program, 0, "aPos");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_TRUE(linked);
    return linked ? program : 0;
  }

  static RenderDevice_OGL* s_device;
  ImmediateRenderContext_OGL_CGL* m_context = nullptr;
};
RenderDevice_OGL* ViewTransformsDraw::s_device = nullptr;

TEST_F(ViewTransformsDraw, DriverOffsetsAgree) {
  const GLuint program = BuildProgram();
  ASSERT_NE(program, 0u);
  const GLuint block = glGetUniformBlockIndex(program, "ViewTransforms");
  ASSERT_NE(block, GL_INVALID_INDEX);
  GLint size = 0;
  glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
  EXPECT_EQ(size, 224);
  GLuint indices[5];
  // The block has no instance name, so members are looked up without a prefix. An inactive member
  // would give GL_INVALID_INDEX, and the query after it would raise a GL error.
  glGetUniformIndices(program, 5, kMembers, indices);
  GLint offsets[5];
  glGetActiveUniformsiv(program, 5, indices, GL_UNIFORM_OFFSET, offsets);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(offsets[i], kOffsets[i]) << kMembers[i];
  glDeleteProgram(program);
}

TEST_F(ViewTransformsDraw, PointLandsOnTheReferencePixel) {
  const GLuint program = BuildProgram();
  ASSERT_NE(program, 0u);

  GLuint fbo = 0, colour = 0, vao = 0, vbo = 0, ubo = 0;
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 64, 64);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glGenBuffers(1, &ubo);
  // The context is shared, so state that could discard, blend or mask the single point is set
  // explicitly.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Without this GL ignores the gl_PointSize written by the shader.
  glEnable(GL_PROGRAM_POINT_SIZE);
  glViewport(0, 0, 64, 64);

  struct Case {
    const char* name;
    SceneCamera camera;
    Vector3 point;
  };
  Case perspective{"perspective", SceneCamera(kProjectionPerspective), {130.0f, 27.0f, -41.0f}};
  // An aspect of 1 matches the square target. The point is 30 ahead, 9 to the left and 7 up in
  // view space, so x is -1.732 * 9 / 30 = -0.52 and y is 0.40, near pixel (15, 44).
  perspective.camera.m_aspect = 1.0f;
  perspective.camera.m_rotation = {0.0f, 0.70710677f, 0.0f, 0.70710677f};
  perspective.camera.m_position = {100.0f, 20.0f, -50.0f};
  // A flipped box (bottom above top), turned and moved, with a negative near plane.
  Case orthographic{"orthographic", SceneCamera(kProjectionOrthographic), {-30.0f, 80.0f, 275.0f}};
  // In view space the point is about (43, 10, -26), behind the camera but inside the depth range.
  // The box is centred on (-20, 10), so x is 63 / 80 = 0.79 and y is 0, right on the border
  // between pixel rows 31 and 32.
  orthographic.camera.m_left = -100.0f;
  orthographic.camera.m_right = 60.0f;
  orthographic.camera.m_bottom = 90.0f;
  orthographic.camera.m_top = -70.0f;
  orthographic.camera.m_near = -512.0f;
  orthographic.camera.m_far = 2048.0f;
  orthographic.camera.m_rotation = {0.18257419f, 0.36514837f, 0.54772256f, 0.73029674f};
  orthographic.camera.m_position = {-10.0f, 40.0f, 300.0f};

  for (Case* c : {&perspective, &orthographic}) {
    SCOPED_TRACE(c->name);
    const SceneCamera& cam = c->camera;
    std::ostringstream args;
    // Nine significant digits are enough for a float to survive the trip through text exactly.
    args.precision(9);
    // The values are positional: projection kind, lens and box, rotation, camera position, point,
    // then the target size.
    args << cam.m_projectionKind << ' ' << cam.m_fieldOfView << ' ' << cam.m_aspect << ' ' << cam.m_left << ' '
         << cam.m_right << ' ' << cam.m_bottom << ' ' << cam.m_top << ' ' << cam.m_near << ' ' << cam.m_far << ' '
         << cam.m_rotation.x << ' ' << cam.m_rotation.y << ' ' << cam.m_rotation.z << ' ' << cam.m_rotation.w << ' '
         << cam.m_position.x << ' ' << cam.m_position.y << ' ' << cam.m_position.z << ' ' << c->point.x << ' '
         << c->point.y << ' ' << c->point.z << " 64 64";
    int status = -1;
    std::istringstream expected(test::RunCommand(
        "python3 " MRV_TEST_SOURCE_DIR "/tests/view_reference.py pixel " + args.str(), &status));
    ASSERT_EQ(status, 0);
    int wantX = -1, wantY = -1;
    double depth = 0;
    expected >> wantX >> wantY >> depth;
    // The two pixel margin keeps the one pixel tolerance inside the target, and a depth within -1
    // to 1 means the point is not clipped away.
    ASSERT_TRUE(wantX >= 2 && wantX < 62 && wantY >= 2 && wantY < 62 && depth > -1 && depth < 1)
        << wantX << " " << wantY << " " << depth;

    ViewMatrices vm;
    cam.BuildViewMatrices(vm);
    ViewConstants block;
    block.Build(vm.view, vm.projection);
    glBindBuffer(GL_UNIFORM_BUFFER, ubo);
    // The struct is uploaded byte for byte, so its own layout has to match the offsets checked
    // above.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(block), &block, GL_DYNAMIC_DRAW);
    // Binding point 0 joins the two halves: the buffer is attached to it here, and the program's
    // block is pointed at it on the next line.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo);
    glUniformBlockBinding(program, glGetUniformBlockIndex(program, "ViewTransforms"), 0);
    const float point[4] = {c->point.x, c->point.y, c->point.z, 1.0f};
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(point), point, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // The attribute remembers the buffer bound to GL_ARRAY_BUFFER at this call, so vbo must be
    // bound first.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    glDrawArrays(GL_POINTS, 0, 1);
    glUseProgram(0);
    uint8_t pixels[64 * 64 * 4];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Row 0 is the bottom row, as in GL window coordinates. Pixel (15, 44) starts at byte (44 * 64
    // + 15) * 4 = 11324.
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    int lit = 0, litX = -1, litY = -1;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        if (pixels[(y * 64 + x) * 4] > 128) {
          ++lit;
          litX = x;
          litY = y;
        }
    // A count of one makes litX and litY unambiguous, as the scan keeps the last lit pixel. With
    // none lit they stay at -1.
    EXPECT_EQ(lit, 1);
    EXPECT_LE(std::abs(litX - wantX), 1) << litX << " vs " << wantX;
    EXPECT_LE(std::abs(litY - wantY), 1) << litY << " vs " << wantY;
  }

  // The context outlives this test, so bindings are cleared and the objects deleted rather than
  // left for the next one.
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteBuffers(1, &vbo);
  glDeleteBuffers(1, &ubo);
  glDeleteVertexArrays(1, &vao);
  glDeleteRenderbuffers(1, &colour);
  glDeleteFramebuffers(1, &fbo);
  glDeleteProgram(program);
}

}  // namespace
}  // namespace mrv
