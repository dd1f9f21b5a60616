// Instruction 393 on the login screen of the running client in this process (the standard set
// against the loopback web, content and game servers, the real frame loop in its window). A
// first run makes the renderer's program store; a list of 10000 programs then goes in by hand
// (program_list_bytes.py writes it in the stored-list format; their layouts are unknown, so each
// frame's pre-load step passes one), and the second run pre-loads it, one program a frame. A
// script run by the interpreter switches the pre-load text off (393 with 0) and on again (with
// 1); each frame read back is checked by interface_capture.py from the interfaces' description:
// the tooltip box's band at the top holds "Pre-loading shaders...P%" in the text's box, or no
// text at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/shaders/ShaderManager.h"
#include "client/script/ScriptSystem.h"
#include "client/ui/ScreenRenderer.h"
#include "core/tests/TestTools.h"
#include "storage/FileSystemSQL.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {
struct ShaderPreloadTag {};
}  // namespace

template <>
class ClientAppTestAccessT<ShaderPreloadTag> {
public:
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
    static const ScreenRenderer& Screen(ClientApp& a) { return *a.m_ScreenRenderer; }
    static const TooltipBox& Tooltip(ClientApp& a) { return a.m_ScreenRenderer->Tooltip(); }
};

namespace {

using PreloadAccess = ClientAppTestAccessT<ShaderPreloadTag>;

constexpr int kListPrograms = 10000;
const std::string kPrefix = "Pre-loading shaders...";

class ShaderPreloadText : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(test::StandardWorldClient::PrepareScript("mrv_shaderpreload", s_dir, s_script)); }

    void TearDown() override
    {
        if (first.app) first.TearDownClient();
        if (next.app) next.TearDownClient();
    }

    // The stored list of kListPrograms programs of this build, as upper-case hex.
    static std::string ListHex()
    {
        const std::string records = s_dir + "/records.txt";
        {
            std::ofstream out(records);
            for (int i = 0; i < kListPrograms; ++i) out << "1:0:0:" << 0x51000000 + i << ":5\n";
        }
        int status = -1;
        std::string hex = test::RunCommand(std::string("python3 '") + MRV_SOURCE_DIR +
                                               "/client/renderer/shaders/tests/program_list_bytes.py' '" +
                                               ShaderManager::BuildDateText() + "' '" +
                                               ShaderManager::BuildTimeText() + "' $(cat '" + records + "')",
                                           &status);
        EXPECT_EQ(status, 0) << hex.substr(0, 400);
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
        return hex;
    }

    // interface_capture.py's checks of a login-screen state against the next frame read back.
    std::string CheckFrame(const std::string& state)
    {
        const std::vector<uint8_t> frame = next.CaptureFrame();
        if (frame.empty()) return "no frame read back";
        const std::string capture = s_dir + "/" + state + ".rgba", checks = s_dir + "/" + state + ".txt";
        {
            std::ofstream out(capture, std::ios::binary);
            out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
        }
        // The system's Python, which has the FreeType module.
        const std::string script = std::string("/usr/bin/python3 -B '") + MRV_SOURCE_DIR + "/client/app/tests/interface_capture.py' ";
        int status = -1;
        std::string out = test::RunCommand(script + "points " + state + " '" + checks + "' 2>&1", &status);
        if (status != 0) return out;
        out = test::RunCommand(script + "check '" + capture + "' '" + checks + "' 2>&1", &status);
        return out + "status " + std::to_string(status);
    }
    // The pre-load's percentage in the status line, -1 when the line is another one.
    int32_t StatusPercent() const
    {
        const std::string& line = PreloadAccess::Screen(*next.app).StatusText();
        if (line.rfind(kPrefix, 0) != 0) return -1;
        return std::atoi(line.c_str() + kPrefix.size());
    }
    void SetSwitch(int32_t value)
    {
        test::RunWorldScript(PreloadAccess::Scripts(*next.app), m_assembled,
                             "push_int " + std::to_string(value) + "\nop 393\nreturn\n");
    }

    static std::string s_dir, s_script;
    test::StandardWorldClient first, next;
    std::map<std::string, std::string> m_assembled;
};

std::string ShaderPreloadText::s_dir, ShaderPreloadText::s_script;

TEST_F(ShaderPreloadText, TheScriptsSwitchHidesAndShowsThePreloadTextOverTheLoginScreen)
{
    // The first run makes the store; its list is replaced once it has ended.
    first.SetUpClient();
    ASSERT_NO_FATAL_FAILURE(first.StartClient(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    const std::shared_ptr<FileSystemSQL>& store = first.app->GetSceneRenderer()->Shaders().Store();
    ASSERT_NE(store, nullptr);
    const std::string database = store->GetDatabasePath();
    first.TearDownClient();
    const std::string hex = ListHex();
    ASSERT_EQ(hex.size(), 2 * (14 + 23u * kListPrograms)) << hex.substr(0, 400);
    const std::string sqlFile = s_dir + "/list.sql";
    {
        std::ofstream sql(sqlFile);
        sql << "DELETE FROM cache WHERE KEY = CAST('PreloadList' AS BLOB);\n"
               "INSERT INTO cache (KEY, DATA) VALUES (CAST('PreloadList' AS BLOB), X'"
            << hex << "');\n";
    }
    int status = -1;
    const std::string inserted = test::RunCommand("sqlite3 '" + database + "' < '" + sqlFile + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << inserted;

    // The second run reads the list and pre-loads it on the login screen, where the load hook
    // has put the tooltip box at the top.
    next.SetUpClient();
    ASSERT_NO_FATAL_FAILURE(next.StartClient(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    const ShaderManager& shaders = next.app->GetSceneRenderer()->Shaders();
    ASSERT_TRUE(next.FramesUntil([&] { return StatusPercent() >= 0 && PreloadAccess::Tooltip(*next.app).Enabled(); }, 600))
        << "listed " << shaders.StoredRecords().size() << ", at " << shaders.PreloadIndex() << ", status line '"
        << PreloadAccess::Screen(*next.app).StatusText() << "'";
    ASSERT_EQ(shaders.StoredRecords().size(), size_t(kListPrograms));

    // Shown as the renderer starts (its switch on), hidden by 393 with 0, shown again with 1,
    // while the pre-load goes on (under 10 % of the list in these frames: one digit).
    // The login screen's sprites may still be arriving in the first frames: the check is taken
    // again on later frames until the whole screen is drawn.
    std::string checked;
    EXPECT_TRUE(next.FramesUntil(
        [&] {
            checked = CheckFrame("shader-preload-" + std::to_string(StatusPercent()));
            return checked.find("status 0") != std::string::npos;
        },
        60))
        << checked;
    SetSwitch(0);
    checked = CheckFrame("settled");
    EXPECT_NE(checked.find("status 0"), std::string::npos) << checked;
    EXPECT_EQ(StatusPercent(), -1);
    const int32_t hiddenAt = shaders.PreloadIndex();
    SetSwitch(1);
    next.Frame();
    const int32_t percent = StatusPercent();
    ASSERT_GE(percent, 0) << "the text is back";
    checked = CheckFrame("shader-preload-" + std::to_string(percent));
    EXPECT_NE(checked.find("status 0"), std::string::npos) << checked;
    EXPECT_GT(shaders.PreloadIndex(), hiddenAt) << "the pre-load went on while its text was hidden";
    EXPECT_LT(shaders.PreloadIndex(), kListPrograms / 10);
}

}  // namespace
}  // namespace mrv
