// The 2-D batch's sprite and atlas fragment stage: the coordinate wraps inside its atlas
// rectangle where the extent is positive and clamps to it otherwise; u below -60000 marks a
// vertex without texture (white times the vertex colour).
void main()
{
#ifdef DIFFUSE_MAP
    const highp float eps = 6.1e-05;
    highp vec2 uv = vTextureUV2D;
    highp vec2 origin = vTextureUVAtlasMin_Extents.xy;
    highp vec2 extent = vTextureUVAtlasMin_Extents.zw;
    highp vec2 size = abs(extent);
    highp vec2 clamped = min(max(uv, origin), origin + size);
    highp vec2 wrapped = mod(uv - origin, max(size, vec2(eps))) + origin;
    highp vec2 coordinate = mix(clamped, wrapped, step(vec2(eps), extent));
#ifdef GUI_MIPMAP
    vec4 texel = texture2D(uDiffuseMap, coordinate);
#else
    vec4 texel = texture2DLodCompat(uDiffuseMap, coordinate, 0.0);
#endif
    vec4 colour = mix(vec4(1.0), texel, step(-60000.0, uv.x));
#ifdef VERTEX_COLOUR
    colour *= vColour;
#endif
#elif defined(VERTEX_COLOUR)
    vec4 colour = vColour;
#else
    vec4 colour = vec4(0.0);
#endif
    gl_FragColor = colour;
}
