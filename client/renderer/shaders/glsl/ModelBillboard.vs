#include "ConversionUtils.inc"
#include "Shared/ModelUtils.inc"

// Label L reads transforms L and L + 1 of 20; model files carry labels up to 255.
#define BILLBOARD_MAX_LABEL_INDEX 18.0

void main()
{
    vec2 size = aBillboardSize;
    highp vec4 anchor = vec4(aVertexPositionDepthOffset.xyz, 1.0);
#if defined(ANIMATION_VERTEX)
    highp vec4 world = uModelMatrix * GetBoneFromIndex(aBone_Label_BillboardLabel.x) * anchor;
#else
    highp vec4 world = uModelMatrix * anchor;
#endif
    highp vec4 view = uViewMatrix * world;
#if defined(ANIMATION_BILLBOARD)
    int label = int(min(aBone_Label_BillboardLabel.z, BILLBOARD_MAX_LABEL_INDEX));
    vec4 transform = uBillboardLabelTransforms[label];
    view.xy += transform.xy;
    size *= transform.zw;
    float angle = uBillboardLabelTransforms[label + 1].x;
    float c = cos(angle);
    float s = sin(angle);
    size = vec2(c * size.x - s * size.y, s * size.x + c * size.y);
#endif
    view.xyz -= normalize(view.xyz) * aVertexPositionDepthOffset.w;
    view.xy += size;
    gl_Position = uProjectionMatrix * view;
#if defined(PUSH_TO_FARPLANE)
    gl_Position.z = gl_Position.w * 0.9999;
#endif
    vec4 albedo = aVertexColour;
#if defined(ANIMATION_BILLBOARD)
    vec4 delta = uLabelDeltas[int(min(aBone_Label_BillboardLabel.y, MODEL_MAX_LABEL_INDEX))];
    albedo.a = clamp(albedo.a + delta.a, 0.0, 1.0);
#if defined(ANIMATION_COLOUR_RGB)
    albedo.rgb += delta.rgb;
#elif defined(ANIMATION_COLOUR_HSL)
    vec4 hsl = convertRGBtoHSL(albedo);
    hsl.x = fract(hsl.x + delta.x);
    hsl.yz = clamp(hsl.yz + delta.yz, 0.0, 1.0);
    albedo = convertHSLtoRGB(hsl);
#endif
#endif
    albedo.a += uFade;
    vVertexAlbedo = albedo;
    vMaterialSettingsSlotXY = aMaterialSettingsSlotXY_UV.xy;
    vTextureUV = aMaterialSettingsSlotXY_UV.zw;
#if (defined(LIGHT_SCATTERING) && defined(SUNLIGHT_DIRECT_LIGHTING)) || defined(FOG_DISTANCE)
    highp vec3 toVertex = world.xyz - uCameraPosition;
    highp float distance = length(toVertex);
    vec3 outScattering = vec3(1.0);
    vec3 inScattering = vec3(0.0);
#if defined(LIGHT_SCATTERING) && defined(SUNLIGHT_DIRECT_LIGHTING)
    ComputeInOutScattering(normalize(toVertex), distance, uInvSunDirection, outScattering, inScattering);
#endif
#if defined(FOG_DISTANCE)
    float fog = FogBasedOnDistance(distance);
    inScattering = mix(inScattering, uFogColour.rgb, fog);
    outScattering *= 1.0 - fog;
#endif
    vOutScattering = outScattering;
    vInScattering = inScattering;
#endif
}
