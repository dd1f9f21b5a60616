// Arithmetic load for the GPU tests: a matrix product and trigonometry twice per pixel over a
// colour ramp that moves with uT.
uniform int uViewportWidth;
uniform int uViewportHeight;
uniform highp mat4 uMatA;
uniform highp mat4 uMatAInv;
uniform highp float uT;

in vec4 vVertexAlbedo;

void main()
{
    highp vec2 uv = gl_FragCoord.xy / vec2(float(uViewportWidth), float(uViewportHeight));
    highp mat4 c = mat4(1.0);
    for (int k = 0; k < 2; ++k)
    {
        highp mat4 m = uMatA * uMatAInv;
        c = c * m;
        highp vec4 i = sin(c[0]);
        highp vec4 h = cos(c[0]);
        highp mat4 I = mat4(i, i, i, i);
        highp mat4 H = mat4(h, h, h, h);
        c = matrixCompMult(c, matrixCompMult(I, I) + matrixCompMult(H, H));
    }
    highp float a = (uv.x + uT) * 2.0 * 3.141;
    highp float b = (uv.y + uT) * 2.0 * 3.141;
    gl_FragColor = vec4((sin(a) + 1.0) * 0.5, (cos(b) + 1.0) * 0.5, 0.0, 1.0) * c;
}
