// Shared by the irradiance tests: random cube faces with padded rows, and the python3
// reference (sh_reference.py) run over a scratch file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/lighting/SHIrradiance.h"
#include "core/tests/TestTools.h"

namespace mrv::test {

// Six faces stored one after the other, each `size` rows of `pitch` bytes.
struct CubeBytes {
    uint32_t size = 0;
    uint32_t format = 0;
    uint32_t pitch = 0;
    std::vector<uint8_t> bytes;

    std::vector<SHCubeFace> Faces() const {
        std::vector<SHCubeFace> faces(6);
        for (size_t f = 0; f < 6; ++f) {
            faces[f] = {bytes.data() + f * pitch * size, pitch, size, size, format};
        }
        return faces;
    }
};

inline CubeBytes RandomCube(std::mt19937& random, uint32_t size, uint32_t format, uint32_t padding) {
    CubeBytes cube;
    cube.size = size;
    cube.format = format;
    cube.pitch = size * (format == 16 ? 3 : 4) + padding;
    cube.bytes.resize(size_t{cube.pitch} * size * 6);
    for (uint8_t& b : cube.bytes) b = static_cast<uint8_t>(random() & 0xFF);
    return cube;
}

inline std::string ScratchFile(const std::string& name) {
    static const std::string dir = MakeTempDirRemovedAtExit("mrv_sh");
    return dir + "/" + name;
}

// Rows of numbers printed by the reference script.
inline std::vector<std::vector<double>> RunReference(const std::string& args) {
    const std::string out = RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/sh_reference.py " + args);
    std::vector<std::vector<double>> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<double> row;
        for (double v; fields >> v;) row.push_back(v);
        if (!row.empty()) rows.push_back(std::move(row));
    }
    return rows;
}

// Coefficients of red, green and blue for the cube at the order.
inline std::vector<std::vector<double>> ReferenceProjection(const CubeBytes& cube, uint32_t order) {
    const std::string path = ScratchFile("cube.bin");
    std::ofstream file(path, std::ios::binary);
    const uint32_t header[3] = {cube.size, cube.format, cube.pitch};
    file.write(reinterpret_cast<const char*>(header), sizeof header);
    file.write(reinterpret_cast<const char*>(cube.bytes.data()), static_cast<std::streamsize>(cube.bytes.size()));
    file.close();
    return RunReference("project " + std::to_string(order) + " " + path);
}

inline std::string WriteCoefficients(const float* red, const float* green, const float* blue) {
    const std::string path = ScratchFile("coefficients.txt");
    std::ofstream file(path);
    file.precision(9);
    for (const float* c : {red, green, blue})
        for (int k = 0; k < 9; ++k) file << c[k] << " ";
    return path;
}

// Within 1e-5 of the reference, relative, or 1e-6 absolute.
inline void ExpectCoefficientsNear(const float* actual, const std::vector<double>& expected, uint32_t n,
                                   const std::string& what) {
    ASSERT_EQ(expected.size(), n) << what;
    for (uint32_t k = 0; k < n; ++k) {
        const double tolerance = std::max(1e-6, 1e-5 * std::abs(expected[k]));
        EXPECT_NEAR(actual[k], expected[k], tolerance) << what << " coefficient " << k;
    }
}

}  // namespace mrv::test
