// The 2-D batch's sprite and atlas vertex stage: position in target pixels through the batch's
// projection; the colour arrives as the bytes A, B, G, R and is turned back to R, G, B, A.
void main()
{
#ifdef VERTEX_COLOUR
    vColour = aVertexColour.wzyx;
#endif
#ifdef DIFFUSE_MAP
    vTextureUV2D = aTextureUV;
    vTextureUVAtlasMin_Extents = vec4(aTextureUVAtlasMin, aTextureUVAtlasExtents);
#endif
    gl_Position = uProjectionMatrix * vec4(aVertexPosition2D, 1.0, 1.0);
}
