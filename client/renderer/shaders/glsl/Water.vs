#include "ConversionUtils.inc"
#include "Shared/DistanceFog/Uniforms.inc"
#include "Shared/DistanceFog/Functions.inc"

attribute vec4 aWaterPosition_Depth;
attribute vec4 aVertexColour;
attribute vec2 aWaterFlow;

uniform highp vec4 uWaterTickFadeFoamScaleFoamDepth;

void main()
{
    highp vec4 v = uModelMatrix * vec4(aWaterPosition_Depth.xyz, 1.0);
    vPosition = v.xyz;
#if defined(CLIP_PLANE_CLAMP) && defined(CLIP_PLANE)
    // Capping: the mesh flattened onto the clip plane.
    v.y = -uClipPlane.w;
    gl_Position = uViewProjMatrix * v;
    return;
#else
    gl_Position = uViewProjMatrix * v;
#if defined(CAUSTICS_COMPUTE) || defined(CAUSTICS_STENCIL)
    if (abs(vPosition.y - uCausticsPlaneHeight) > 256.0)
    {
        gl_Position.w = -1.0;
        return;
    }
#endif
    vFlow_Depth.z = aWaterPosition_Depth.w;
    vColour = aVertexColour;
    highp vec3 e = v.xyz - uCameraPosition;
    vNormal_ViewSpaceDepth = vec4(0.0, 1.0, 0.0, 0.0);
#if defined(SUNLIGHT_SHADOWS)
    vNormal_ViewSpaceDepth.w = abs(dot(e, vec3(uViewMatrix[0][2], uViewMatrix[1][2], uViewMatrix[2][2])));
#endif
#if defined(FOG_DISTANCE) || (defined(LIGHT_SCATTERING) && defined(SUNLIGHT_DIRECT_LIGHTING))
    highp float d = length(e);
    vec3 outScattering = vec3(1.0);
    vec3 inScattering = vec3(0.0);
#if defined(LIGHT_SCATTERING) && defined(SUNLIGHT_DIRECT_LIGHTING)
    ComputeInOutScattering(normalize(e), d, uInvSunDirection, outScattering, inScattering);
#endif
#if defined(FOG_DISTANCE)
    float f = FogBasedOnDistance(d);
    float fade = uWaterTickFadeFoamScaleFoamDepth.y;
    f = f + f * fade - fade;
    inScattering = mix(inScattering, uFogColour.rgb, f);
    outScattering *= 1.0 - f;
    vColour.a = f;
#else
    vColour.a = 0.0;
#endif
    vOutScattering = outScattering;
    vInScattering = inScattering;
#else
    vColour.a = 0.0;
#endif
    vFlow_Depth.xy = aWaterFlow / 4095.0;
#if defined(WATER_NORMAL_MAPS) || defined(WATER_FOAM_MAP)
    vVertexUV = vec4(v.xz * uWaterFlowMeta.x, v.xz * uWaterFlowMeta.y);
#else
    vVertexUV = vec4(0.0);
#endif
#endif
}
