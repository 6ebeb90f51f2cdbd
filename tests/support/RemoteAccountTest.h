// The fixture of the tests against real servers on loopback: a test folder holding the account's
// home, "local/", "tmp/" (TEMP, where links put transfers in progress) and "appdata/" (APPDATA,
// where the SFTP link keeps its known hosts). Skipped when not run as root. A derived SetUp calls
// this one first and returns when it skipped or failed.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/RemoteAccount.h"
#include "tests/support/TempFolder.h"

namespace peers {

class RemoteAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsRoot())
            GTEST_SKIP() << "the server tests need root for a local account";
        ASSERT_FALSE(m_folder.Path().empty());
        m_account = std::make_unique<RemoteAccount>(m_folder.Path());
        ASSERT_TRUE(m_account->IsValid());
        m_home = m_account->Home();
        m_user = &m_account->User();
        m_local = m_folder / "local/";
        m_temp = m_folder / "tmp/";
        m_appData = m_folder / "appdata/";
        ::mkdir(m_local.c_str(), 0755);
        ::mkdir(m_temp.c_str(), 0700);
        ::mkdir(m_appData.c_str(), 0700);
        ::setenv("TEMP", m_temp.c_str(), 1);
        ::setenv("APPDATA", m_appData.c_str(), 1);
    }
    // Whether the derived SetUp should go on.
    bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }

    // Writes relative under the account's home (folders made), owned by the account.
    void PutRemote(const std::string& relative, const std::string& content) {
        ASSERT_TRUE(m_account->Put(relative, content));
    }

    testutil::TempFolder m_folder;
    std::unique_ptr<RemoteAccount> m_account;
    std::string m_home, m_local, m_temp, m_appData;
    TestUser* m_user = nullptr;
};

}  // namespace peers
