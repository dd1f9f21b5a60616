// A model file is written from its description field by field, in file order:
//   part:    {"priority", "material", "lists": [[indices of list 0], [list 1], ...],
//             "colours", "alphas", "extraLabels" (one a triangle of list 0, each optional),
//             "vertices": [[x, y, z]], "normals": [[x, y, z]], "tangents": [[x, y, z, w]],
//             "uv": [[u, v]] (floats), "boneLabels" (optional), "notRendered": bool}
//             overrides: "flags" (the whole word), "n", "L", "v", "counts" (per list)
//   piece:   {"priority", "material", "secondMaterial", "quads": [{"centre": [x, y, z],
//             "size": [sx, sy], "colour", "alpha", "label", "bone", "billboardLabel", "depth"}]}
//             override: "q"
//   emitter: {"id", "corners": [[x, y, z, bone] x 3]}
//   effector: {"id", "point": [x, y, z], "bone"}
// Missing normals, tangents and texture coordinates are zero; missing labels are 0xFFFF.
#include "ModelFile.h"

#include <cmath>
#include <cstring>

namespace mrv::contentpack {

namespace {

// Errors carry a path that grows with nesting: a bad quad reports "<where> piece 0 quad 2: ...",
// because each caller appends its own index before passing where down.
[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw PackError(where + ": " + what); }

// Bytes are taken by shifting, so the result does not depend on the host's byte order. Signed
// callers cast first and rely on two's complement: -2 arrives as 0xFFFFFFFE and leaves as FE FF.
void PutLe16(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

void PutLe32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t((v >> (8 * i)) & 0xFF));
}

void PutFloatLe(Bytes& out, float f)
{
    uint32_t bits = 0;
    // Copies the bit pattern without converting the value, so 1.0f is 0x3F800000 and is written 00
    // 00 80 3F.
    std::memcpy(&bits, &f, 4);
    PutLe32(out, bits);
}

int64_t Int(const Json::Value& v, const std::string& where, int64_t low, int64_t high)
{
    // isIntegral also accepts a real with no fraction, so 3.0 passes and 3.5 fails. The bounds are
    // inclusive, and they are what makes the callers' narrowing casts lossless.
    if (!v.isIntegral()) Fail(where, "must be an integer");
    const int64_t n = v.asInt64();
    if (n < low || n > high) Fail(where, std::to_string(n) + " is outside " + std::to_string(low) + ".." + std::to_string(high));
    return n;
}

int64_t Field(const Json::Value& o, const char* key, const std::string& where, int64_t fallback, int64_t low, int64_t high)
{
    // Only a value read from the JSON is checked against the range; the fallback is returned as it
    // is, so callers must pass one that fits the field or limit it elsewhere.
    return o.isMember(key) ? Int(o[key], where + " \"" + key + "\"", low, high) : fallback;
}

float Float(const Json::Value& v, const std::string& where)
{
    if (!v.isNumeric()) Fail(where, "must be a number");
    return float(v.asDouble());
}

const Json::Value& Array(const Json::Value& o, const char* key, const std::string& where)
{
    // The result is a reference, so the array that stands in for a missing key has to outlive the
    // call; hence the static. Otherwise the reference points into o, which must stay alive and
    // unchanged while it is used.
    static const Json::Value empty(Json::arrayValue);
    if (!o.isMember(key)) return empty;
    if (!o[key].isArray()) Fail(where, std::string("\"") + key + "\" must be an array");
    return o[key];
}

// Each entry of the array an array of exactly width values.
const Json::Value& Rows(const Json::Value& o, const char* key, const std::string& where, Json::ArrayIndex width)
{
    const Json::Value& rows = Array(o, key, where);
    // Only the width of each row is fixed here. An empty or missing array passes, and how many
    // rows are needed is left to the caller.
    for (Json::ArrayIndex i = 0; i < rows.size(); ++i) {
        if (!rows[i].isArray() || rows[i].size() != width) {
            Fail(where, std::string("\"") + key + "\" entry " + std::to_string(i) + " needs " + std::to_string(width) + " values");
        }
    }
    return rows;
}

// Runs before a record's fields are read, so a value that isn't an object ends in a PackError
// naming the place, and a misspelt optional key is reported instead of silently taking its
// default.
void CheckKeys(const Json::Value& o, const std::string& where, std::initializer_list<const char*> allowed)
{
    if (!o.isObject()) Fail(where, "must be a JSON object");
    for (const std::string& key : o.getMemberNames()) {
        bool known = false;
        for (const char* name : allowed) known = known || key == name;
        if (!known) Fail(where, "unknown key \"" + key + "\"");
    }
}

// A per-triangle or per-vertex array: exactly count entries when present.
const Json::Value& Optional(const Json::Value& o, const char* key, const std::string& where, size_t count)
{
    const Json::Value& a = Array(o, key, where);
    // Tests for the key and not for emptiness: a missing "colours" is fine, but "colours": [] on a
    // part with two triangles fails. After this check the array is either empty or safe to index
    // up to count.
    if (o.isMember(key) && a.size() != count) {
        Fail(where, std::string("\"") + key + "\" needs " + std::to_string(count) + " entries");
    }
    return a;
}

// Checks the shape of the arrays first, then appends the record in one pass. Overrides alter the
// stored flags and counts, while the loops still follow the real array sizes; that is how a count
// can disagree with its data. The smallest part, {"L": 0}, takes 12 bytes: flags 4, priority 1,
// material 2, n 2, L 1, v 2.
void WritePart(Bytes& out, const Json::Value& p, const std::string& where)
{
    CheckKeys(p, where, {"priority", "material", "lists", "colours", "alphas", "extraLabels", "vertices", "normals",
                         "tangents", "uv", "boneLabels", "notRendered", "flags", "n", "L", "v", "counts"});
    const Json::Value& lists = Array(p, "lists", where);
    if (lists.empty() && !p.isMember("L")) Fail(where, "needs \"lists\" (list 0 at least)");
    for (const Json::Value& list : lists) {
        if (!list.isArray()) Fail(where, "each index list must be an array");
    }
    // The triangle count comes from list 0 alone, three indices each, rounded down: 7 indices make
    // 2 triangles. It sets the required length of the per-triangle arrays and the default for "n".
    const size_t triangles = lists.empty() ? 0 : lists[0].size() / 3;
    const Json::Value& vertices = Rows(p, "vertices", where, 3);
    const size_t v = vertices.size();
    const Json::Value& colours = Optional(p, "colours", where, triangles);
    const Json::Value& alphas = Optional(p, "alphas", where, triangles);
    const Json::Value& extra = Optional(p, "extraLabels", where, triangles);
    const Json::Value& bones = Optional(p, "boneLabels", where, v);
    const Json::Value& normals = Rows(p, "normals", where, 3);
    const Json::Value& tangents = Rows(p, "tangents", where, 4);
    const Json::Value& uv = Rows(p, "uv", where, 2);
    // Either missing or exactly v rows. The loops below rely on this when they index by vertex
    // after testing only for empty().
    if ((p.isMember("normals") && normals.size() != v) || (p.isMember("tangents") && tangents.size() != v) ||
        (p.isMember("uv") && uv.size() != v)) {
        Fail(where, "normals, tangents and uv need one entry a vertex");
    }
    bool notRendered = false;
    if (p.isMember("notRendered")) {
        if (!p["notRendered"].isBool()) Fail(where, "\"notRendered\" must be true or false");
        notRendered = p["notRendered"].asBool();
    }
    // Each bit follows the presence of its key, so colours with boneLabels give 1 | 8 = 9. An
    // explicit "flags" replaces the whole word instead of being merged with these bits.
    uint32_t flags = (p.isMember("colours") ? 1u : 0u) | (p.isMember("alphas") ? 2u : 0u) |
                     (p.isMember("extraLabels") ? 4u : 0u) | (p.isMember("boneLabels") ? 8u : 0u) |
                     (notRendered ? 16u : 0u);
    flags = uint32_t(Field(p, "flags", where, flags, 0, 0xFFFFFFFFll));

    PutLe32(out, flags);
    PutU8(out, uint32_t(Field(p, "priority", where, 0, 0, 255)));
    PutLe16(out, uint32_t(Field(p, "material", where, 0, 0, 0xFFFF)));
    // The triangle default needs no check of its own: a list 0 over 65535 indices is refused
    // further down, which keeps it at 21845 or less in a part that gets written.
    PutLe16(out, uint32_t(Field(p, "n", where, int64_t(triangles), 0, 0xFFFF)));
    // These three blocks are driven by the arrays and not by flags, so overriding "flags" neither
    // adds nor drops their bytes. The bone labels at the end work the other way round.
    for (const Json::Value& c : colours) PutLe16(out, uint32_t(Int(c, where + " colour", 0, 0xFFFF)));
    for (const Json::Value& a : alphas) PutU8(out, uint32_t(Int(a, where + " alpha", 0, 255)));
    for (const Json::Value& e : extra) PutLe16(out, uint32_t(Int(e, where + " extra label", 0, 0xFFFF)));
    PutU8(out, uint32_t(Field(p, "L", where, int64_t(lists.size()), 0, 255)));
    const Json::Value& counts = Array(p, "counts", where);
    for (Json::ArrayIndex k = 0; k < lists.size(); ++k) {
        const Json::Value& list = lists[k];
        // A "counts" entry replaces only the stored length of the list at the same position; all
        // its indices are still written. Lists past the end of "counts" store their real size.
        const uint32_t count = k < counts.size() ? uint32_t(Int(counts[k], where + " count", 0, 0xFFFF))
                                                 : uint32_t(list.size());
        if (list.size() > 0xFFFF) Fail(where, "an index list holds at most 65535 indices");
        PutLe16(out, count);
        for (const Json::Value& i : list) PutLe16(out, uint32_t(Int(i, where + " index", 0, 0xFFFF)));
    }
    // Tested on the real vertex count, before the "v" override is applied, so an override can't
    // get round the limit.
    if (v > 0xFFFF) Fail(where, "at most 65535 vertices");
    PutLe16(out, uint32_t(Field(p, "v", where, int64_t(v), 0, 0xFFFF)));
    if (v == 0) return;
    for (const Json::Value& pos : vertices) {
        // Positions are signed 16-bit values; the mask keeps the low half of the converted number,
        // so -1 becomes FF FF.
        for (const Json::Value& c : pos) PutLe16(out, uint32_t(Int(c, where + " position", -32768, 32767)) & 0xFFFF);
    }
    // Normals, tangents and texture coordinates always take their space once there are vertices,
    // with zeros for a missing array. That is 3 + 4 + 4 bytes a vertex after the 6 of its
    // position.
    for (size_t j = 0; j < v; ++j) {
        for (Json::ArrayIndex c = 0; c < 3; ++c) {
            PutU8(out, normals.empty() ? 0 : uint32_t(Int(normals[Json::ArrayIndex(j)][c], where + " normal", -128, 127)) & 0xFF);
        }
    }
    for (size_t j = 0; j < v; ++j) {
        for (Json::ArrayIndex c = 0; c < 4; ++c) {
            PutU8(out, tangents.empty() ? 0 : uint32_t(Int(tangents[Json::ArrayIndex(j)][c], where + " tangent", -128, 127)) & 0xFF);
        }
    }
    for (size_t j = 0; j < v; ++j) {
        for (Json::ArrayIndex c = 0; c < 2; ++c) {
            // Missing coordinates become half 0. Given ones are rounded to a half and stored
            // against the byte order of the rest of the record: 1.0 is 0x3C00 and goes out as 3C
            // 00.
            const uint16_t h = uv.empty() ? 0 : HalfFromFloat(Float(uv[Json::ArrayIndex(j)][c], where + " uv"));
            PutU8(out, uint32_t(h >> 8));  // high byte first
            PutU8(out, uint32_t(h & 0xFF));
        }
    }
    // The final flags word decides, override included. With bit 8 forced on and no "boneLabels",
    // each vertex gets 0xFFFF; with the bit forced off, given labels are left out.
    if (flags & 8u) {
        for (size_t j = 0; j < v; ++j) {
            PutLe16(out, bones.empty() ? 0xFFFF : uint32_t(Int(bones[Json::ArrayIndex(j)], where + " bone label", 0, 0xFFFF)));
        }
    }
}

// Appends a 7-byte head and 30 bytes a quad: five floats, then colour 2, alpha 1, label 2, bone 2,
// billboardLabel 2 and depth 1. Two quads make 67 bytes. The "q" override changes the stored count
// only.
void WritePiece(Bytes& out, const Json::Value& p, const std::string& where)
{
    CheckKeys(p, where, {"priority", "material", "secondMaterial", "quads", "q"});
    const Json::Value& quads = Array(p, "quads", where);
    PutU8(out, uint32_t(Field(p, "priority", where, 0, 0, 255)));
    PutLe16(out, uint32_t(Field(p, "material", where, 0, 0, 0xFFFF)));
    PutLe16(out, uint32_t(Field(p, "secondMaterial", where, 0, 0, 0xFFFF)));
    if (quads.size() > 0xFFFF) Fail(where, "at most 65535 quads");
    PutLe16(out, uint32_t(Field(p, "q", where, int64_t(quads.size()), 0, 0xFFFF)));
    for (Json::ArrayIndex k = 0; k < quads.size(); ++k) {
        const Json::Value& q = quads[k];
        const std::string at = where + " quad " + std::to_string(k);
        CheckKeys(q, at, {"centre", "size", "colour", "alpha", "label", "bone", "billboardLabel", "depth"});
        const Json::Value& centre = q["centre"];
        const Json::Value& size = q["size"];
        // Both keys are required: indexing a const Json::Value with a missing key yields null,
        // which fails the isArray test and ends in this message.
        if (!centre.isArray() || centre.size() != 3 || !size.isArray() || size.size() != 2) {
            Fail(at, "needs \"centre\" [x, y, z] and \"size\" [sx, sy]");
        }
        for (const Json::Value& c : centre) PutFloatLe(out, Float(c, at));
        for (const Json::Value& c : size) PutFloatLe(out, Float(c, at));
        PutLe16(out, uint32_t(Field(q, "colour", at, 0, 0, 0xFFFF)));
        PutU8(out, uint32_t(Field(q, "alpha", at, 255, 0, 255)));
        PutLe16(out, uint32_t(Field(q, "label", at, 0xFFFF, 0, 0xFFFF)));
        PutLe16(out, uint32_t(Field(q, "bone", at, 0xFFFF, 0, 0xFFFF)));
        PutLe16(out, uint32_t(Field(q, "billboardLabel", at, 0xFFFF, 0, 0xFFFF)));
        PutU8(out, uint32_t(Field(q, "depth", at, 0, -128, 127)) & 0xFF);
    }
}

// Shared by emitter corners and effectors: 12 bytes of floats and 2 of bone. The mask lets a bone
// be given signed or unsigned, so -1 and 65535 both store FF FF.
void WritePoint(Bytes& out, const Json::Value& xyz, int64_t bone, const std::string& where)
{
    if (!xyz.isArray() || xyz.size() != 3) Fail(where, "a point needs [x, y, z]");
    for (const Json::Value& c : xyz) PutFloatLe(out, Float(c, where));
    PutLe16(out, uint32_t(bone) & 0xFFFF);
}

}  // namespace

