// The screen quad of the occlusion programs.
attribute vec3 aVertexPosition;
attribute vec2 aTextureUV;

uniform mat4 uProjectionMatrix;

out vec2 vTextureUV;

void main()
{
    gl_Position = uProjectionMatrix * vec4(aVertexPosition.xy, 0.0, 1.0);
    vTextureUV = aTextureUV;
}
