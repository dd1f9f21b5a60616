// The world scene's water as the frame reads it: which layer of a square answers (built, in the
// graph, the previous one until the newest is complete), the pieces' boxes and matrices, and the
// nearest level surface with and without the frustum test. Expected values by hand.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareLayer.h"
#include "client/scene/world/WorldScene.h"
#include "core/math/Frustum.h"

namespace mrv {
namespace {

// A camera at (1000, 200, 1000) looking along +z, as the world frame tests use.
Frustum ForwardFrustum() {
    Matrix4x4 view = Matrix4x4::Identity();
    view(3, 0) = -1000.0f;
    view(3, 1) = -200.0f;
    view(3, 2) = -1000.0f;
    const float n = 1.0f, f = 20000.0f, s = 1.0f / std::tan(0.6f);
    Matrix4x4 projection = Matrix4x4::Zero();
    projection(0, 0) = s;
    projection(1, 1) = s;
    projection(2, 2) = (f + n) / (f - n);
    projection(2, 3) = 1.0f;
    projection(3, 2) = -2.0f * f * n / (f - n);
    Frustum frustum;
    Frustum::SetFromMatrix(frustum, view, projection);
    return frustum;
}

class SceneWaterSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SceneNodeRegistry::Create();
        scene = std::make_shared<WorldScene>();
        scene->SetGridBounds(0, 0, 1, 0);
        auto* node = new SceneNode(8);
        square = std::make_shared<MapSquare>(node, scene, 0, 0, nullptr);
        node->SetOwner(square.get());
        scene->MutableCell(0, 0)->square = square;
        source = scene->DrawContext().Frame().parts.water;
    }
    void TearDown() override {
        // The square holds the scene: the cell lets go of it first.
        scene->MutableCell(0, 0)->square.reset();
        square.reset();
        scene.reset();
        SceneNodeRegistry::Destroy();
    }
    // A built layer hung under the square's node.
    std::shared_ptr<MapSquareLayer> Layer() {
        auto* node = new SceneNode(8);
        auto layer = std::make_shared<MapSquareLayer>(node, scene, 0, 0, nullptr);
        node->SetOwner(layer.get());
        square->node->AddChild(node);
        layer->built = 1;
        return layer;
    }
    // A piece of size x = size z = 2000 whose surface lies at height y, placed at (x, z) and
    // turned by the quaternion.
    void AddPiece(MapSquareLayer& layer, float x, float y, float z, const Quaternion& turn = {}) {
        WaterPlacement placement;
        placement.position = {x, y, z};
        placement.sizeX = placement.sizeZ = 2000;
        placement.sizeY = 10;
        placement.orientation = turn;
        auto mesh = std::make_shared<MeshRenderable>(placement);
        auto* node = new SceneNode();
        node->SetLocalBounds(mesh->localBounds);
        node->SetPosition({x, 0.0f, z});
        auto piece = std::make_shared<MapSquareLayerPiece>(node, scene, mesh);
        node->SetOwner(piece.get());
        piece->transform = Matrix4x4::Translation({x, 0.0f, z});
        mesh->transform = &piece->transform;
        layer.node->AddChild(node);
        layer.pieces.push_back(piece);
        layer.node->UpdateSubtreeBounds(true);
    }
    struct Answer {
        float height, distance;
    };
    Answer Ask(bool captureOff, const Frustum& frustum) {
        Answer a{0.0f, 0.0f};
        source->Query(0, 0, frustum, {1000.0f, 200.0f, 1000.0f}, captureOff, a.height, a.distance);
        return a;
    }

    std::shared_ptr<WorldScene> scene;
    std::shared_ptr<MapSquare> square;
    WaterSource* source = nullptr;
};