uint16_t HalfFromFloat(float value)
{
    uint32_t f = 0;
    std::memcpy(&f, &value, 4);
    const uint32_t sign = (f >> 16) & 0x8000u;
    const int32_t exponent = int32_t((f >> 23) & 0xFF);
    uint32_t mantissa = f & 0x7FFFFFu;
    // An exponent of all ones is infinity or NaN. Bit 0x200 is set for any NaN, because shifting
    // its mantissa down could leave zero and turn it into infinity.
    if (exponent == 0xFF) return uint16_t(sign | 0x7C00u | (mantissa ? 0x200u : 0u));
    // Moves the exponent from bias 127 to bias 15: 1.0 has 127 and gets 15. From 31 up there is no
    // finite half, so 65536.0 (143, giving 31) becomes infinity.
    const int32_t e = exponent - 127 + 15;
    if (e >= 0x1F) return uint16_t(sign | 0x7C00u);
    uint32_t shift;
    uint32_t bits;
    if (e <= 0) {
        if (e < -10) return uint16_t(sign);  // below half the smallest subnormal
        // A subnormal half has no implied leading one, so it is made explicit and shifted into
        // place. For 2^-15, e is 0 and 0x800000 >> 14 gives 0x200. Float zeros and subnormals have
        // already returned as signed zero.
        mantissa |= 0x800000u;
        shift = uint32_t(14 - e);
        bits = mantissa >> shift;
    } else {
        shift = 13;
        bits = (uint32_t(e) << 10) | (mantissa >> 13);
    }
    // rest holds the bits shifted out and half is exactly midway. On a tie the odd result goes up:
    // 1 + 2^-11 stays 0x3C00, while 1 + 3 x 2^-11 goes from 0x3C01 to 0x3C02. 65520.0 ties at
    // 0x7BFF and carries to 0x7C00, infinity.
    const uint32_t rest = mantissa & ((1u << shift) - 1u);
    const uint32_t half = 1u << (shift - 1);
    if (rest > half || (rest == half && (bits & 1u))) ++bits;  // a carry into the exponent is right
    return uint16_t(sign | bits);
}

