/*
 * Turns a JSON manifest into the checked tree of archives, groups and files that the packer works
 * from. LoadManifest reads the text and ParseManifest walks down it, one parser per level, handing
 * each level a "where" string that grows into the location shown in error messages, and the base
 * directory for relative paths. File contents are built during the walk: given literally, read
 * from disk, generated, or encoded by the record writers. Problems surface as PackError at the
 * first one found, so a returned Manifest has passed the checks here. Archives and groups come out
 * sorted by id, whatever order the manifest used.
 */
#include "Manifest.h"

#include "FontRecords.h"
#include "ModelFile.h"
#include "TextureFormats.h"

#include <json/reader.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

namespace mrv::contentpack {

// Multiplies by 31 and adds each byte in unsigned arithmetic, where overflow wraps by definition:
// "ab" gives 97 * 31 + 98 = 3105. The cast to unsigned char keeps bytes from 0x80 up positive on
// platforms where char is signed. An empty name hashes to 0, the same value a group without a name
// gets.
int32_t NameHash(const std::string& name)
{
    uint32_t h = 0;
    for (char c : name) {
        h = h * 31 + uint32_t(static_cast<unsigned char>(c));
    }
    return int32_t(h);
}

namespace {

// The two id limits are exclusive, so callers pass the limit minus 1 as the highest value. The
// content cap is inclusive: a file of exactly 256 MiB is accepted.
constexpr uint32_t kGroupIdLimit = 1u << 24;
constexpr uint32_t kSmartLimit = 0x80000000u;
constexpr uint64_t kContentCap = 256ull << 20;

// The noreturn mark lets functions such as GetCompression and GetHex end in a catch block that
// calls this, without a return value after it.
[[noreturn]] void Fail(const std::string& where, const std::string& what)
{
    throw PackError(where + ": " + what);
}

// Also proves that the value is an object, which JsonCpp needs before a lookup by key. Run it
// before reading optional keys: a misspelt one would otherwise go unnoticed and leave its default
// in force.
void CheckKeys(const Json::Value& object, const std::string& where, std::initializer_list<const char*> allowed)
{
    if (!object.isObject()) {
        Fail(where, "must be a JSON object");
    }
    for (const std::string& key : object.getMemberNames()) {
        bool known = false;
        for (const char* name : allowed) {
            known = known || key == name;
        }
        if (!known) {
            Fail(where, "unknown key \"" + key + "\"");
        }
    }
}

// The fallback is returned without a range check. Callers rely on this to notice a missing key:
// they pass -1 with a low bound of 0, so a negative result can only mean that the key is absent. A
// key that is present with null is an error, not a missing key.
int64_t GetInt(const Json::Value& object, const char* key, const std::string& where, int64_t fallback,
    int64_t low, int64_t high)
{
    if (!object.isMember(key)) {
        return fallback;
    }
    const Json::Value& value = object[key];
    // Accepts whole numbers in floating-point form too, so 3.0 passes and 3.5 does not.
    if (!value.isIntegral()) {
        Fail(where, std::string("\"") + key + "\" must be an integer");
    }
    bool huge = !value.isInt64();  // above the signed 64-bit range
    int64_t number = huge ? std::numeric_limits<int64_t>::max() : value.asInt64();
    // The huge flag is tested by itself because number is then clamped to the signed maximum,
    // which would pass when high is that same maximum, as it is for seeds.
    if (huge || number < low || number > high) {
        std::string text = huge ? std::to_string(value.asUInt64()) : std::to_string(number);
        Fail(where, std::string("\"") + key + "\" = " + text + " is outside " + std::to_string(low) + ".." +
                        std::to_string(high));
    }
    return number;
}

bool GetBool(const Json::Value& object, const char* key, const std::string& where)
{
    if (!object.isMember(key)) {
        return false;
    }
    if (!object[key].isBool()) {
        Fail(where, std::string("\"") + key + "\" must be true or false");
    }
    return object[key].asBool();
}

std::string GetString(const Json::Value& object, const char* key, const std::string& where, const std::string& fallback)
{
    if (!object.isMember(key)) {
        return fallback;
    }
    if (!object[key].isString()) {
        Fail(where, std::string("\"") + key + "\" must be a string");
    }
    return object[key].asString();
}

// The name lookup knows nothing of the manifest, so its error is caught and thrown again with the
// location in front.
Compression GetCompression(const Json::Value& object, const std::string& where)
{
    try {
        return CompressionFromName(GetString(object, "compression", where, "gzip"));
    } catch (const PackError& e) {
        Fail(where, e.what());
    }
}

// An absolute path is used as written; a relative one is taken from baseDir, so a manifest can be
// moved together with the files it names.
std::string Resolve(const std::string& baseDir, const std::string& path)
{
    std::filesystem::path p(path);
    return p.is_absolute() ? path : (std::filesystem::path(baseDir) / p).string();
}

Bytes GetHex(const Json::Value& object, const char* key, const std::string& where)
{
    try {
        return FromHex(GetString(object, key, where, ""));
    } catch (const PackError& e) {
        Fail(where, e.what());
    }
}

// A palette frame from a PNG picture: its size, an index per pixel into the record's palette
// (colours appended as they first appear; fully transparent pixels take index 0), and an alpha
// plane when any pixel is not opaque.
void FramePng(SpriteRecord& record, SpriteFrame& frame, const std::string& path, const std::string& where)
{
    // The picture decides the size and pixels: whatever width, height, indices and alpha the frame
    // had before are replaced here.
    const RgbaImage image = DecodePngRgba(ReadFileBytes(path), path);
    frame.width = int32_t(image.width);
    frame.height = int32_t(image.height);
    frame.indices.clear();
    frame.alpha.clear();
    bool translucent = false;
    Bytes alpha;
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const uint32_t rgb = uint32_t(image.pixels[i]) << 16 | uint32_t(image.pixels[i + 1]) << 8 | image.pixels[i + 2];
        const uint8_t a = image.pixels[i + 3];
        // A fully transparent pixel counts here as well, so its alpha of 0 is kept even though its
        // colour is dropped.
        translucent |= a != 255;
        alpha.push_back(a);
        if (a == 0) {
            frame.indices.push_back(0);
            continue;
        }
        // The palette belongs to the record, so colours listed in the manifest or added by earlier
        // frames are found again and share the limit of 255.
        size_t at = 0;
        while (at < record.palette.size() && record.palette[at] != rgb) ++at;
        if (at == record.palette.size()) {
            // Stored indices are the palette position plus 1, since 0 means transparent. Position
            // 254 gives index 255, the last that fits a byte, so a colour that would land at
            // position 255 is refused.
            if (at == 255) Fail(where, "a PNG frame needs more than 255 colours");
            record.palette.push_back(rgb);
        }
        frame.indices.push_back(uint8_t(at + 1));
    }
    if (translucent) frame.alpha = std::move(alpha);
}

// {"layout": "palette", "canvas": [w, h], "palette": ["rrggbb", ...], "frames": [{"left", "top",
// "width", "height", "columns", "indices": hex, "alpha": hex} or {"left", "top", "png": path}]}
// or {"layout": "direct", "width", "height", "alpha": bool, "frames": [{"rgb": hex, "alpha": hex}]}.
Bytes ParseSprite(const Json::Value& s, const std::string& where, const std::string& baseDir)
{
    CheckKeys(s, where, {"layout", "canvas", "palette", "width", "height", "alpha", "frames"});
    SpriteRecord record;
    const std::string layout = GetString(s, "layout", where, "palette");
    if (layout != "palette" && layout != "direct") Fail(where, "layout must be palette or direct");
    record.direct = layout == "direct";
    const Json::Value& frames = s["frames"];
    if (!frames.isArray()) Fail(where, "needs a frames array");
    // The two layouts read different keys: a direct sprite has one size and alpha flag for the
    // record, a palette sprite has a canvas and colours. Keys of the layout not chosen pass the
    // key check but are not read.
    if (record.direct) {
        record.width = int32_t(GetInt(s, "width", where, 0, 0, 65535));
        record.height = int32_t(GetInt(s, "height", where, 0, 0, 65535));
        record.alpha = GetBool(s, "alpha", where);
    } else {
        const Json::Value& canvas = s["canvas"];
        if (!canvas.isArray() || canvas.size() != 2 || !canvas[0].isIntegral() || !canvas[1].isIntegral()) {
            Fail(where, "needs \"canvas\": [width, height]");
        }
        record.canvasWidth = canvas[0].asInt();
        record.canvasHeight = canvas[1].asInt();
        // A missing palette reads as null and loops zero times, which is valid when PNG frames
        // bring the colours.
        for (const Json::Value& colour : s["palette"]) {
            if (!colour.isString()) Fail(where, "palette colours are \"rrggbb\" strings");
            const Bytes rgb = FromHex(colour.asString());
            if (rgb.size() != 3) Fail(where, "palette colours are \"rrggbb\" strings");
            record.palette.push_back(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
        }
    }
    for (Json::ArrayIndex i = 0; i < frames.size(); ++i) {
        const std::string frameWhere = where + " frame #" + std::to_string(i);
        CheckKeys(frames[i], frameWhere, {"left", "top", "width", "height", "columns", "indices", "alpha", "rgb", "png"});
        SpriteFrame frame;
        frame.left = int32_t(GetInt(frames[i], "left", frameWhere, 0, 0, 65535));
        frame.top = int32_t(GetInt(frames[i], "top", frameWhere, 0, 0, 65535));
        frame.width = int32_t(GetInt(frames[i], "width", frameWhere, 0, 0, 65535));
        frame.height = int32_t(GetInt(frames[i], "height", frameWhere, 0, 0, 65535));
        frame.columns = GetBool(frames[i], "columns", frameWhere);
        frame.indices = GetHex(frames[i], "indices", frameWhere);
        frame.alpha = GetHex(frames[i], "alpha", frameWhere);
        frame.rgb = GetHex(frames[i], "rgb", frameWhere);
        // Must come after the fields above are read, because the picture overrides them. Left and
        // top stay as the manifest gives them, and so does the columns flag.
        if (frames[i].isMember("png")) {
            if (record.direct) Fail(frameWhere, "PNG frames are palette frames");
            FramePng(record, frame, Resolve(baseDir, GetString(frames[i], "png", frameWhere, "")), frameWhere);
        }
        record.frames.push_back(std::move(frame));
    }
    // The writer makes its own checks on the finished record; its messages get the sprite's
    // location here.
    try {
        return WriteSpriteRecord(record);
    } catch (const PackError& e) {
        Fail(where, e.what());
    }
}

// {"container": "dds" | "ktx", "format": "dxt1" | "dxt5" | "etc2", "width", "height", "levels",
// "images", "keyValueBytes", "colours": ["rrggbbaa", ...] in pairs, and the faults "cut",
// "lengthExcess", "differingImage"}.
Bytes ParseTexture(const Json::Value& t, const std::string& where)
{
    CheckKeys(t, where, {"container", "format", "width", "height", "levels", "images", "keyValueBytes", "colours",
                         "cut", "lengthExcess", "differingImage"});
    TextureFile file;
    // Passed on as written; unlike the format below, the name is not checked in this function.
    file.container = GetString(t, "container", where, "dds");
    const std::string format = GetString(t, "format", where, "dxt1");
    if (format == "dxt1") {
        file.format = BlockFormat::Dxt1;
    } else if (format == "dxt5") {
        file.format = BlockFormat::Dxt5;
    } else if (format == "etc2") {
        file.format = BlockFormat::Etc2;
    } else {
        Fail(where, "format must be dxt1, dxt5 or etc2");
    }
    file.width = uint32_t(GetInt(t, "width", where, 0, 0, 0xFFFFFFFFll));
    file.height = uint32_t(GetInt(t, "height", where, 0, 0, 0xFFFFFFFFll));
    // An explicit 0 is let through for levels and images, while leaving the key out gives 1.
    file.levels = uint32_t(GetInt(t, "levels", where, 1, 0, 255));
    file.images = uint32_t(GetInt(t, "images", where, 1, 0, 255));
    file.keyValueBytes = uint32_t(GetInt(t, "keyValueBytes", where, 0, 0, 1 << 20));
    file.cut = uint32_t(GetInt(t, "cut", where, 0, 0, 1 << 30));
    file.lengthExcess = uint32_t(GetInt(t, "lengthExcess", where, 0, 0, 1 << 30));
    file.differingImage = GetBool(t, "differingImage", where);
    for (const Json::Value& colour : t["colours"]) {
        // A value that is not a string becomes an empty array, so one size test catches both a
        // wrong type and a wrong length. Red ends up in the top byte: "11223344" becomes
        // 0x11223344.
        const Bytes rgba = colour.isString() ? FromHex(colour.asString()) : Bytes();
        if (rgba.size() != 4) Fail(where, "colours are \"rrggbbaa\" strings");
        file.colours.push_back(uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3]);
    }
    try {
        return WriteTextureFile(file);
    } catch (const PackError& e) {
        Fail(where, e.what());
    }
}

// {"type": 0 | 1, "texture", "profiles", "atlas": [w, h], "lineHeight", "reserved": [a, b],
// "ascent", "descent", "divisor", "glyphs": [{"byte", "width", "height", "top", "x", "y",
// "left": [...], "right": [...]}]}; glyphs not listed are empty.
Bytes ParseBitmapFont(const Json::Value& f, const std::string& where)
{
    CheckKeys(f, where, {"type", "texture", "profiles", "atlas", "lineHeight", "reserved", "ascent", "descent",
                         "divisor", "glyphs"});
    BitmapFontRecord font;
    font.type = uint8_t(GetInt(f, "type", where, 0, 0, 1));
    font.texture = uint32_t(GetInt(f, "texture", where, 0, 0, 0xFFFFFFFFll));
    font.profiles = GetBool(f, "profiles", where);
    const Json::Value& atlas = f["atlas"];
    // The atlas is required, since a missing key reads as null and fails isArray. isUInt turns
    // away negative numbers before asUInt is called, and the limit keeps the casts below from
    // cutting off bits.
    if (!atlas.isArray() || atlas.size() != 2 || !atlas[0].isUInt() || !atlas[1].isUInt() || atlas[0].asUInt() > 65535 ||
        atlas[1].asUInt() > 65535) {
        Fail(where, "atlas is [width, height] in 16 bits");
    }
    font.atlasWidth = uint16_t(atlas[0].asUInt());
    font.atlasHeight = uint16_t(atlas[1].asUInt());
    font.lineHeight = uint8_t(GetInt(f, "lineHeight", where, 0, 0, 255));
    if (f.isMember("reserved")) {
        const Json::Value& r = f["reserved"];
        if (!r.isArray() || r.size() != 2 || !r[0].isUInt() || !r[1].isUInt() || r[0].asUInt() > 255 || r[1].asUInt() > 255) {
            Fail(where, "reserved is two bytes");
        }
        font.reserved = {uint8_t(r[0].asUInt()), uint8_t(r[1].asUInt())};
    }
    font.ascent = uint8_t(GetInt(f, "ascent", where, 0, 0, 255));
    font.descent = uint8_t(GetInt(f, "descent", where, 0, 0, 255));
    font.divisor = uint8_t(GetInt(f, "divisor", where, 1, 0, 255));
    for (const Json::Value& g : f["glyphs"]) {
        const std::string glyphWhere = where + " glyph";
        CheckKeys(g, glyphWhere, {"byte", "width", "height", "top", "x", "y", "left", "right"});
        // The entry is edited in place in the table of 256, so the order of the list has no effect
        // on where a glyph lands. Leaving out "byte" selects entry 0.
        BitmapGlyph& glyph = font.glyphs[size_t(GetInt(g, "byte", glyphWhere, 0, 0, 255))];
        glyph.width = uint8_t(GetInt(g, "width", glyphWhere, 0, 0, 255));
        glyph.height = uint8_t(GetInt(g, "height", glyphWhere, 0, 0, 255));
        glyph.top = int8_t(GetInt(g, "top", glyphWhere, 0, -128, 127));
        glyph.x = uint16_t(GetInt(g, "x", glyphWhere, 0, 0, 65535));
        glyph.y = uint16_t(GetInt(g, "y", glyphWhere, 0, 0, 65535));
        // One loop serves both sides, told apart by the first letter of the key. A missing side
        // gives no rows, which the writer accepts only for a glyph of height 0 once profiles are
        // on.
        for (const char* side : {"left", "right"}) {
            std::vector<int32_t>& rows = side[0] == 'l' ? glyph.left : glyph.right;
            for (const Json::Value& v : g[side]) {
                if (!v.isInt()) Fail(glyphWhere, "profiles are integers");
                rows.push_back(v.asInt());
            }
        }
        // Rows given without the profiles flag are still checked to be integers, then dropped,
        // since the record has no place for them.
        if (!font.profiles) {
            glyph.left.clear();
            glyph.right.clear();
        }
    }
    try {
        return WriteBitmapFontRecord(font);
    } catch (const PackError& e) {
        Fail(where, e.what());
    }
}

// One file's bytes: exactly one of hex, text, path, random {size, seed}, repeat {text, size},
// sprite, texture, bitmapFont, model.
Bytes ParseContent(const Json::Value& file, const std::string& where, const std::string& baseDir)
{
    // Counts the content forms present. Each one found is parsed at once and the count is tested
    // only at the end, so an error inside one form is reported before the complaint about giving
    // two.
    int forms = 0;
    Bytes data;
    if (file.isMember("hex")) {
        ++forms;
        try {
            data = FromHex(GetString(file, "hex", where, ""));
        } catch (const PackError& e) {
            Fail(where, e.what());
        }
    }
    if (file.isMember("text")) {
        ++forms;
        std::string text = GetString(file, "text", where, "");
        data.assign(text.begin(), text.end());
    }
    if (file.isMember("path")) {
        ++forms;
        data = ReadFileBytes(Resolve(baseDir, GetString(file, "path", where, "")));
    }
    if (file.isMember("random")) {
        ++forms;
        const Json::Value& r = file["random"];
        CheckKeys(r, where + " random", {"size", "seed"});
        // The cap is applied to the requested size here and for repeat, before any memory is
        // taken. The other forms are measured only after their bytes exist, by the test at the
        // end.
        int64_t size = GetInt(r, "size", where + " random", -1, 0, int64_t(kContentCap));
        if (size < 0) {
            Fail(where, "random needs a size");
        }
        data = SeededBytes(uint64_t(GetInt(r, "seed", where + " random", 0, 0, std::numeric_limits<int64_t>::max())))
                   .Take(size_t(size));
    }
    if (file.isMember("texture")) {
        ++forms;
        data = ParseTexture(file["texture"], where + " texture");
    }
    if (file.isMember("sprite")) {
        ++forms;
        data = ParseSprite(file["sprite"], where + " sprite", baseDir);
    }
    if (file.isMember("bitmapFont")) {
        ++forms;
        data = ParseBitmapFont(file["bitmapFont"], where + " bitmap font");
    }
    if (file.isMember("model")) {
        ++forms;
        data = WriteModelFile(file["model"], where + " model");
    }
    if (file.isMember("repeat")) {
        ++forms;
        const Json::Value& r = file["repeat"];
        CheckKeys(r, where + " repeat", {"text", "size"});
        std::string text = GetString(r, "text", where + " repeat", "");
        int64_t size = GetInt(r, "size", where + " repeat", -1, 0, int64_t(kContentCap));
        // The text must not be empty because its length is the divisor in the loop below.
        if (text.empty() || size < 0) {
            Fail(where, "repeat needs a non-empty text and a size");
        }
        data.reserve(size_t(size));
        while (data.size() < size_t(size)) {
            // The number of bytes written so far picks the next character, so the text may be cut
            // anywhere: "abc" with size 7 gives "abcabca".
            data.push_back(uint8_t(text[data.size() % text.size()]));
        }
    }
    if (forms != 1) {
        Fail(where, "needs exactly one of hex, text, path, random, repeat, sprite, texture, bitmapFont, model");
    }
    if (data.size() > kContentCap) {
        Fail(where, "is larger than 256 MiB");
    }
    return data;
}

// Yields both the pixels and their PNG form. A file's bytes are kept exactly as read and decoded
// beside that; a generated level goes the other way, from seeded pixels to an encoded PNG.
ImageLevel ParseLevel(const Json::Value& level, const std::string& where, const std::string& baseDir)
{
    CheckKeys(level, where, {"width", "height", "seed", "png"});
    ImageLevel entry;
    if (level.isMember("png")) {
        if (level.isMember("width") || level.isMember("height") || level.isMember("seed")) {
            Fail(where, "gives either png or width, height and seed");
        }
        std::string path = Resolve(baseDir, GetString(level, "png", where, ""));
        entry.png = ReadFileBytes(path);
        try {
            entry.pixels = DecodePngRgba(entry.png, path);
        } catch (const PackError& e) {
            Fail(where, e.what());
        }
        return entry;
    }
    entry.pixels.width = uint32_t(GetInt(level, "width", where, 0, 1, 4096));
    entry.pixels.height = uint32_t(GetInt(level, "height", where, 0, 1, 4096));
    // The fallback 0 lies below the allowed range, so it can only come from a missing key. A
    // written 0 has already failed as out of range.
    if (entry.pixels.width == 0 || entry.pixels.height == 0) {
        Fail(where, "needs width and height (or png)");
    }
    uint64_t seed = uint64_t(GetInt(level, "seed", where, 0, 0, std::numeric_limits<int64_t>::max()));
    // Widening to size_t comes before the product. The largest level, 4096 by 4096 with 4 bytes
    // per pixel, takes 64 MiB.
    entry.pixels.pixels = SeededBytes(seed).Take(size_t(entry.pixels.width) * entry.pixels.height * 4);
    entry.png = EncodePngRgba(entry.pixels);
    return entry;
}

GroupEntry ParseGroup(const Json::Value& g, const std::string& archiveWhere, bool imageList, const std::string& baseDir)
{
    // Checked ahead of CheckKeys because the id is read first, to name the group in the messages
    // that follow.
    if (!g.isObject()) {
        Fail(archiveWhere + " group", "must be a JSON object");
    }
    GroupEntry entry;
    int64_t id = GetInt(g, "id", archiveWhere + " group", -1, 0, kGroupIdLimit - 1);
    if (id < 0) {
        Fail(archiveWhere, "a group needs an id below 2^24");
    }
    entry.id = uint32_t(id);
    std::string where = archiveWhere + " group " + std::to_string(id);
    CheckKeys(g, where, {"id", "version", "name", "nameHash", "compression", "extra", "chunks", "pieces", "files",
                            "images"});
    entry.version = int32_t(GetInt(g, "version", where, 1, std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max()));
    if (g.isMember("name") && g.isMember("nameHash")) {
        Fail(where, "gives either name or nameHash");
    }
    // A group with neither key gets hash 0. Giving both is refused above, as the two could
    // disagree.
    entry.nameHash = g.isMember("name") ? NameHash(GetString(g, "name", where, ""))
                                       : int32_t(GetInt(g, "nameHash", where, 0, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max()));
    entry.compression = GetCompression(g, where);
    entry.extra = uint32_t(GetInt(g, "extra", where, 0, 0, std::numeric_limits<uint32_t>::max()));
    entry.chunks = uint32_t(GetInt(g, "chunks", where, 1, 0, 255));

    if (imageList) {
        // These keys describe how files are split, and an image list has no files of its own to
        // split. Even a "chunks" of 1 is refused.
        if (g.isMember("files") || g.isMember("pieces") || g.isMember("chunks")) {
            Fail(where, "an image-list group gives images, not files, pieces or chunks");
        }
        const Json::Value& images = g["images"];
        if (!images.isArray()) {
            Fail(where, "an image-list group needs an images array");
        }
        if (images.size() > 255) {
            Fail(where, "an image list holds at most 255 images");
        }
        for (Json::ArrayIndex i = 0; i < images.size(); ++i) {
            std::string imageWhere = where + " image " + std::to_string(i);
            CheckKeys(images[i], imageWhere, {"levels"});
            const Json::Value& levels = images[i]["levels"];
            if (!levels.isArray() || levels.empty() || levels.size() > 255) {
                Fail(imageWhere, "needs a levels array of 1 to 255 levels");
            }
            ImageEntry image;
            for (Json::ArrayIndex j = 0; j < levels.size(); ++j) {
                image.levels.push_back(ParseLevel(levels[j], imageWhere + " level " + std::to_string(j), baseDir));
            }
            entry.images.push_back(std::move(image));
        }
        // The group still carries one file entry, id 0 with no data, so its file list is not
        // empty; the pictures themselves are in images.
        entry.imageList = true;
        entry.files.push_back(FileEntry{0, {}});
        return entry;
    }
    if (g.isMember("images")) {
        Fail(where, "images belong to groups of an archive marked imageList");
    }
    const Json::Value& files = g["files"];
    if (!files.isArray() || files.empty()) {
        Fail(where, "needs a non-empty files array");
    }
    // The lowest id the next file may have, and also its default. Files with no id, id 5 and no id
    // become 0, 5 and 6. Gaps are allowed, while a repeated or smaller id is refused.
    int64_t nextId = 0;
    for (Json::ArrayIndex i = 0; i < files.size(); ++i) {
        std::string fileWhere = where + " file #" + std::to_string(i);
        CheckKeys(files[i], fileWhere, {"id", "hex", "text", "path", "random", "repeat", "sprite", "texture", "bitmapFont", "model"});
        int64_t fileId = GetInt(files[i], "id", fileWhere, nextId, 0, kSmartLimit - 1);
        if (fileId < nextId) {
            Fail(fileWhere, "file ids must increase");
        }
        entry.files.push_back(FileEntry{uint32_t(fileId), ParseContent(files[i], where + " file " + std::to_string(fileId), baseDir)});
        nextId = fileId + 1;
    }
    // Tests for the key and not its value, so a lone file with "chunks": 1 fails as well.
    if (files.size() == 1 && g.isMember("chunks")) {
        Fail(where, "chunks apply to groups of more than one file");
    }
    // With no chunks there is nowhere to put bytes, so the count 0 is accepted only when the files
    // are all empty.
    if (files.size() > 1 && entry.chunks == 0) {
        for (const FileEntry& f : entry.files) {
            if (!f.data.empty()) {
                Fail(where, "chunk count 0 holds only empty files");
            }
        }
    }
    if (g.isMember("pieces")) {
        const Json::Value& pieces = g["pieces"];
        if (entry.files.size() < 2) {
            Fail(where, "pieces apply to groups of more than one file");
        }
        if (!pieces.isArray() || pieces.size() != entry.chunks) {
            Fail(where, "pieces needs one row per chunk");
        }
        // One running total per file, in 64 bits because up to 255 rows of 32-bit sizes could pass
        // the 32-bit range. For files of 10 and 2 bytes in two chunks, the rows [4, 0] and [6, 2]
        // add up correctly.
        std::vector<uint64_t> sums(entry.files.size(), 0);
        for (Json::ArrayIndex c = 0; c < pieces.size(); ++c) {
            if (!pieces[c].isArray() || pieces[c].size() != entry.files.size()) {
                Fail(where, "pieces row " + std::to_string(c) + " needs one size per file");
            }
            std::vector<uint32_t> row;
            for (Json::ArrayIndex f = 0; f < pieces[c].size(); ++f) {
                if (!pieces[c][f].isUInt()) {
                    Fail(where, "piece sizes are unsigned integers");
                }
                row.push_back(pieces[c][f].asUInt());
                sums[f] += row.back();
            }
            entry.pieces.push_back(std::move(row));
        }
        for (size_t f = 0; f < sums.size(); ++f) {
            // The rows must cover each file exactly, neither leaving bytes over nor asking for
            // more than there are.
            if (sums[f] != entry.files[f].data.size()) {
                Fail(where, "pieces of file " + std::to_string(entry.files[f].id) + " add up to " +
                                std::to_string(sums[f]) + ", not its " + std::to_string(entry.files[f].data.size()) +
                                " bytes");
            }
        }
    }
    return entry;
}

ArchiveEntry ParseArchive(const Json::Value& a, const std::string& baseDir)
{
    if (!a.isObject()) {
        Fail("archive", "must be a JSON object");
    }
    int64_t id = GetInt(a, "id", "archive", -1, 0, 254);
    if (id < 0) {
        Fail("archive", "needs an id 0..254");
    }
    ArchiveEntry entry;
    entry.id = uint32_t(id);
    std::string where = "archive " + std::to_string(id);
    CheckKeys(a, where, {"id", "version", "compression", "flags", "imageList", "groups"});
    entry.version = int32_t(GetInt(a, "version", where, 1, std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max()));
    entry.compression = GetCompression(a, where);
    // Read before the groups, because it decides whether ParseGroup expects images or files.
    entry.imageList = GetBool(a, "imageList", where);
    if (a.isMember("flags")) {
        const Json::Value& flags = a["flags"];
        CheckKeys(flags, where + " flags", {"names", "digests", "lengths", "extra"});
        entry.flags.names = GetBool(flags, "names", where);
        entry.flags.digests = GetBool(flags, "digests", where);
        entry.flags.lengths = GetBool(flags, "lengths", where);
        entry.flags.extra = GetBool(flags, "extra", where);
    }
    const Json::Value& groups = a["groups"];
    if (a.isMember("groups") && !groups.isArray()) {
        Fail(where, "groups must be an array");
    }
    // Duplicates are caught while the list is still in manifest order. The sort afterwards then
    // has no equal ids, so its result does not depend on how the groups were listed.
    std::set<uint32_t> seen;
    for (Json::ArrayIndex i = 0; i < groups.size(); ++i) {
        GroupEntry group = ParseGroup(groups[i], where, entry.imageList, baseDir);
        if (!seen.insert(group.id).second) {
            Fail(where, "group " + std::to_string(group.id) + " is listed twice");
        }
        entry.groups.push_back(std::move(group));
    }
    std::sort(entry.groups.begin(), entry.groups.end(), [](const GroupEntry& x, const GroupEntry& y) { return x.id < y.id; });
    return entry;
}

}  // namespace

