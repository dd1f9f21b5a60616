uniform highp vec2 uTexelSize;
uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;

in highp vec2 vTextureUV;

highp float DepthAt(highp vec2 uv)
{
    return texture2DMultisample(uDepthTexture, uv, uViewportLookupScale.zw).x;
}

void main()
{
    highp float x1 = DepthAt(vTextureUV);
    highp float x2 = DepthAt(vec2(vTextureUV.x + uTexelSize.x * 0.5, vTextureUV.y));
    // A far-plane depth of 1.0 would pack as 0.
    x1 = clamp(x1, 0.0, 0.999999);
    x2 = clamp(x2, 0.0, 0.999999);
    gl_FragColor = vec4(PackFloatToVec2(x1), PackFloatToVec2(x2));
}
