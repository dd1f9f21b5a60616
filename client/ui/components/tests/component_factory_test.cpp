// The component factory: the class of each (type, kind) pair, the members set at creation, the
// pools it takes objects from with their heap spill-over, slot reuse, weak references that keep
// a slot, and creations and releases from several threads.
#include <gtest/gtest.h>

#include <thread>
#include <typeinfo>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/scene/MapModules.h"
#include "client/ui/menu/Minimenu.h"
#include "client/ui/components/ComponentFactory.h"
#include "client/ui/components/ComponentPool.h"
#include "client/ui/components/Components.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

#include "client/worldmap/WorldMapView.h"

namespace mrv {
namespace {
// Creates interface components through the factory and checks the class, starting members, pool
// slot and client services each one comes back with. The tests share one process-wide client and
// the process-wide component pools, so pooled counts are compared with a count read at the start
// of a test, not with zero. Make passes the address of the client pointer to the factory and hands
// back whatever the factory stored. The modules given to the client near the end stay on it for
// the rest of the process, while the renderer is taken off again before it is destroyed.
struct FactoryAccessTag {};
}  // namespace

// Gives the test client the modules the special components reach.
template <>
class ClientAppTestAccessT<FactoryAccessTag> {
public:
    // Assigns the members directly, so a second call would replace the modules; pointers read from
    // the client before such a call must not be used after it.
    static void GiveModules(ClientApp& app)
    {
        app.m_MinimapModule = std::make_unique<MinimapModule>(&app);
        app.m_WorldMapModule = std::make_unique<WorldMapModule>(&app);
        app.m_Minimenu = std::make_unique<Minimenu>(&app);
    }
};

namespace {

// The client the components are made for: a real one over a device that draws nothing.
ClientApp* Client()
{
    // The client is allocated once and never deleted, so it outlives each test and also components
    // that are released during static destruction.
    static ClientApp* const app = new ClientApp(std::make_unique<test::NullDevice>());
    return app;
}
// Runs during static initialisation, before main, so the client exists before the first test
// starts.
ClientApp* const kClient = Client();
// The factory takes the address of a client pointer, not the pointer itself. This variable
// supplies that address and lives as long as the process, which a bound creator needs as well.
ClientApp* const kClientSlot = kClient;
// Only the address is used, as a non-null owner that a component can be checked against; the value
// is not read.
int g_owner = 0;

// The result starts out null and is returned as the factory left it, so a type with no class shows
// up as a null return.
std::shared_ptr<Component> Make(uint32_t type, uint32_t kind, void* owner = nullptr)
{
    std::shared_ptr<Component> made;
    ComponentFactory::Create(made, &kClientSlot, owner, type, kind);
    return made;
}

// Compares the exact dynamic class: an object of a class derived from T does not pass, as it would
// with dynamic_cast. The null check comes first because a null pointer must not be dereferenced
// for typeid.
template <typename T>
bool Is(const std::shared_ptr<Component>& c)
{
    return c != nullptr && typeid(*c) == typeid(T);
}

// GTEST_SKIP returns from the function it stands in, so the macro belongs directly in a test body;
// inside a helper it would leave only the helper. The flag of the button pool stands for all
// component pools here.
#define SKIP_WHEN_PLAIN()                                                        \
    if (SharedObjectPool<ButtonComponent>::kPlain) {                                 \
        GTEST_SKIP() << "plain-pool build: every component comes from the heap"; \
    }

// A kind with a class of its own decides first, and only for the types it covers; otherwise the
// type decides. Kind 1339 gives a rotated sprite for type 5 but an ordinary container for type 0.
TEST(ComponentFactory, ClassByKindThenType)
{
    struct Case {
        uint32_t type, kind;
        // A reference, because std::type_info cannot be copied; the objects typeid refers to last
        // until the program ends.
        const std::type_info& made;
    };
    // Only the low bits select: 0x104 keeps 0x04 and 0x10000 keeps 0, so that pair makes ordinary
    // text, while 0x10000 + 1337 is kind 1337 again.
    const Case cases[] = {
        {0, 0, typeid(ContainerComponent)},
        {3, 0, typeid(RectangleComponent)},
        {4, 0, typeid(TextComponent)},
        {5, 0, typeid(GraphicComponent)},
        {6, 0, typeid(ModelComponent)},
        {9, 0, typeid(LineComponent)},
        {10, 0, typeid(ButtonComponent)},
        {11, 0, typeid(StackLayoutComponent)},
        {12, 0, typeid(CheckBoxComponent)},
        {13, 0, typeid(InputFieldComponent)},
        {15, 0, typeid(GridLayoutComponent)},
        {16, 0, typeid(DropDownComponent)},
        {4, 1337, typeid(TextComponent)},
        {0, 1337, typeid(WorldViewComponent)},
        {0, 1403, typeid(WorldViewComponent)},
        {0, 1338, typeid(MinimapComponent)},
        {0, 1339, typeid(ContainerComponent)},
        {5, 1339, typeid(RotatedSpriteComponent)},
        {0, 1400, typeid(WorldMapComponent)},
        {0, 1401, typeid(WorldMapOverviewComponent)},
        {0, 1405, typeid(DebugOverlayAnchorComponent)},
        {9, 1405, typeid(DebugOverlayAnchorTextComponent)},
        {4, 1406, typeid(HoverTextComponent)},
        {0, 1406, typeid(ContainerComponent)},
        {0, 1408, typeid(ColourGradientComponent)},
        {0, 1409, typeid(ColourGradientComponent)},
        {5, 1408, typeid(GraphicComponent)},
        // Kinds between and beyond the special ones, and bits above the low 8 of the type and
        // the low 16 of the kind.
        {4, 1402, typeid(TextComponent)},
        {0x104, 0x10000, typeid(TextComponent)},
        {0, 0x10000 + 1337, typeid(WorldViewComponent)},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<Component> made = Make(c.type, c.kind, &g_owner);
        // Stops the test on null, since the checks after it dereference the component.
        ASSERT_NE(made, nullptr) << c.type << "/" << c.kind;
        EXPECT_EQ(typeid(*made), c.made) << c.type << "/" << c.kind;
        // The component stores the narrowed values, so type 0x104 is expected back as 4 and kind
        // 0x10000 as 0.
        EXPECT_EQ(made->type, uint8_t(c.type)) << c.type << "/" << c.kind;
        EXPECT_EQ(made->kind, uint16_t(c.kind)) << c.type << "/" << c.kind;
        EXPECT_EQ(made->owner, &g_owner);
        EXPECT_EQ(made->client, kClient);
    }
    // The text form keeps type 9 and reads the text block.
    EXPECT_NE(dynamic_cast<TextData*>(Make(9, 1405).get()), nullptr);
    // These types have no class. Kind 1338, which is special for type 0, does not make them valid
    // either.
    for (uint32_t type : {1u, 2u, 7u, 8u, 14u, 17u, 200u}) {
        EXPECT_EQ(Make(type, 0), nullptr) << type;
        EXPECT_EQ(Make(type, 1338), nullptr) << type;
    }
    // The creator an interface list holds forwards to the factory.
    const ComponentCreator creator = BindComponentCreator(&kClientSlot);
    // The creator takes type and kind after its first argument, unlike Make, which takes them
    // first.
    EXPECT_TRUE(Is<ButtonComponent>(creator(nullptr, 10, 0)));
    EXPECT_EQ(creator(nullptr, 10, 0)->client, kClient);
    EXPECT_EQ(creator(nullptr, 7, 0), nullptr);
}

TEST(ComponentFactory, MembersSetAtCreation)
{
    // Types that start with active at 0 and types that start at 1 are listed apart; a new type has
    // to be put in the right one of the two loops.
    for (uint32_t type : {0u, 3u, 4u, 5u, 9u, 11u, 15u}) EXPECT_EQ(Make(type, 0)->active, 0) << type;
    EXPECT_EQ(Make(4, 1406)->active, 0);
    for (uint32_t type : {6u, 10u, 12u, 13u, 16u}) EXPECT_EQ(Make(type, 0)->active, 1) << type;
    // Type 0 by itself starts at 0, so the 1 here comes with the class that the kind selects.
    EXPECT_EQ(Make(0, 1337)->active, 1);

    const auto button = std::static_pointer_cast<ButtonComponent>(Make(10, 0));
    EXPECT_FALSE(button->IsPressInProgress());
    EXPECT_FLOAT_EQ(button->look.pressTimer, 0.2f);
    EXPECT_EQ(button->pressState, 0);
    EXPECT_EQ(button->look.hoverFade, 0.0f);
    // The timer changes first and the state second, to separate their effects: 0.1 with state 0 is
    // no press in progress, and the same 0.1 with kPressed is one.
    button->look.pressTimer = 0.1f;
    EXPECT_FALSE(button->IsPressInProgress()) << "an animation without a deferred op";
    button->pressState = ButtonComponent::kPressed;
    EXPECT_TRUE(button->IsPressInProgress());

    const auto line = std::static_pointer_cast<LineComponent>(Make(9, 0));
    EXPECT_EQ(line->lineWidth, 1);
    EXPECT_FALSE(line->mirrored);
    EXPECT_FALSE(std::static_pointer_cast<RectangleComponent>(Make(3, 0))->filled);

    const auto graphic = std::static_pointer_cast<GraphicComponent>(Make(5, 0));
    EXPECT_EQ(graphic->sprite.spriteId, -1);
    EXPECT_EQ(graphic->sprite.colour, 0xFFFFFFu);
    EXPECT_EQ(graphic->sprite.alpha, 255);
    EXPECT_EQ(graphic->GetObjectId(), -1);
    EXPECT_EQ(graphic->GetObjectCount(), 0);
    EXPECT_EQ(graphic->countTextDirty, 1);
    EXPECT_EQ(graphic->countMode, 2);
    EXPECT_EQ(graphic->webImageId, -1);
    EXPECT_EQ(graphic->webImage, nullptr);
    EXPECT_TRUE(graphic->countText.empty());

    // Weak references to themselves.
    for (uint32_t type : {13u, 16u}) {
        const std::shared_ptr<Component> c = Make(type, 0);
        // The self reference must be weak. A strong one would make the count 2 here, and the
        // component would then keep itself alive for good.
        EXPECT_EQ(c.use_count(), 1) << type;
        // The reference is to the member inside the component, not to the temporary pointer the
        // cast returns; c keeps that component alive for the next check.
        const auto& self = type == 13 ? std::static_pointer_cast<InputFieldComponent>(c)->self
                                      : std::static_pointer_cast<DropDownComponent>(c)->self;
        EXPECT_EQ(self.lock(), c) << type;
    }
    const auto view = std::static_pointer_cast<WorldViewComponent>(Make(0, 1337));
    EXPECT_EQ(view->self.lock(), view);
    EXPECT_EQ(view->lastPickX, -1.0f);
    EXPECT_EQ(view->lastPickY, -1.0f);

    const auto drop = std::static_pointer_cast<DropDownComponent>(Make(16, 0));
    EXPECT_EQ(drop->hoveredSlot, DropDownData::kNoSlot);
    EXPECT_EQ(drop->open, 0);
    const auto map = std::static_pointer_cast<WorldMapComponent>(Make(0, 1400));
    EXPECT_EQ(map->clickedMap[0], -1);
    EXPECT_EQ(map->dragged, 0);
}

// The sprite lighting is shared state, not a member of the component, and creating a model
// component puts it back to its defaults.
TEST(ComponentFactory, ModelComponentStartsFromItsDefaultsAndResetsTheSpriteLighting)
{
    // Each value set here differs from the one expected later, for example 9.0 against 2.0 and
    // 0.25 against 1.0, so a field that is not reset is noticed.
    ModelSpriteLighting changed;
    changed.ambientIntensity = 9.0f;
    changed.lightColour[1] = 0.25f;
    changed.shadowDepthOffset = 3.0f;
    changed.postValues[2] = 0.0f;
    ModelSpriteLighting::Set(changed);

    // This creation does the reset, so it has to come after Set and before the lighting is read
    // back.
    const auto model = std::static_pointer_cast<ModelComponent>(Make(6, 0));
    EXPECT_EQ(model->modelKind, 1);
    EXPECT_EQ(model->modelId, -1);
    EXPECT_EQ(model->modelParam, -1);
    EXPECT_EQ(model->zoom, 100);
    EXPECT_EQ(model->animationId, -1);
    EXPECT_EQ(model->GetObjectId(), -1);
    EXPECT_EQ(model->builtModelKey, -1);
    EXPECT_EQ(model->rebuildModel, 1);
    EXPECT_EQ(model->appearanceVersion, 0);
    EXPECT_FALSE(model->recolourFind.HasStorage());
    EXPECT_TRUE(model->modelSubmitter.InInlineBuffer());
    EXPECT_EQ(model->drawContext->ItemsA().size(), ModelComponent::kDrawItems);
    EXPECT_EQ(model->GetSoundPosition().x, 0.0f);
    // Stops the test if there is no callback to call. The call after it only has to return on a
    // component that has no model yet.
    ASSERT_TRUE(model->animationReadyCallback);
    model->animationReadyCallback();

    const ModelSpriteLighting now = ModelSpriteLighting::Get();
    // Both arrays list 13 values in the same order: two intensities, three of colour, three of
    // direction, one depth offset and four post values. A new field must go to the same place in
    // both, since the loop compares by index.
    const float expected[] = {2.0f, 2.5f, 1.0f, 1.0f, 1.0f, -50.0f, 10.0f, -50.0f, -0.0135f, 1.0f, 0.0f, 5.0f, 1.0f};
    const float got[] = {now.ambientIntensity, now.sunIntensity, now.lightColour[0], now.lightColour[1],
                         now.lightColour[2], now.lightDirection[0], now.lightDirection[1], now.lightDirection[2],
                         now.shadowDepthOffset, now.postValues[0], now.postValues[1], now.postValues[2],
                         now.postValues[3]};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_FLOAT_EQ(got[i], expected[i]) << i;
}

// Capacity + 1 components of a type from the factory: the last on the heap, released without
// touching the pool's count.
template <typename T>
void ExpectSpill(uint32_t type, int32_t capacity)
{
    // T has to be the class the factory makes for this type; otherwise the components would be
    // counted in another pool and the count here would not rise.
    SharedObjectPool<T>& pool = ComponentPool<T>();
    EXPECT_EQ(pool.Capacity(), capacity) << type;
    // Components still alive from elsewhere already occupy slots, so the loop below fills only the
    // remainder.
    const int32_t before = pool.PooledLive();
    std::vector<std::shared_ptr<Component>> live;
    live.reserve(size_t(capacity - before));
    // With a capacity of 48 and none alive before, this makes 48 components and the extra one
    // below is the 49th. Holding them in the vector is what keeps the slots taken.
    for (int32_t i = before; i < capacity; ++i) live.push_back(Make(type, 0));
    // A failed ASSERT leaves only this helper, so the caller still goes on to the next type.
    ASSERT_EQ(pool.PooledLive(), capacity) << type;
    std::shared_ptr<Component> extra = Make(type, 0);
    ASSERT_TRUE(Is<T>(extra)) << type;
    EXPECT_FALSE(pool.InPool(extra.get())) << type;
    // An absolute count: it holds only if no other component of this class is on the heap at the
    // time.
    EXPECT_EQ(pool.HeapLive(), 1) << type;
    extra.reset();
    EXPECT_EQ(pool.HeapLive(), 0) << type;
    EXPECT_EQ(pool.PooledLive(), capacity) << type;
    EXPECT_TRUE(pool.OrderIsInverse()) << type;
    // Gives back all the slots taken here, so that the pool is as it was for the tests that
    // follow.
    live.clear();
    EXPECT_EQ(pool.PooledLive(), before) << type;
}

// The pools are filled one after another, each emptied before the next, so the memory in use at
// one time is that of a single full pool plus one heap component.
TEST(ComponentFactory, FullPoolsSpillToTheHeap)
{
    SKIP_WHEN_PLAIN();
    ExpectSpill<ContainerComponent>(0, 7168);
    ExpectSpill<RectangleComponent>(3, 4096);
    ExpectSpill<TextComponent>(4, 6144);
    ExpectSpill<GraphicComponent>(5, 20480);
    ExpectSpill<ModelComponent>(6, 48);
    ExpectSpill<LineComponent>(9, 256);
    ExpectSpill<ButtonComponent>(10, 256);
    ExpectSpill<StackLayoutComponent>(11, 7168);
    ExpectSpill<CheckBoxComponent>(12, 128);
    ExpectSpill<InputFieldComponent>(13, 128);
    ExpectSpill<GridLayoutComponent>(15, 7168);
    ExpectSpill<DropDownComponent>(16, 128);
}

TEST(ComponentFactory, SlotsAreReusedAndKeptByWeakReferences)
{
    SKIP_WHEN_PLAIN();
    SharedObjectPool<ButtonComponent>& pool = ComponentPool<ButtonComponent>();
    std::shared_ptr<Component> a = Make(10, 0);
    // Stays alive throughout, so the pool still has a slot in use when the slot of a is released
    // and taken again.
    const std::shared_ptr<Component> b = Make(10, 0);
    const int32_t slot = pool.UnitIndex(a.get());
    // Shows that a really lies in the pool; without this, two equal results for objects outside it
    // could pass for a reused slot.
    ASSERT_GE(slot, 0);
    a.reset();
    std::shared_ptr<Component> c = Make(10, 0);
    EXPECT_EQ(pool.UnitIndex(c.get()), slot);

    // A drop-down keeps a weak reference to itself: its slot goes back only with the last
    // outside reference, the self reference going with the object.
    SharedObjectPool<DropDownComponent>& drops = ComponentPool<DropDownComponent>();
    const int32_t dropsBefore = drops.PooledLive();
    std::shared_ptr<Component> drop = Make(16, 0);
    // A weak reference does not keep the object alive, but it keeps the block with the reference
    // counts, and the slot cannot be freed while that block is needed. That is why the object and
    // its slot go at different moments below.
    std::weak_ptr<Component> watcher = drop;
    EXPECT_EQ(drops.PooledLive(), dropsBefore + 1);
    drop.reset();
    EXPECT_TRUE(watcher.expired()) << "destroyed with its last strong reference";
    EXPECT_EQ(drops.PooledLive(), dropsBefore + 1) << "the slot stays while a weak reference lives";
    watcher.reset();
    EXPECT_EQ(drops.PooledLive(), dropsBefore);
}

// Runs in plain-pool builds too, because it only compares the counts before and after.
TEST(ComponentFactory, CreationsAndReleasesFromFourThreads)
{
    SharedObjectPool<ButtonComponent>& buttons = ComponentPool<ButtonComponent>();
    SharedObjectPool<TextComponent>& texts = ComponentPool<TextComponent>();
    const int32_t buttonsBefore = buttons.PooledLive();
    const int32_t textsBefore = texts.PooledLive();
    std::vector<std::shared_ptr<Component>> live;
    // Even indexes make buttons and odd ones texts: 40 of each, spread evenly over the four
    // shares.
    for (int i = 0; i < 80; ++i) live.push_back(Make(i % 2 == 0 ? 10 : 4, 0));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Thread 0 gets components 0 to 19 and thread 3 gets 60 to 79. The pointers are copied, so
        // until live is cleared each component has an owner on both sides.
        std::vector<std::shared_ptr<Component>> share(live.begin() + t * 20, live.begin() + (t + 1) * 20);
        // Without mutable the captured vector would be const and its elements could not be
        // replaced.
        threads.emplace_back([share = std::move(share), t]() mutable {
            for (int round = 0; round < 100; ++round) {
                for (size_t i = 0; i < share.size(); ++i) {
                    // Lives until the end of the iteration, so when the old component loses its
                    // last strong reference in the next statement, its slot is still held and is
                    // freed only afterwards.
                    std::weak_ptr<Component> weak = share[i];
                    // Each position changes class every round: thread 0 at index 0 makes a button
                    // in round 0 and a text in round 1. The new component is made before the old
                    // one is let go.
                    share[i] = Make((round + t + int(i)) % 2 == 0 ? 10 : 4, 0);
                }
            }
            // Done inside the thread function, so these releases have finished by the time join
            // returns and the counts below include them.
            share.clear();
        });
    }
    // Runs while the threads are working, so the last reference to an original component may be
    // dropped here or on a worker thread.
    live.clear();
    // The counts and the order can be compared only when no thread is still creating or releasing.
    for (auto& t : threads) t.join();
    EXPECT_EQ(buttons.PooledLive(), buttonsBefore);
    EXPECT_EQ(texts.PooledLive(), textsBefore);
    EXPECT_TRUE(buttons.OrderIsInverse());
    EXPECT_TRUE(texts.OrderIsInverse());
}

// A listener that registers itself, to see the device's list left alone.
class Registered final : public IDeviceListener {
public:
    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t) override {}
};

