// One axis of the separable 13-tap Gaussian: each entry's offset (xy) and weight (z).
uniform highp vec4 uSampleOffsetsWeights[13];
#ifdef USE_TEXTURE_ARRAY
uniform float uSourceTexSlice;
uniform sampler2DArray sSourceTex;
#else
uniform sampler2D sSourceTex;
#endif

in highp vec2 vTexCoord;

void main()
{
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 13; ++i) {
        highp vec4 entry = uSampleOffsetsWeights[i];
#ifdef USE_TEXTURE_ARRAY
        sum += textureLod(sSourceTex, vec3(vTexCoord + entry.xy, uSourceTexSlice), 0.0).rgb * entry.z;
#else
        sum += texture2DLodCompat(sSourceTex, vTexCoord + entry.xy, 0.0).rgb * entry.z;
#endif
    }
    gl_FragColor = vec4(sum, 1.0);
}
