// Live preview end to end: headless Chromium, driven by browser/live-preview.js, against the
// real session server and HTTP resource server on loopback. The script asks this test for each
// server-side step (testutil::RunHostedScript); its last line is its result.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "css/CCSSParser.h"
#include "css/CssWriter.h"
#include "server/GlimmoraServer.h"
#include "server/GlimmoraServerHandler.h"
#include "server/HttpResourceServer.h"
#include "server/sessions/SessionCodes.h"
#include "tests/support/HostedScript.h"
#include "tests/support/JsonLines.h"
#include "tests/support/RecordingServerHandler.h"
#include "tests/support/ScriptedSessionPrompts.h"
#include "tests/support/Waits.h"

namespace {

using namespace std::chrono_literals;
using ServerInfo = CGlimmoraServer::ServerInfo;

using RecordingHandler = testutil::RecordingServerHandler;

class BrowserLivePreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The user allows the folder of the page opened from a file.
        prompts.QueueFolderAnswer(true);
        server.AddHandler(&handler);
        server.SetPort(0);
        server.SetWatcherDelay(200);
        ASSERT_TRUE(server.Start());
        server.SetPort(server.GetListenPort());  // a restart keeps the port the page knows
        ASSERT_TRUE(resources.Start(0));
    }
    void TearDown() override {
        server.CloseAllSessions();
        server.ReapRetiredSessions();
        server.Stop();
        server.GetPendingConnects().Clear();
        resources.Stop();
        server.RemoveHandler(&handler);
    }

    // The declaration named property of the rule (at any depth) whose selector text is rule,
    // in css parsed anew.
    static css_attribute_tag* Find(css_node_tag* parent, const Json::Value& command) {
        for (css_node_tag* node : CssChildrenOf(parent)) {
            if (node->type != CSS_NODE_RULE)
                continue;
            if (GetCssSelectorText(static_cast<css_rule_tag*>(node)) == command["rule"].asString()) {
                for (css_node_tag* child : CssChildrenOf(node)) {
                    if (child->type == CSS_NODE_DECLARATION &&
                        static_cast<css_attribute_tag*>(child)->name == command["property"].asString())
                        return static_cast<css_attribute_tag*>(child);
                }
            }
            if (css_attribute_tag* found = Find(node, command))
                return found;
        }
        return nullptr;
    }
    css_attribute_tag* Declaration(CCSSParser& document, const Json::Value& command) {
        document.Parse(nullptr, command["css"].asString());
        return Find(document.root, command);
    }

    // The node that the child indexes of path lead to from the root.
    static css_node_tag* AtPath(CCSSParser& document, const Json::Value& path) {
        css_node_tag* node = document.root;
        for (const Json::Value& index : path) {
            const CssNodeList& children = CssChildrenOf(node);
            if (!index.isUInt() || index.asUInt() >= children.size())
                return nullptr;
            node = children[index.asUInt()];
        }
        return node;
    }
    // The joined session's file, when the session is still listed.
    CGlimmoraServer::SessionFile Shown(const std::string& file) {
        return {server.ValidateSession(session), file};
    }
    // Moves the rule at "from" to position "at" of the rule at "to", as the grid does: its
    // removal from where it stood, then its preview where it stands.
    bool Move(const Json::Value& command) {
        CCSSParser document;
        document.Parse(nullptr, command["css"].asString());
        css_node_tag* node = AtPath(document, command["from"]);
        auto* target = AsCssRule(AtPath(document, command["to"]));
        if (!node || !node->parent || !target || node->type != CSS_NODE_RULE)
            return false;
        const std::string file = command["file"].asString();
        if (!server.CssRemove(Shown(file), node))
            return false;
        CssNodeList& siblings = AsCssRule(node->parent)->children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), node));
        const size_t at = std::min<size_t>(command["at"].asUInt(), target->children.size());
        target->children.insert(target->children.begin() + static_cast<std::ptrdiff_t>(at), node);
        node->parent = target;
        return server.PreviewCssRules(Shown(file), {node});
    }

    Json::Value Answer(const Json::Value& command) {
        Json::Value answer(Json::objectValue);
        answer["ok"] = true;
        const std::string cmd = command["cmd"].asString();
        if (cmd == "site") {
            server.GetConnections().SetLocalConnection(command["base"].asString(),
                                                       command["folder"].asString());
        } else if (cmd == "waitJoin") {
            RecordingHandler::Client join;
            answer["ok"] = handler.Take(handler.joins, join);
            session = join.session;
            client = join.client;
            // The worker watches the page's files after the join; changes count from then on.
            testutil::WaitUntil([&] {
                if (!join.session)
                    return true;
                CGlimmoraServer::ServerInfo::Use use(*join.session);
                return !use->watcher || use->watcher->GetFileCount() >= join.files.size();
            });
            answer["base"] = join.base;
            answer["protocol"] = join.protocol;
            answer["files"] = Json::Value(Json::arrayValue);
            for (const std::string& file : join.files)
                answer["files"].append(file);
        } else if (cmd == "preview" || cmd == "cssRemove") {
            CCSSParser document;
            css_attribute_tag* declaration = Declaration(document, command);
            const std::string file = command["file"].asString();
            answer["ok"] = declaration && (cmd == "preview" ? server.PreviewCss(Shown(file), declaration)
                                                            : server.CssRemove(Shown(file), declaration));
        } else if (cmd == "previewRule") {
            CCSSParser document;
            document.Parse(nullptr, command["css"].asString());
            css_node_tag* node = AtPath(document, command["path"]);
            answer["ok"] = node && server.PreviewCssRules(Shown(command["file"].asString()), {node});
        } else if (cmd == "move") {
            answer["ok"] = Move(command);
        } else if (cmd == "previewRemove") {
            answer["ok"] = server.PreviewCssRemove(Shown(command["file"].asString()));
        } else if (cmd == "fileModified") {
            // The script has changed the file: the session's watcher reports it, and the server
            // sends the reload notice.
            RecordingHandler::Change change;
            answer["ok"] = handler.Take(handler.modified, change);
            answer["path"] = change.relativePath;
        } else if (cmd == "targeting") {
            answer["ok"] = server.EnableTargeting(session ? session->id : 0, command["enabled"].asBool());
        } else if (cmd == "restart") {
            server.Stop();
            answer["ok"] = server.Start();
        } else if (cmd == "code") {
            server.SendCode(client, static_cast<PageCode>(command["code"].asInt()));
        } else if (cmd == "waitCreateRule") {
            std::string rule;
            answer["ok"] = handler.Take(handler.rules, rule);
            answer["rule"] = rule;
        } else if (cmd == "waitFilter") {
            std::string filter;
            answer["ok"] = handler.Take(handler.filters, filter);
            answer["filter"] = filter;
        } else {
            answer["ok"] = false;
        }
        return answer;
    }

    RecordingHandler handler;
    CScriptedSessionPrompts prompts;
    CGlimmoraServer server{&prompts};
    CHTTPResourceServer resources{[this] { return server.GetListenPort(); }};
    ServerInfo* session = nullptr;
    int client = 0;
};

TEST_F(BrowserLivePreviewTest, PageJoinsPreviewsReloadsAndPicks) {
    std::string log;
    const Json::Value result = testutil::RunHostedScript(
        std::string(GLIMMORA_SOURCE_DIR) + "/tests/server/browser/live-preview.js",
        {std::to_string(resources.GetPort())}, [this](const Json::Value& command) { return Answer(command); },
        log, 240000);
    ASSERT_TRUE(result.isObject()) << log;
    EXPECT_TRUE(result["ok"].asBool()) << testutil::JsonLine(result);
    EXPECT_EQ(result["error"].asString(), "");
    EXPECT_EQ(prompts.CountQuestions("file folder"), 1u);
}

}  // namespace