TEST(ComponentFactory, ModelComponentsAreGroupOneListenersAndUnregisteredSpritesLeaveTheListAlone)
{
    ASSERT_TRUE(test::InitHalTestProcess());
    std::unique_ptr<RenderDevice_OGL> device = test::MakeDevice(false);
    ASSERT_NE(device, nullptr) << "no GL device";
    Registered other;
    other.Register();
    const void* address = nullptr;
    {
        const auto model = std::static_pointer_cast<ModelComponent>(Make(6, 0));
        // Converted to the listener base before it is stored as void*, because that base may lie
        // at another address than the component, and the lookup needs the listener's address.
        address = static_cast<const IDeviceListener*>(model.get());
        EXPECT_TRUE(model->IsRegistered());
        EXPECT_EQ(model->GetGroup(), kDeviceGroupDefault);
        EXPECT_TRUE(device->IsDeviceListenerRegistered(model.get()));
    }
    // The component is gone by now; the saved address serves only as the key to look up.
    EXPECT_FALSE(device->IsDeviceListenerRegistered(static_cast<const IDeviceListener*>(address)))
        << "unregistered with the component";
    {
        // Ends with its block, so a component whose sprite was not registered has also been
        // released before the list is checked below.
        const auto graphic = std::static_pointer_cast<GraphicComponent>(Make(5, 0));
        EXPECT_FALSE(graphic->sprite.IsRegistered());
    }
    auto sprite = std::make_unique<SpriteRef>();
    sprite.reset();
    EXPECT_TRUE(device->IsDeviceListenerRegistered(&other));
    // Takes the listener off while both it and the device still exist; as a local declared later,
    // it is destroyed before the device.
    other.Unregister();
    EXPECT_FALSE(device->IsDeviceListenerRegistered(&other));
}

