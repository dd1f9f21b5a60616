// Key bindings: the actions of a key's press or release reach the map's listeners in bound
// order, through the binding maps of an input layer; removing a named layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input/Input.h"
#include "app/input/InputBindingMap.h"

namespace mrv {
namespace {

struct ActionLog {
    std::vector<std::string> seen;
    bool consume = true;
    ActionListeners::Callback callback = [this](const InputAction& a) {
        seen.push_back(std::to_string(a.group) + ":" + std::to_string(a.action));
        return consume;
    };
};

TEST(InputBindingMap, BoundActionsReachTheListenersByPressAndRelease) {
    InputBindingMap map;
    ActionLog log;
    map.actions.Add(&log.callback);
    map.Bind(12, true, {1, 7});
    map.Bind(12, true, {1, 8});
    map.Bind(12, false, {2, 9});
    EXPECT_TRUE(map.DeliverKey(12, true));
    EXPECT_TRUE(map.DeliverKey(12, false));
    EXPECT_FALSE(map.DeliverKey(13, true));
    EXPECT_EQ(log.seen, (std::vector<std::string>{"1:7", "1:8", "2:9"}));

    log.consume = false;
    EXPECT_FALSE(map.DeliverKey(12, false));  // delivered, not taken
    map.Unbind(12, true);
    EXPECT_FALSE(map.DeliverKey(12, true));
    EXPECT_TRUE(map.Deliver({3, 4}) == false);
    EXPECT_EQ(log.seen.back(), "3:4");
    map.ClearBindings();
    EXPECT_FALSE(map.DeliverKey(12, false));
    EXPECT_EQ(log.seen.size(), 5u);
}

TEST(InputBindingMap, ALayerOffersKeysToItsMapsUntilClearedListeners) {
    InputLayer layer;
    InputBindingMap first, second;
    ActionLog log;
    second.actions.Add(&log.callback);
    first.Bind(5, true, {1, 1});
    second.Bind(6, true, {1, 2});
    layer.bindingMaps.Add(&first);
    layer.bindingMaps.Add(&second);
    EXPECT_EQ(layer.bindingMaps.Count(), 2u);
    EXPECT_FALSE(layer.bindingMaps.DeliverKey(5, true));  // bound, but nobody listens to first
    EXPECT_TRUE(layer.bindingMaps.DeliverKey(6, true));
    EXPECT_EQ(log.seen, (std::vector<std::string>{"1:2"}));
    layer.ClearListeners();
    EXPECT_EQ(layer.bindingMaps.Count(), 0u);
    EXPECT_FALSE(layer.bindingMaps.DeliverKey(6, true));
}

TEST(InputLayers, RemovingANamedLayerOnlyTakesTheLayerRegisteredUnderTheName) {
    Input input;
    InputLayer base, mine, other;
    input.SetBaseLayer(&base);
    std::vector<std::string> seen;
    KeyListeners::Callback mineKeys = [&](int key) {
        seen.push_back("mine " + std::to_string(key));
        return true;
    };
    mine.keyDown.Add(&mineKeys);
    input.AddLayer("2console", &mine);
    input.OnKeyDown(3);
    input.RemoveLayer("2console", &other);  // another layer: kept
    input.OnKeyDown(4);
    input.RemoveLayer("2console", &mine);
    input.OnKeyDown(5);
    EXPECT_EQ(seen, (std::vector<std::string>{"mine 3", "mine 4"}));
    ResetInputStateForTests();
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

TEST(InputLayers, KeysReachALayersBindingsWhenItsListenersLeaveThem) {
    Input input;
    InputLayer base, named;
    input.SetBaseLayer(&base);
    input.AddLayer("2console", &named);
    InputBindingMap namedMap, baseMap;
    ActionLog namedLog, baseLog;
    namedMap.actions.Add(&namedLog.callback);
    baseMap.actions.Add(&baseLog.callback);
    named.bindingMaps.Add(&namedMap);
    base.bindingMaps.Add(&baseMap);
    namedMap.Bind(20, true, {1, 1});
    namedMap.Bind(20, false, {1, 2});
    baseMap.Bind(21, true, {2, 1});
    std::vector<int> listened;
    bool take = false;
    KeyListeners::Callback keys = [&](int key) {
        listened.push_back(key);
        return take;
    };
    named.keyDown.Add(&keys);

    ResetInputStateForTests();
    input.OnKeyDown(20);  // the listener leaves it: the binding takes it, so it is not held
    EXPECT_FALSE(IsKeyDown(20));
    input.OnKeyUp(20);
    input.OnKeyDown(21);  // not bound in the named layer: the base layer's map gets it
    EXPECT_TRUE(IsKeyDown(21));
    take = true;
    input.OnKeyDown(20);  // the listener takes it first
    EXPECT_EQ(namedLog.seen, (std::vector<std::string>{"1:1", "1:2"}));
    EXPECT_EQ(baseLog.seen, (std::vector<std::string>{"2:1"}));
    EXPECT_EQ(listened, (std::vector<int>{20, 21, 20}));
    ResetInputStateForTests();
}

}  // namespace
}  // namespace mrv
