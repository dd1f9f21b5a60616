// One dilation pass of the outline and shadow: transparent texels touching a visible one take
// the stage colour; the clamp pass makes visible texels opaque and clears the rest.
uniform sampler2D sSourceTex;
uniform vec4 uOutlineAndShadowRcpFrame;
uniform vec4 uOutlineAndShadowColour;
uniform bool uOutlineAndShadowSwitch;
uniform bool uOutlineAndShadowClampSwitch;

in highp vec2 vTexCoord;

bool Visible(vec4 c)
{
    return c.a > 0.02;
}

void main()
{
    vec2 t = uOutlineAndShadowRcpFrame.xy;
    vec4 e = texture2DLodCompat(sSourceTex, vTexCoord, 0.0);
    if (uOutlineAndShadowClampSwitch) {
        gl_FragColor = Visible(e) ? vec4(e.rgb, 1.0) : vec4(0.0);
        return;
    }
    if (Visible(e)) {
        gl_FragColor = e;
        return;
    }
    vec4 r = texture2DLodCompat(sSourceTex, vTexCoord + vec2(-t.x, 0.0), 0.0) +
             texture2DLodCompat(sSourceTex, vTexCoord + vec2(t.x, 0.0), 0.0) +
             texture2DLodCompat(sSourceTex, vTexCoord + vec2(0.0, t.y), 0.0) +
             texture2DLodCompat(sSourceTex, vTexCoord + vec2(0.0, -t.y), 0.0);
    vec4 s = texture2DLodCompat(sSourceTex, vTexCoord + vec2(-t.x, t.y), 0.0);
    if ((uOutlineAndShadowSwitch && !Visible(s)) || !Visible(r)) {
        gl_FragColor = vec4(0.0);
    } else {
        gl_FragColor = uOutlineAndShadowColour;
    }
}
