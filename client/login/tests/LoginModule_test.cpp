// The login module: a world login with a password starts once and is ignored while one runs;
// logout and cancelling end it; the login screen forgets the credentials.
#include <gtest/gtest.h>

#include <vector>

#include "client/login/LoginModule.h"

namespace mrv {
namespace {

struct Owner : ILoginOwner {
    int32_t LoginMainState() const override { return state; }
    void SetLoginMainState(int32_t s) override { states.push_back(state = s); }
    int32_t state = 20;
    std::vector<int32_t> states;
};

TEST(LoginModule, APasswordLoginStartsOnceWhileNoneRuns) {
    Owner owner;
    LoginModule login(&owner);
    EXPECT_EQ(login.GetLoginStep(), LoginModule::kIdle);
    EXPECT_TRUE(login.LoginWithPassword("ada", "pw1", "", 0));
    EXPECT_NE(login.GetLoginStep(), LoginModule::kIdle);
    EXPECT_FALSE(login.LoginWithPassword("eve", "pw2", "", 0));  // ignored while a login runs
    EXPECT_EQ(login.AccountName(), "ada");
    EXPECT_TRUE(login.PasswordEquals("pw1"));
    EXPECT_EQ(login.LoginAttempts(), 1u);

    login.CancelLogin();
    EXPECT_EQ(login.GetLoginStep(), LoginModule::kIdle);
    EXPECT_EQ(login.DisconnectReason(), 1);
    EXPECT_FALSE(login.HasPassword());
    EXPECT_TRUE(login.LoginWithPassword("eve", "pw2", "", 0));
    EXPECT_EQ(login.DisconnectReason(), 0);
}

TEST(LoginModule, LogoutGoesToTheLoginScreenUnlessToTheLobby) {
    Owner owner;
    LoginModule login(&owner);
    login.LoginWithPassword("ada", "pw", "", 0);
    login.Logout(true);
    EXPECT_TRUE(owner.states.empty());
    EXPECT_EQ(login.GetLoginStep(), LoginModule::kIdle);
    login.LoginWithPassword("ada", "pw", "", 0);
    login.Logout(false);
    EXPECT_EQ(owner.states, (std::vector<int32_t>{10}));
    EXPECT_FALSE(login.HasPassword());

    login.LoginWithPassword("bob", "pw", "", 0);
    login.OnMainStateChange(30, 10);
    EXPECT_EQ(login.GetLoginStep(), LoginModule::kIdle);
    EXPECT_FALSE(login.HasPassword());
}

}  // namespace
}  // namespace mrv
