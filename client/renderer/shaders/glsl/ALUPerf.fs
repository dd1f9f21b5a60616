// The GPU test's arithmetic load, fragment stage: a colour gradient moving with uT, multiplied
// by a matrix that two rounds of products and trigonometry keep at the identity.
uniform int uViewportWidth;
uniform int uViewportHeight;
uniform mat4 uMatA;
uniform mat4 uMatAInv;
uniform float uT;
in vec4 vVertexAlbedo;

void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(float(uViewportWidth), float(uViewportHeight));
    mat4 c = mat4(1.0);
    for (int k = 0; k < 2; ++k) {
        mat4 m = uMatA * uMatAInv;
        c = c * m;
        vec4 i = sin(c[0]);
        vec4 h = cos(c[0]);
        mat4 I = mat4(i, i, i, i);
        mat4 H = mat4(h, h, h, h);
        c = matrixCompMult(c, matrixCompMult(I, I) + matrixCompMult(H, H));
    }
    float a = (uv.x + uT) * 2.0 * 3.141;
    float b = (uv.y + uT) * 2.0 * 3.141;
    gl_FragColor = vec4((sin(a) + 1.0) * 0.5, (cos(b) + 1.0) * 0.5, 0.0, 1.0) * c;
}