// Builds the whole file in memory: an 8-byte head (three header bytes, partCount 2, the other
// counts 1 each), then parts, pieces, emitters and effectors in that order. A description with no
// entries gives just the head. Any bad value throws, so no partial result is returned.
Bytes WriteModelFile(const Json::Value& model, const std::string& where)
{
    CheckKeys(model, where, {"header", "parts", "pieces", "emitters", "effectors", "partCount", "pieceCount",
                             "emitterCount", "effectorCount", "truncate"});
    const Json::Value& parts = Array(model, "parts", where);
    const Json::Value& pieces = Array(model, "pieces", where);
    const Json::Value& emitters = Array(model, "emitters", where);
    const Json::Value& effectors = Array(model, "effectors", where);
    // These limits match the widths of the count fields below, so the real sizes used as defaults
    // fit without truncation.
    if (parts.size() > 0xFFFF || pieces.size() > 255 || emitters.size() > 255 || effectors.size() > 255) {
        Fail(where, "at most 65535 parts and 255 pieces, emitters and effectors");
    }
    Bytes out;
    const Json::Value& header = Array(model, "header", where);
    // Three bytes are always written, with zeros for those not given: [5] becomes 5, 0, 0.
    for (Json::ArrayIndex i = 0; i < 3; ++i) PutU8(out, i < header.size() ? uint32_t(Int(header[i], where + " header", 0, 255)) : 0);
    PutLe16(out, uint32_t(Field(model, "partCount", where, int64_t(parts.size()), 0, 0xFFFF)));
    PutU8(out, uint32_t(Field(model, "pieceCount", where, int64_t(pieces.size()), 0, 255)));
    PutU8(out, uint32_t(Field(model, "emitterCount", where, int64_t(emitters.size()), 0, 255)));
    PutU8(out, uint32_t(Field(model, "effectorCount", where, int64_t(effectors.size()), 0, 255)));
    for (Json::ArrayIndex i = 0; i < parts.size(); ++i) WritePart(out, parts[i], where + " part " + std::to_string(i));
    for (Json::ArrayIndex i = 0; i < pieces.size(); ++i) WritePiece(out, pieces[i], where + " piece " + std::to_string(i));
    for (Json::ArrayIndex i = 0; i < emitters.size(); ++i) {
        const Json::Value& e = emitters[i];
        const std::string at = where + " emitter " + std::to_string(i);
        CheckKeys(e, at, {"id", "corners"});
        PutLe16(out, uint32_t(Field(e, "id", at, 0, 0, 0xFFFF)));
        const Json::Value& corners = Rows(e, "corners", at, 4);
        if (corners.size() != 3) Fail(at, "needs three corners [x, y, z, bone]");
        for (const Json::Value& c : corners) {
            // A corner carries its bone as the fourth value, while WritePoint insists on exactly
            // three coordinates, so they are copied out first. An emitter takes 2 + 3 x 14 = 44
            // bytes.
            Json::Value xyz(Json::arrayValue);
            for (Json::ArrayIndex k = 0; k < 3; ++k) xyz.append(c[k]);
            WritePoint(out, xyz, Int(c[3], at + " bone", -32768, 0xFFFF), at);
        }
    }
    for (Json::ArrayIndex i = 0; i < effectors.size(); ++i) {
        const Json::Value& e = effectors[i];
        const std::string at = where + " effector " + std::to_string(i);
        CheckKeys(e, at, {"id", "point", "bone"});
        PutLe16(out, uint32_t(Field(e, "id", at, 0, 0, 0xFFFF)));
        // A missing "point" arrives as null and is refused by WritePoint. A missing bone is -1,
        // stored as 0xFFFF. An effector takes 16 bytes.
        WritePoint(out, e["point"], Field(e, "bone", at, -1, -32768, 0xFFFF), at);
    }
    // Must come last, since the limit is the finished size: the cut can shorten the file, down to
    // nothing, but never pad it. The counts in the head keep their values.
    if (model.isMember("truncate")) {
        const int64_t keep = Int(model["truncate"], where + " \"truncate\"", 0, int64_t(out.size()));
        out.resize(size_t(keep));
    }
    return out;
}

}  // namespace mrv::contentpack
