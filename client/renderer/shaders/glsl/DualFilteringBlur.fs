// A downsample (DOWNSAMPLE_PASS) or upsample pass of the dual-filtering blur.
uniform sampler2D sSourceTex;
// (pixel step x, y, half step x, y)
uniform highp vec4 uSamplePixelAndHalfPixelSizes;
uniform float uSourceTexSlice;

in highp vec2 vTexCoord;

vec3 Tap(highp vec2 p)
{
    return texture2DLodCompat(sSourceTex, p, 0.0).rgb;
}

void main()
{
    highp vec2 uv = vTexCoord;
    highp vec2 h = uSamplePixelAndHalfPixelSizes.zw;
    highp vec2 g = vec2(-h.x, h.y);
#ifdef DOWNSAMPLE_PASS
    vec3 sum = 4.0 * Tap(uv) + Tap(uv + h) + Tap(uv - h) + Tap(uv + g) + Tap(uv - g);
    gl_FragColor = vec4(sum / 8.0, 1.0);
#else
    highp vec2 t = uSamplePixelAndHalfPixelSizes.xy;
    vec3 sum = 2.0 * (Tap(uv + h) + Tap(uv - h) + Tap(uv + g) + Tap(uv - g)) + Tap(uv + vec2(0.0, t.y)) +
               Tap(uv - vec2(0.0, t.y)) + Tap(uv + vec2(t.x, 0.0)) + Tap(uv - vec2(t.x, 0.0));
    gl_FragColor = vec4(sum / 12.0, 1.0);
#endif
}
