// The events that pages send and the reply to each.
#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/base/StringHelpers.h"
#include "server/GlimmoraServer.h"
#include "server/GlimmoraServerHandler.h"

namespace {

// The member of an object, or null for anything else.
const Json::Value& Member(const Json::Value& value, const char* name) {
    if (!value.isObject())
        return Json::Value::nullSingleton();
    const Json::Value* member = value.find(name, name + std::char_traits<char>::length(name));
    return member ? *member : Json::Value::nullSingleton();
}

// A value as text: strings as they are, numbers and booleans written out, anything else "".
std::string Text(const Json::Value& value) {
    if (value.isString() || value.isNumeric() || value.isBool())
        return value.asString();
    return "";
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// Cuts text to at most maxLength bytes without splitting a UTF-8 sequence.
void CutAtCharacter(std::string& text, size_t maxLength) {
    if (text.size() <= maxLength)
        return;
    size_t end = maxLength;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

// The reader's tree costs tens of bytes a value: a message of more values than any page
// sends (a connect of 256 sheets holds a few hundred) is no message, so that 1 MiB of
// "[0,0,0,…]" cannot cost a hundred times its size.
constexpr size_t kMaxMessageValues = 16384;

// Counts the values that text would make: each '[', '{' and ',' outside strings starts one.
bool HasAtMostValues(const std::string& text, size_t limit) {
    size_t count = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if ((c == '[' || c == '{' || c == ',') && ++count > limit) {
            return false;
        }
    }
    return true;
}

std::string WriteCompact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

}  // namespace

std::string CGlimmoraServer::WriteMessage(const Json::Value& message) {
    std::string text = WriteCompact(message);
    return base::Trim(text, " \n\r\t");
}

bool CGlimmoraServer::OnText(int connectionId, std::string& reply, std::wstring text) {
    return OnUtf8Text(connectionId, reply, base::WideToAnsi(text));
}

bool CGlimmoraServer::OnUtf8Text(int connectionId, std::string& reply, std::string narrow) {
    // Nothing a page sends may end its connection: text that does not parse (or nests deeper
    // than the reader allows) is no message and gets an empty reply.
    reply.clear();
    if (!HasAtMostValues(narrow, kMaxMessageValues))
        return true;
    try {
        Json::Value root;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        bool parsed = false;
        try {
            parsed = reader->parse(narrow.data(), narrow.data() + narrow.size(), &root, &errors);
        } catch (const Json::Exception&) {
            parsed = false;
        }
        if (!parsed)
            return true;
        const std::string error = Dispatch(connectionId, root);
        Json::Value answer(Json::objectValue);
        if (!error.empty()) {
            answer["error"] = "1";
            answer["error_msg"] = error;
        } else {
            answer["connected"] = true;
        }
        reply = WriteCompact(answer) + "\n";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Glimmora: a page's message on connection %d failed: %s\n", connectionId,
                     e.what());
        reply.clear();
    }
    return true;
}

std::string CGlimmoraServer::Dispatch(int connectionId, const Json::Value& root) {
    const std::string event = Text(Member(root, "event"));
    const Json::Value& context = Member(root, "context");
    if (event == "connect" || event == "manage")
        return HandleConnect(connectionId, context);
    if (event == "edit")
        return HandleEdit(context, connectionId);
    if (event == "configure_connection")
        return HandleConfigureConnection(connectionId);
    if (event == "apply_filter")
        return HandleApplyFilter(connectionId, context);
    if (event == "create_rule")
        return HandleCreateRule(connectionId, context);
    if (event == "close")
        return HandleClose(connectionId);
    return kUnknownAction;
}

namespace {

// The style sheets of a "connect": folder -> names (an object, members in name order) or a list
// of name lists. False when an entry may not be used or there are too many.
bool CollectSheets(const Json::Value& css, std::vector<std::string>& paths) {
    if (!css.isObject() && !css.isArray())
        return true;
    for (auto member = css.begin(); member != css.end(); ++member) {
        const std::string folder = css.isObject() ? member.name() : std::string();
        const Json::Value& names = *member;
        if (!names.isArray() && !names.isObject())
            continue;
        for (auto element = names.begin(); element != names.end(); ++element) {
            std::string path = base::UrlDecode(folder + Text(*element));
            base::Trim(path, "\\/");
            if (path.empty())
                continue;
            if (!CGlimmoraServer::IsAcceptableSheetPath(path))
                return false;
            if (std::find(paths.begin(), paths.end(), path) != paths.end())
                continue;
            if (paths.size() >= CGlimmoraServer::kMaxSheetsPerConnect)
                return false;
            paths.push_back(path);
        }
    }
    return true;
}

}  // namespace

