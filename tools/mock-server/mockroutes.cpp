// The ordinary handling of a request: the route table, the library's
// dispatch and the pre-routing around it, the token check and the handlers.

#include "mockserverimpl.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace vdimock {

namespace {

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The text between prefix and suffix when text begins with the one and
// ends with the other, not overlapping; no value otherwise.
std::optional<std::string> between(const std::string &text, const std::string &prefix, const std::string &suffix)
{
    if (text.size() < prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

// A machine id in a path: decimal digits only, in int range.
bool parseId(const std::string &text, int &id)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), id);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Compact text; bytes that are not UTF-8 go out as U+FFFD instead of
// throwing.
std::string dump(const ReplyJson &value)
{
    return value.dump(-1, ' ', false, ReplyJson::error_handler_t::replace);
}

std::string success(ReplyJson data = nullptr)
{
    ReplyJson reply;
    reply["code"] = 0;
    if (!data.is_null())
        reply["data"] = std::move(data);
    return dump(reply);
}

} // namespace

// Parses a request body or data file without throwing; false unless it is
// a JSON object.
bool parseObject(const std::string &text, Json &out)
{
    out = Json::parse(text, nullptr, false);
    return out.is_object();
}

// A member of an object, or null when it is missing or value is no object.
const Json &member(const Json &value, const char *key)
{
    static const Json null;
    if (!value.is_object())
        return null;
    const auto found = value.find(key);
    return found == value.end() ? null : *found;
}

