// The GPU test's arithmetic load, vertex stage: the quad through the world and view-projection
// matrices, its colour passed on.
attribute vec3 aPos;
attribute vec4 aColour;
uniform mat4 uWorldMat;
uniform mat4 uViewProjMat;
out vec4 vVertexAlbedo;

void main()
{
    vVertexAlbedo = aColour;
    gl_Position = uViewProjMat * (uWorldMat * vec4(aPos, 1.0));
}