TEST_F(SceneWaterSourceTest, OnlyABuiltLayerInTheGraphWithPiecesAnswers) {
    ASSERT_NE(source, nullptr) << "the scene's draw context reads the scene's water";
    std::vector<WaterPiece> pieces;
    const Frustum frustum = ForwardFrustum();
    // No square (1, 0), and a square without a layer.
    EXPECT_FALSE(source->GetPieces(1, 0, pieces));
    EXPECT_FALSE(source->GetPieces(0, 0, pieces));
    EXPECT_EQ(Ask(true, frustum).height, FLT_MAX);

    square->newestLayer = Layer();
    MapSquareLayer& layer = *square->newestLayer;
    EXPECT_FALSE(source->GetPieces(0, 0, pieces)) << "built, but without pieces";
    AddPiece(layer, 1000.0f, 1300.0f, 3000.0f);
    layer.built = 0;
    EXPECT_FALSE(source->GetPieces(0, 0, pieces)) << "not built";
    layer.built = 1;
    square->node->RemoveChild(layer.node);
    EXPECT_FALSE(source->GetPieces(0, 0, pieces)) << "out of the graph";
    EXPECT_EQ(Ask(false, frustum).height, FLT_MAX);
    square->node->AddChild(layer.node);

    ASSERT_TRUE(source->GetPieces(0, 0, pieces));
    ASSERT_EQ(pieces.size(), 1u);
    // The placement form's box: half sizes (1000, 5, 1000) about (0, 1300, 0).
    EXPECT_EQ(pieces[0].localBox.centre.x, 0.0f);
    EXPECT_EQ(pieces[0].localBox.centre.y, 1300.0f);
    EXPECT_EQ(pieces[0].localBox.halfExtents.x, 1000.0f);
    EXPECT_EQ(pieces[0].localBox.halfExtents.y, 5.0f);
    EXPECT_EQ(pieces[0].world(3, 0), 1000.0f);
    EXPECT_EQ(pieces[0].world(3, 2), 3000.0f);
    ASSERT_TRUE(source->GetPieces(0, 0, pieces));
    EXPECT_EQ(pieces.size(), 2u) << "the list is appended to";
}

TEST_F(SceneWaterSourceTest, TheNearestLevelSurfaceInViewGivesHeightAndSquaredDistance) {
    square->newestLayer = Layer();
    MapSquareLayer& layer = *square->newestLayer;
    const Frustum frustum = ForwardFrustum();
    // Behind the camera (z from -4000 to -2000) and a quarter turn about x (steep) ahead.
    AddPiece(layer, 1000.0f, 900.0f, -3000.0f);
    const float r = std::sqrt(0.5f);
    AddPiece(layer, 1000.0f, 100.0f, 2000.0f, Quaternion{r, 0.0f, 0.0f, r});
    // Culled, nothing is in view; in capture mode the one behind counts: gap 3000 in z.
    EXPECT_EQ(Ask(true, frustum).height, FLT_MAX);
    Answer capture = Ask(false, frustum);
    EXPECT_EQ(capture.height, 900.0f);
    EXPECT_EQ(capture.distance, 3000.0f * 3000.0f);
    // Ahead, x from 0 to 2000 around the camera, z from 2000: gap 1000 in z only.
    AddPiece(layer, 1000.0f, 1300.0f, 3000.0f);
    const Answer ahead = Ask(true, frustum);
    EXPECT_EQ(ahead.height, 1300.0f);
    EXPECT_EQ(ahead.distance, 1000.0f * 1000.0f);
    EXPECT_EQ(Ask(false, frustum).height, 1300.0f) << "nearer than the one behind";
}

TEST_F(SceneWaterSourceTest, ThePreviousLayerAnswersUntilItIsHandedOver) {
    square->newestLayer = Layer();
    AddPiece(*square->newestLayer, 1000.0f, 1300.0f, 3000.0f);
    square->previousLayer = Layer();
    AddPiece(*square->previousLayer, 1000.0f, 700.0f, 3000.0f);
    AddPiece(*square->previousLayer, 5000.0f, 700.0f, 3000.0f);
    std::vector<WaterPiece> pieces;
    ASSERT_TRUE(source->GetPieces(0, 0, pieces));
    EXPECT_EQ(pieces.size(), 2u);
    EXPECT_EQ(Ask(true, ForwardFrustum()).height, 700.0f);
    square->previousLayer.reset();
    pieces.clear();
    ASSERT_TRUE(source->GetPieces(0, 0, pieces));
    EXPECT_EQ(pieces.size(), 1u);
    EXPECT_EQ(Ask(true, ForwardFrustum()).height, 1300.0f);
}

}  // namespace
}  // namespace mrv