// A string member, or an empty string when it is missing or no string.
std::string text(const Json &object, const char *key)
{
    const Json &value = member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string randomHex(std::size_t bytes)
{
    std::vector<unsigned char> buffer(bytes);
    if (RAND_bytes(buffer.data(), int(buffer.size())) != 1)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : buffer) {
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
    return out;
}

std::string envelope(int code, const std::string &message)
{
    ReplyJson reply;
    reply["code"] = code;
    reply["message"] = message;
    return dump(reply);
}

const std::vector<MockServer::Impl::Route> &MockServer::Impl::routes()
{
    // The user name may hold an encoded "/": the list's handler reads it
    // from the target as sent.
    static const std::vector<Route> table = {
        {"GET", Shape::Exact, "/api/v1/auth/health", {}, false, &Impl::health},
        {"POST", Shape::Exact, "/api/v1/auth/login", {}, false, &Impl::login},
        {"POST", Shape::Exact, "/api/v1/users/heartbeat", {}, true, &Impl::heartbeat},
        {"PUT", Shape::Exact, "/api/v1/users/password", {}, true, &Impl::changePassword},
        {"GET", Shape::UserMachines, nullptr, {}, true, &Impl::machineList},
        {"GET",
         Shape::Machine,
         nullptr,
         {"currentstatus", "hasmilestone", "rdp", "login"},
         true,
         &Impl::machineRequest},
        {"POST", Shape::Machine, nullptr, {"start", "shutdown", "restart", "rollback"}, true, &Impl::machineRequest},
        {"*", Shape::Any, nullptr, {}, true, &Impl::notFound},
    };
    return table;
}

const MockServer::Impl::Route *MockServer::Impl::findRoute(const std::string &method, const std::string &path,
                                                           Match &match)
{
    const std::string routed = method == "HEAD" ? "GET" : method;
    for (const Route &route : routes()) {
        if (route.method != routed && std::string(route.method) != "*")
            continue;
        match = Match();
        switch (route.shape) {
        case Shape::Exact:
            if (path == route.path)
                return &route;
            break;
        case Shape::UserMachines:
            if (const auto name = between(path, "/api/v1/users/", "/vms"); name && !name->empty())
                return &route;
            break;
        case Shape::Machine:
            if (const auto rest = between(path, "/api/v1/vm/", "")) {
                const std::size_t slash = rest->find('/');
                if (slash == 0 || slash == std::string::npos)
                    break;
                match.id = rest->substr(0, slash);
                match.operation = rest->substr(slash + 1);
                if (std::find(route.operations.begin(), route.operations.end(), match.operation) !=
                    route.operations.end())
                    return &route;
            }
            break;
        case Shape::Any:
            return &route;
        }
    }
    return nullptr;
}

// The route that preRoute chose for a request with a body, until the
// library has read that body (the same worker thread handles both).
thread_local const MockServer::Impl::Route *MockServer::Impl::routeAfterBody = nullptr;
thread_local MockServer::Impl::Match MockServer::Impl::matchAfterBody;

namespace {

// The methods that the library routes at all (any other gets HTTP 400).
bool routedMethod(const std::string &method)
{
    for (const char *known : {"GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        if (method == known)
            return true;
    }
    return false;
}

bool carriesBody(const httplib::Request &request)
{
    const std::string length = request.get_header_value("Content-Length");
    return (!length.empty() && length.find_first_not_of('0') != std::string::npos) ||
           request.has_header("Transfer-Encoding");
}
} // namespace

httplib::Server::HandlerResponse MockServer::Impl::preRoute(const httplib::Request &request,
                                                            httplib::Response &response)
{
    routeAfterBody = nullptr;
    Match match;
    const Route *route = routedMethod(request.method) ? findRoute(request.method, request.path, match) : nullptr;
    if (!route || route->shape == Shape::Exact)
        return httplib::Server::HandlerResponse::Unhandled;
    if (carriesBody(request)) {
        routeAfterBody = route;
        matchAfterBody = match;
        return httplib::Server::HandlerResponse::Unhandled;
    }
    serve(*route, match, request, response);
    return httplib::Server::HandlerResponse::Handled;
}

httplib::Server::HandlerResponse MockServer::Impl::afterBody(const httplib::Request &request,
                                                             httplib::Response &response)
{
    // The library calls this for every answer from HTTP 400 on: only a
    // request that preRoute left to it, whose body it has read and for
    // which it found no handler, is served here.
    const Route *route = std::exchange(routeAfterBody, nullptr);
    if (!route || response.status != 404)
        return httplib::Server::HandlerResponse::Unhandled;
    serve(*route, matchAfterBody, request, response);
    return httplib::Server::HandlerResponse::Handled;
}

void MockServer::Impl::serve(const Route &route, const Match &match, const httplib::Request &request,
                             httplib::Response &response)
{
    Request record;
    record.method = request.method;
    record.target = request.target;
    record.path = request.path;
    record.body = request.body;
    for (const auto &header : request.headers)
        record.headers[lowerCase(header.first)] = header.second;

    Script script;
    bool scripted = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(record);
        if (request.ssl) {
            connections.insert(SSL_get_fd(request.ssl));
            // The library hands the connection over as const; its mark is ours.
            countHandshake(const_cast<SSL *>(request.ssl));
        }
        auto found = scripts.find({record.method, record.path});
        if (found == scripts.end())
            found = scripts.find({"*", record.path});
        if (found != scripts.end()) {
            scripted = true;
            script = found->second;
            if (found->second.times > 0 && --found->second.times == 0)
                scripts.erase(found);
        }
    }

    // The library compresses a JSON or text body whenever the request
    // accepts "br" or "gzip", with no switch to turn that off: without
    // compression the reply is answered as if the request accepted no
    // encoding. The request is the library's own, not const (as for the
    // SSL handle), and the header is recorded already.
    if (!compress)
        const_cast<httplib::Request &>(request).headers.erase("Accept-Encoding");

    if (scripted) {
        answerScript(request, response, script);
        return;
    }
    const Response reply = answer(route, record, match);
    response.status = reply.status;
    response.set_content(reply.body, reply.contentType.c_str());
}

Response MockServer::Impl::answer(const Route &route, const Request &request, const Match &match)
{
    std::string user;
    if (route.needsToken) {
        user = userOf(request);
        if (user.empty())
            return {401, envelope(401, "Unauthorized"), "application/json"};
    }
    return (this->*route.handler)(request, user, match);
}

// The user of the request's bearer token; empty without a valid one.
std::string MockServer::Impl::userOf(const Request &request) const
{
    const std::string prefix = "Bearer ";
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &header : request.headers) {
        if (lowerCase(header.first) != "authorization")
            continue;
        if (header.second.compare(0, prefix.size(), prefix) != 0)
            return {};
        const auto token = tokens.find(header.second.substr(prefix.size()));
        return token == tokens.end() ? std::string() : token->second;
    }
    return {};
}

Response MockServer::Impl::health(const Request &, const std::string &, const Match &)
{
    return {200, "ok", "text/plain"};
}

Response MockServer::Impl::notFound(const Request &, const std::string &, const Match &)
{
    return {404, envelope(404, "Not found"), "application/json"};
}

