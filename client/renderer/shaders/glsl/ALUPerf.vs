// The GPU tests' arithmetic load: a coloured mesh through a world and a view-projection matrix.
attribute vec3 aPos;
attribute vec4 aColour;
uniform highp mat4 uWorldMat;
uniform highp mat4 uViewProjMat;

out vec4 vVertexAlbedo;

void main()
{
    vVertexAlbedo = aColour;
    gl_Position = uViewProjMat * (uWorldMat * vec4(aPos, 1.0));
}
