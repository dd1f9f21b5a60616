// The screen quad of the deferred sunlight shadow program.
attribute vec3 aVertexPosition;
attribute vec2 aTextureUV;

uniform mat4 uCustomProjectionMatrix;

out vec2 vTextureUV;

void main()
{
    gl_Position = uCustomProjectionMatrix * vec4(aVertexPosition.xy, 0.0, 1.0);
    vTextureUV = aTextureUV;
}