Response MockServer::Impl::login(const Request &request, const std::string &, const Match &)
{
    Json body;
    if (!parseObject(request.body, body))
        return {400, envelope(400, "Malformed request body"), "application/json"};
    const std::string name = text(body, "username");
    const std::string password = text(body, "password");

    std::lock_guard<std::mutex> lock(mutex);
    const auto found = users.find(name);
    if (found == users.end() || name.empty() || found->second.password != password)
        return {200, envelope(1, "Invalid username or password"), "application/json"};
    if (found->second.locked)
        return {200, envelope(423, "Account locked, please try again after 30 minutes"), "application/json"};

    ReplyJson data;
    data["token"] = newToken(name);
    data["username"] = name;
    return {200, success(std::move(data)), "application/json"};
}

Response MockServer::Impl::heartbeat(const Request &, const std::string &, const Match &)
{
    return {200, success(), "application/json"};
}

Response MockServer::Impl::changePassword(const Request &request, const std::string &user, const Match &)
{
    Json body;
    if (!parseObject(request.body, body))
        return {400, envelope(400, "Malformed request body"), "application/json"};
    const std::string name = text(body, "username");
    const std::string newPassword = text(body, "newPassword");
    if (name != user)
        return {200, envelope(1, "You can only change your own password"), "application/json"};
    if (newPassword.empty())
        return {200, envelope(1, "The new password must not be empty"), "application/json"};
    std::lock_guard<std::mutex> lock(mutex);
    users[user].password = newPassword;
    return {200, success(), "application/json"};
}

Response MockServer::Impl::machineList(const Request &request, const std::string &user, const Match &match)
{
    // The name is one segment of the target as sent, decoded on its own, so
    // an encoded "/" stays part of it.
    const auto segment = between(request.target.substr(0, request.target.find('?')), "/api/v1/users/", "/vms");
    if (!segment || segment->empty() || segment->find('/') != std::string::npos)
        return notFound(request, user, match);
    if (httplib::detail::decode_url(*segment, false) != user)
        return {403, envelope(403, "Forbidden"), "application/json"};
    ReplyJson list = ReplyJson::array();
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &owned : machines) {
        if (owned.owner != user)
            continue;
        ReplyJson item;
        item["vmid"] = owned.machine.id;
        item["vm_name"] = owned.machine.name;
        item["os"] = owned.machine.os;
        list.push_back(std::move(item));
    }
    return {200, success(std::move(list)), "application/json"};
}

Response MockServer::Impl::machineRequest(const Request &, const std::string &user, const Match &match)
{
    const std::string &operation = match.operation;
    int id = 0;
    std::lock_guard<std::mutex> lock(mutex);
    OwnedMachine *owned = parseId(match.id, id) ? findMachine(id) : nullptr;
    if (!owned || owned->owner != user)
        return {404, envelope(404, "Virtual machine not found"), "application/json"};
    Machine &machine = owned->machine;

    if (operation == "currentstatus") {
        ReplyJson data;
        data["status"] = machine.status;
        return {200, success(std::move(data)), "application/json"};
    }
    if (operation == "hasmilestone") {
        if (!machine.hasRestorePoint)
            return {200, envelope(1, "No restore point"), "application/json"};
        return {200, success(), "application/json"};
    }
    if (operation == "rdp")
        return {200, machine.rdp, "application/x-rdp"};
    if (operation == "login") {
        ReplyJson data;
        data["command"] = machine.command;
        return {200, success(std::move(data)), "application/json"};
    }
    if (operation == "rollback") {
        if (!machine.hasRestorePoint)
            return {200, envelope(1, "No restore point"), "application/json"};
        machine.status = "stopped";
        return {200, success(), "application/json"};
    }
    machine.status = operation == "shutdown" ? "stopped" : "running";
    return {200, success(), "application/json"};
}

Response MockServer::respond(const Request &request)
{
    // As long a target as the network path takes.
    constexpr std::size_t longestTarget = 8192;
    Request routed = request;
    if (routed.target.empty())
        routed.target = routed.path;
    else
        routed.path = httplib::detail::decode_url(routed.target.substr(0, routed.target.find('?')), false);
    if (routed.target.size() > longestTarget)
        return {414, envelope(414, "URI too long"), "application/json"};
    Impl::Match match;
    if (const Impl::Route *route = Impl::findRoute(routed.method, routed.path, match))
        return d->answer(*route, routed, match);
    return {404, envelope(404, "Not found"), "application/json"};
}

} // namespace vdimock
