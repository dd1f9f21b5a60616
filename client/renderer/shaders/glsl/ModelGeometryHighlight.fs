#include "ConversionUtils.inc"
#include "Shared/ModelGeometryUtils.inc"
#include "Shared/StippleTransparencyUtils.inc"
#if defined(TEXTURE_ATLAS) && defined(ALPHA_ENABLED)
#include "Shared/ModelGeometryFragmentUtils.inc"
#include "Shared/NormalMap.inc"
#include "Shared/TextureCompression.inc"
#endif

// The outline colour, alpha-tested like the lit pass.
void main()
{
#if defined(VERTEX_COLOUR) && defined(ALPHA_ENABLED)
    if (vVertexAlbedo.a == 0.0) {
        discard;
    }
#endif
#if defined(ALPHA_ENABLED)
    float a = 1.0;
    float batchFlags = vMaterialSettingsSlotXY_BatchFlags.z;
#if defined(TEXTURE_ATLAS)
#if !defined(TEXTURE_ALBEDO_GLOBAL)
    if (fract(batchFlags * 8.0) > 0.5)
#endif
    {
        TextureSettings settings;
        getTextureSettings(vMaterialSettingsSlotXY_BatchFlags.xy, settings);
        vec2 uv = vTextureUV + fract(settings.uvAnim * uTextureAnimationTime);
        vec2 dUVdx = vec2(0.0);
        vec2 dUVdy = vec2(0.0);
        vec3 dPdx = vec3(0.0);
        vec3 dPdy = vec3(0.0);
        CalculateDerivatives(dUVdx, dUVdy, dPdx, dPdy, vTextureUV, vWorldPosition - uCameraPosition);
        vec4 texel;
        vec4 unused1;
        vec4 unused2;
        getTexel_inner(1.0, uv, settings.textureMeta1, vec3(1.0), vec3(1.0), uAtlasMeta, dUVdx, dUVdy,
                       settings.wrapping, uTextureAtlas, texel, unused1, unused2);
        float flag64 = step(0.5, fract(batchFlags * 64.0));
        float flag16 = step(0.5, fract(batchFlags * 16.0));
        a *= min(texel.a + flag64 + flag16, 1.0);
    }
#endif
#if defined(VERTEX_COLOUR)
    a *= vVertexAlbedo.a;
#endif
    if (a <= uAlphaTestThreshold) {
        discard;
    }
#endif
    gl_FragColor = uTint;
}