std::string CGlimmoraServer::HandleConnect(int connectionId, const Json::Value& context) {
    std::string siteBase = Text(Member(context, "base"));
    base::ToLower(siteBase);
    siteBase = base::UrlDecode(siteBase);
    if (siteBase.empty())
        return kNoBase;
    std::string protocol = Text(Member(context, "protocol"));
    base::ToLower(protocol);
    while (!protocol.empty() && protocol.back() == ':')
        protocol.pop_back();
    if (protocol.empty()) {
        SendCode(connectionId, PageCode::kDisconnect);
        return kNoProtocol;
    }
    if (!OriginMatchesSite(m_webSocket.GetOrigin(connectionId), siteBase, protocol)) {
        SendCode(connectionId, PageCode::kDisconnect);
        return kWrongOrigin;
    }
    std::vector<std::string> paths;
    if (!CollectSheets(Member(context, "css"), paths))
        return kBadSheetList;

    // A session removed between the lookup and its lock is looked up (or made) again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SessionRef session = FindOrCreateSession(siteBase, protocol);
        if (!session)
            break;
        base::CScopedUse use(session.get());
        if (!IsListed(session.get()))
            continue;
        AddClient(session.get(), connectionId);
        // The record is filled before it is queued, so the worker never sees it half-made.
        PendingConnect record(connectionId);
        session->files.clear();
        for (const std::string& path : paths) {
            record.AddFile(path);
            AddUniqueString(session->files, path);
        }
        m_pending.Push(std::move(record));
        SignalEvent(PassEvent(protocol == "smb"    ? WorkerPass::kSmbConnect
                              : protocol == "file" ? WorkerPass::kFileConnect
                                                   : WorkerPass::kRemoteConnect));
        NotifyClientJoined(session.get(), connectionId);
        return "";
    }
    SendCode(connectionId, PageCode::kDisconnect);
    return kCancelled;
}

std::string CGlimmoraServer::HandleEdit(const Json::Value& context, int connectionId) {
    const std::string file = Text(Member(context, "file"));
    SessionRef session = FindSessionOfClient(connectionId);
    if (!session)
        return kNotConnected;
    return OpenFileInEditor(session.get(), file.c_str()) ? "" : kCannotEdit;
}

std::string CGlimmoraServer::HandleConfigureConnection(int connectionId) {
    SessionRef session = FindSessionOfClient(connectionId);
    if (!session)
        return "";
    std::string siteBase;
    {
        base::CScopedUse use(session.get());
        siteBase = session->base;
    }
    // The question waits without any lock.
    const std::optional<ConnectionRecord> existing = m_connections.FindConnection(siteBase);
    if (!AskConnectionType(siteBase, existing))
        return "";
    std::vector<int> clients;
    {
        base::CScopedUse use(session.get());
        clients = session->clients;
    }
    for (int id : clients)
        SendCode(id, PageCode::kReconnect);
    return "";
}

std::string CGlimmoraServer::HandleApplyFilter(int connectionId, const Json::Value& context) {
    SessionRef session = FindSessionOfClient(connectionId);
    if (!session)
        return "";
    base::CScopedUse use(session.get());
    const std::string text = Text(Member(context, "filter"));
    NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnApplyFilter(session.get(), text.c_str()); });
    return "";
}

std::string CGlimmoraServer::HandleCreateRule(int connectionId, const Json::Value& context) {
    SessionRef session = FindSessionOfClient(connectionId);
    if (!session)
        return "";
    base::CScopedUse use(session.get());
    const std::string text = CutToSelectorList(Text(Member(context, "rule")));
    NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnCreateRule(session.get(), text.c_str()); });
    return "";
}

std::string CGlimmoraServer::HandleClose(int connectionId) {
    m_webSocket.Close(connectionId, 1000, std::string("Requested shutdown"));
    return "";
}

bool CGlimmoraServer::AddUniqueString(std::vector<std::string>& list, const std::string& text) {
    if (std::find(list.begin(), list.end(), text) != list.end())
        return false;
    list.push_back(text);
    return true;
}

std::string CGlimmoraServer::SanitizeForPrompt(const std::string& text, size_t maxLength) {
    std::string shown;
    for (char c : text)
        if (!IsControl(static_cast<unsigned char>(c)))
            shown += c;
    CutAtCharacter(shown, maxLength);
    return shown;
}

std::string CGlimmoraServer::CutToSelectorList(const std::string& text) {
    std::string selectors;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '}' || c == ';' || c == '<' ||
            (c == '/' && i + 1 < text.size() && text[i + 1] == '*'))
            break;
        if (c == '\t' || c == '\n' || c == '\r') {
            selectors += ' ';
            continue;
        }
        if (IsControl(static_cast<unsigned char>(c)))
            break;
        selectors += c;
    }
    base::Trim(selectors);
    CutAtCharacter(selectors, kMaxSheetPathLength);
    return selectors;
}

bool CGlimmoraServer::IsAcceptableSheetPath(const std::string& path) {
    if (path.empty() || path.size() > kMaxSheetPathLength)
        return false;
    if (std::any_of(path.begin(), path.end(),
                    [](char c) { return IsControl(static_cast<unsigned char>(c)); }))
        return false;
    if (path[0] == '/' || path[0] == '\\')
        return false;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        return false;  // a drive
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

bool CGlimmoraServer::OriginMatchesSite(const std::string& origin, const std::string& siteBase,
                                        const std::string& protocol) {
    // Schemes and host names compare without case.
    std::string lowered = origin;
    base::ToLower(lowered);
    std::string site = siteBase;
    base::ToLower(site);
    if (protocol == "file" || protocol == "smb") {
        // Pages opened from files send "null" and may act only for file sites.
        return (lowered == "null" || lowered.compare(0, 7, "file://") == 0) &&
               site.compare(0, 5, "file:") == 0;
    }
    return !lowered.empty() && lowered == protocol + "://" + site;
}
