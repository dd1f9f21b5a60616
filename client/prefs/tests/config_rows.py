#!/usr/bin/env python3
"""The "Config" rows a first run writes, worked out from the preference tables and a device.

  config_rows.py PROBE_OUTPUT [--unavailable BLOCK ...]

PROBE_OUTPUT is what hal_probe printed ("name = value" lines); the blocks listed are the effect
blocks (29 sun shadows, 42 caustics, 48 volumetric scattering, 97 SSAO) the build cannot run.
Prints one "KEY|VALUE" line per row, the lines sorted."""
import sys

# key: (min, max, declared bound, default); default None is the (lowered) maximum.
RECORDS = [
    ("AutoSetup", 0, 5, 5, 0), ("AnisotropicFiltering", 0, 4, 4, 0), ("AntialiasingMode", 0, 3, 3, 0),
    ("AntialiasingQuality", 0, 3, 3, 1), ("Bloom", 0, 3, 3, 1), ("Brightness", 0, 4, 4, 2), ("DOF", 0, 1, 1, None),
    ("DrawDistance", 0, 3, 3, 1), ("FlickeringEffects", 0, 1, 1, 1), ("GroundBlending", 0, 1, 1, 1),
    ("GroundDecor", 0, 1, 1, 1), ("LightingQuality", 0, 3, 3, 1), ("Shadows", 0, 1, 1, None),
    ("ShadowQuality", 0, 3, 3, 1), ("AmbientOcclusion", 0, 2, 2, 0), ("Texturing", 0, 2, 2, None),
    ("Reflections", 0, 3, 3, 1), ("VSync", 0, 0, 3, 0), ("VolumetricLighting", 0, 4, 4, 0),
    ("WindowMode", 1, 2, 3, 2), ("MaxForegroundFps", 5, 300, 300, 70), ("MaxBackgroundFps", 5, 300, 300, 15),
    ("GameRenderScale", 30, 200, 200, 100), ("InterfaceScale", 10, 400, 400, 100), ("SmoothClipFade", 0, 1, 1, None),
    ("CanopyCutout", 0, 1, 1, None), ("CameraOcclusion", 0, 1, 1, 0), ("ConsoleKeyPress", 0, 1, 1, 1),
    ("ConsoleKeyJavaStyle", 0, 1, 1, 0), ("CustomCursors", 0, 1, 1, 1), ("DiskCacheSize", -3, -1, -1, -2),
    ("RemoveRoof", 0, 3, 3, 2), ("Language", 0, 3, 3, 0), ("EntityHighlights", 0, 1, 1, 1),
    ("RichPresence", 0, 1, 1, 1), ("HapticFeedback", 0, 1, 1, 0), ("VolumeMainEffects", 0, 255, 255, 127),
    ("VolumeBackgroundEffects", 0, 255, 255, 127), ("VolumeSpeech", 0, 255, 255, 127),
    ("VolumeMainMusic", 0, 255, 255, 127), ("VolumeLoginMusic", 0, 255, 255, 127), ("Diagnostics", 0, 1, 1, 0),
]


def probe(path):
    caps = {}
    with open(path) as f:
        for line in f:
            if " = " in line:
                name, value = line.rstrip("\n").split(" = ", 1)
                caps[name.strip()] = value.strip()
    return caps


def maxima(caps, unavailable):
    num = lambda name: int(caps[name])
    flag = lambda name: caps[name] == "1"
    shader, video = num("m_glslLevel"), num("m_videoMemoryLevel")
    # On every OpenGL context here: the texture, lighting, reflection and cutout flags; never
    # swap-interval control.
    texture_flag = lighting = reflection = cutout = True
    m = {key: high for key, _, high, _, _ in RECORDS}

    def lower(key, limit):
        m[key] = min(m[key], limit)

    if not (flag("m_hasAnisotropicFiltering") and texture_flag):
        lower("AnisotropicFiltering", 0)
    if shader < 3:
        lower("AntialiasingMode", 0)
    elif not flag("m_hasMultisampleTextures") or min(num("m_maxColourTextureSamples"),
                                                       num("m_maxDepthTextureSamples")) <= 1:
        lower("AntialiasingMode", 1)
    if not any(flag(f"m_renderableFormat{n}") for n in (1, 3, 6)) or video <= 0:
        lower("Bloom", 0)
    if video <= 0:
        lower("DOF", 0)
    if shader < 3 or not lighting:
        lower("LightingQuality", 0)
    if 29 in unavailable:
        lower("Shadows", 0)
    if 97 in unavailable:
        lower("AmbientOcclusion", 0)
    elif not (num("m_maxProgramTexelOffset") >= 4 and caps["m_gpuVendor"] != "Arm" and flag("m_hasTextureBarrier")):
        lower("AmbientOcclusion", 1)
    if (not texture_flag and not flag("m_hasShaderTextureLod")) or shader == 2:
        lower("Texturing", 0)
    elif (flag("m_hasS3TC") or flag("m_hasETC2")) and video <= 2:
        lower("Texturing", 1)
    if 42 in unavailable:
        lower("Reflections", 2)
    if not reflection:
        lower("Reflections", 1)
    if shader <= 2:
        lower("Reflections", 0)
    if 48 in unavailable:
        lower("VolumetricLighting", 0)
    if shader == 2 or video <= 0:
        lower("SmoothClipFade", 0)
    if not cutout or shader == 2 or video <= 0:
        lower("CanopyCutout", 0)
    return m


def main(argv):
    caps = probe(argv[1])
    unavailable = {int(a) for a in argv[2:] if a != "--unavailable"}
    m = maxima(caps, unavailable)
    rows = {"Version": 8, "FullScreenWidth": 0, "FullScreenHeight": 0}
    for key, low, _, _, default in RECORDS:
        value = m[key] if default is None else default
        rows[key] = max(low, min(value, m[key]))
        rows[key + "_MaxLower"] = m[key]
    for line in sorted(f"{key}|{value}" for key, value in rows.items()):
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