TEST(ComponentFactory, TheServicesOfTheSpecialKindsComeFromTheClient)
{
    // The modules must be on the client first, because the components pick up their pointers when
    // they are created.
    ClientAppTestAccessT<FactoryAccessTag>::GiveModules(*kClient);
    ASSERT_NE(kClient->GetWorldMapModule(), nullptr);
    const auto map = std::static_pointer_cast<WorldMapComponent>(Make(0, 1400));
    EXPECT_EQ(map->input, kClient->GetInput());
    EXPECT_NE(map->input, nullptr);
    EXPECT_EQ(map->renderer, nullptr) << "the client has no renderer yet";
    EXPECT_EQ(std::static_pointer_cast<WorldMapOverviewComponent>(Make(0, 1401))->input, kClient->GetInput());
    EXPECT_EQ(map->worldMap, kClient->GetWorldMapModule());
    // Each world-map component makes the module's view anew; the overview uses the one there.
    WorldMapModule& module = *kClient->GetWorldMapModule();
    EXPECT_EQ(module.View(), nullptr) << "no view maker, no view";
    // The maker captures this counter by reference, so the maker must be removed from the module
    // before the test returns.
    int32_t made = 0;
    module.SetViewMaker([&made] {
        ++made;
        return std::make_unique<WorldMapView>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    (void)Make(0, 1400);
    // The component that caused the view to be made is already destroyed; the view remains because
    // the module holds it.
    WorldMapView* first = module.View();
    EXPECT_NE(first, nullptr);
    (void)Make(0, 1401);
    EXPECT_EQ(module.View(), first);
    (void)Make(0, 1400);
    // Three components were made since the maker was set, but only the two of kind 1400 ask for a
    // view. The second replaces the first view, so first is not used from here on.
    EXPECT_EQ(made, 2);
    EXPECT_NE(module.View(), nullptr);
    // The module outlives this test with the client; a maker left behind would write to a counter
    // that no longer exists.
    module.SetViewMaker({});
    EXPECT_EQ(std::static_pointer_cast<MinimapComponent>(Make(0, 1338))->minimap, kClient->GetMinimapModule());
    EXPECT_EQ(std::static_pointer_cast<HoverTextComponent>(Make(4, 1406))->minimenu, kClient->GetMinimenu());

    ASSERT_TRUE(test::InitHalTestProcess());
    std::unique_ptr<RenderDevice_OGL> device = test::MakeDevice(false);
    ASSERT_NE(device, nullptr);
    std::unique_ptr<SceneRenderer> renderer = test::MakeBareRenderer();
    kClient->SetSubsystemInputs(nullptr, renderer.get(), nullptr);
    EXPECT_EQ(std::static_pointer_cast<WorldMapComponent>(Make(0, 1400))->renderer, renderer.get());
    {
        // Lives in its own block so that its draw context, which refers to the renderer, is gone
        // before the renderer is destroyed.
        const auto model = std::static_pointer_cast<ModelComponent>(Make(6, 0));
        EXPECT_EQ(model->drawContext->Renderer(), renderer.get());
    }
    // The client stays for the whole process, so it must let go of the renderer before the
    // renderer is freed.
    kClient->SetSubsystemInputs(nullptr, nullptr, nullptr);
    renderer.reset();
}

}  // namespace
}  // namespace mrv
