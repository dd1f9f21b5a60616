// Game start-up with definitions loaded from the loopback content server: the start-up's
// definition manager reaches its ready state over the store it assembled, and the Texturing
// callback keeps the decoded definitions when switching between qualities 1 and 2 but clears
// every list's records when switching to or from 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/audio/SoundManager.h"
#include "client/config/DefinitionLists.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/content/tests/ContentServerProcess.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/thread/Thread.h"
#include "core/thread/WorkerRegistry.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

// Each test file opens the application through an access class of its own.
namespace {
struct AccessTag {};
}  // namespace

template <>
class ClientAppTestAccessT<AccessTag> {
public:
    static PublicKeys& Keys(ClientApp& a) { return a.m_PublicKeys; }
};
namespace {
using ClientAppTestAccess = ClientAppTestAccessT<AccessTag>;
}  // namespace

namespace {

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

std::string PortOf(const std::string& address) { return address.substr(address.rfind(':') + 1); }

class GameStartDefinitions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string log;
        s_root = test::PackDefinitionSet(test::DefinitionSetManifest(MRV_DEJAVU_SANS), &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }
    void SetUp() override {
        ASSERT_FALSE(s_root.empty());
        SetMainThread(true);
        ASSERT_TRUE(server.Start({}, s_root));
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, true));
        std::string error;
        ASSERT_TRUE(ReadPublicKeyFile(Path(std::string(MRV_CONTENT_KEYS_DIR) + "/keys"), kNeedMasterIndexKey,
                                      ClientAppTestAccess::Keys(*app), error))
            << error;
        app->SetRunning(true);
        SystemInitParams params;
        for (const std::string& a :
             {std::string("morvath"), std::string("35"), std::string("http://127.0.0.1:9/"), std::string("27"),
              std::string("1"), std::string("5"), std::string("0"), std::string("6"), std::string("0"),
              std::string("25"), std::string("4"), std::string("38"),
              std::to_string(std::stoi(PortOf(server.HttpBase())) - 7000), std::string("41"),
              PortOf(server.PlainAddress()), std::string("42"), PortOf(server.SecureAddress())}) {
            params.args.Append(a.c_str());
        }
        ASSERT_TRUE(app->StartUpStep(params));
        app->Tick(true);
        ASSERT_TRUE(app->IsGameStarted());
    }
    void TearDown() override {
        if (app) app->ReleaseStartupCallbacks();
        app.reset();
        SoundManager::DestroyInstance();
        WorkerRegistry::Instance().RunCallbacks();
    }
    // The store's and the manager's steps, as the client tick runs them, until done() holds.
    bool Drive(const std::function<bool()>& done) {
        return test::WaitFor([&] {
            app->GetArchiveStore()->Update();
            WorkerRegistry::Instance().RunCallbacks();
            app->GetDefinitionManager()->Update();
            return done();
        }, 60000);
    }

    static std::string s_root;
    test::ContentServerProcess server;
    std::unique_ptr<ClientApp> app;
};
std::string GameStartDefinitions::s_root;

TEST_F(GameStartDefinitions, TexturingKeepsDefinitionsBetweenOneAndTwoAndClearsThemToOrFromZero) {
    DefinitionManager* defs = app->GetDefinitionManager();
    ASSERT_TRUE(Drive([&] { return defs->IsLoadingComplete() && defs->RunningJobs() == 0; }))
        << "state " << int(defs->State());
    auto* grounds = static_cast<GroundTextureTypeList*>(defs->GetList(1));
    ASSERT_NE(grounds, nullptr);
    const ArchiveStatus* status = nullptr;
    struct Case {
        int32_t from, to;
        bool kept;
    } cases[] = {{2, 1, true}, {1, 2, true}, {2, 0, false}, {0, 2, false}};
    PreferenceOption& texturing = app->GetPreferences()->Texturing;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        std::shared_ptr<GroundTextureType> before;
        ASSERT_TRUE(Drive([&] { return (before = *grounds->Get(2, &status)) != nullptr; }));
        // The loader keeps its latest answer through a clear: make that another id.
        ASSERT_TRUE(Drive([&] { return *grounds->Get(4, &status) != nullptr; }));
        texturing.value = c.from;
        texturing.SetValue(c.to);
        std::shared_ptr<GroundTextureType> after;
        ASSERT_TRUE(Drive([&] { return (after = *grounds->Get(2, &status)) != nullptr; }));
        EXPECT_EQ(after == before, c.kept);
        EXPECT_EQ(before->Id(), 2);
    }
}

}  // namespace
}  // namespace mrv