Manifest ParseManifest(const Json::Value& root, const std::string& baseDir)
{
    CheckKeys(root, "manifest", {"archives", "archiveCount"});
    Manifest manifest;
    const Json::Value& archives = root["archives"];
    if (root.isMember("archives") && !archives.isArray()) {
        Fail("manifest", "archives must be an array");
    }
    std::set<uint32_t> seen;
    // One more than the largest archive id, and 0 for an empty manifest. The largest id, 254,
    // makes this 255, the upper limit of archiveCount.
    uint32_t highest = 0;
    for (Json::ArrayIndex i = 0; i < archives.size(); ++i) {
        ArchiveEntry archive = ParseArchive(archives[i], baseDir);
        if (!seen.insert(archive.id).second) {
            Fail("manifest", "archive " + std::to_string(archive.id) + " is listed twice");
        }
        highest = std::max(highest, archive.id + 1);
        manifest.archives.push_back(std::move(archive));
    }
    std::sort(manifest.archives.begin(), manifest.archives.end(),
        [](const ArchiveEntry& x, const ArchiveEntry& y) { return x.id < y.id; });
    // With archives 0 and 3 the default is 4. A count of 6 is accepted and reaches past the last
    // listed archive; a count of 3 fails and names archive 3.
    manifest.archiveCount = uint32_t(GetInt(root, "archiveCount", "manifest", highest, 0, 255));
    if (manifest.archiveCount < highest) {
        Fail("manifest", "archiveCount " + std::to_string(manifest.archiveCount) + " leaves out archive " +
                             std::to_string(highest - 1));
    }
    return manifest;
}

Manifest LoadManifest(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw PackError("cannot open manifest " + path);
    }
    Json::CharReaderBuilder builder;
    // Without this setting JsonCpp keeps the last of two equal keys and says nothing, and
    // CheckKeys could no longer see that there had been two.
    builder["rejectDupKeys"] = true;
    Json::Value root;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &root, &errors)) {
        throw PackError(path + ": " + errors);
    }
    // Relative paths are taken from the manifest's own directory: "packs/a.json" gives "packs". A
    // bare file name gives an empty base, which leaves them relative to the working directory.
    return ParseManifest(root, std::filesystem::path(path).parent_path().string());
}

}  // namespace mrv::contentpack
