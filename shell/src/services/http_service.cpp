// The "http" group: the page's fetch, in steps that each hold a resource id. fetch checks the URL
// and keeps the request; fetch_send performs it and keeps the body; fetch_read_body hands the body
// over and frees it. Cancelling a request or dropping an unread body frees it early.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "scope_url.h"
#include "services/base64.h"
#include "services/http_transfer.h"
#include "services/service_call.h"
#include "shell/services.h"

namespace shell {

namespace {

using services::Answer;
using services::Args;
using services::HeaderList;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds longest_timeout{1'800'000};
// Requests never sent and bodies never read are dropped after this, so a page that forgets them
// cannot fill the memory.
constexpr std::chrono::minutes keep_unclaimed{10};

struct PendingRequest {
    services::HttpRequest request;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    bool sending = false;
    Clock::time_point created = Clock::now();
};

struct PendingBody {
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
    Clock::time_point created = Clock::now();
};

// The group's resources. Held by its handlers, so it lives as long as the group.
class Resources {
public:
    std::uint64_t add_request(services::HttpRequest request) {
        std::lock_guard lock(m_mutex);
        drop_unclaimed();
        auto id = m_next++;
        m_requests.emplace(id, PendingRequest{std::move(request)});
        return id;
    }

    // The request to perform, once: a second send of the same id is an error.
    platform::Result<std::pair<services::HttpRequest, std::shared_ptr<std::atomic<bool>>>> start(std::uint64_t id) {
        std::lock_guard lock(m_mutex);
        auto it = m_requests.find(id);
        if (it == m_requests.end()) return platform::err("no pending request with id " + std::to_string(id));
        if (it->second.sending) return platform::err("request " + std::to_string(id) + " is already being sent");
        it->second.sending = true;
        return std::make_pair(it->second.request, it->second.cancel);
    }

    void finish(std::uint64_t id) {
        std::lock_guard lock(m_mutex);
        m_requests.erase(id);
    }

    void cancel(std::uint64_t id) {
        std::lock_guard lock(m_mutex);
        auto it = m_requests.find(id);
        if (it == m_requests.end()) return;  // already answered: nothing left to stop
        it->second.cancel->store(true);
        if (!it->second.sending) m_requests.erase(it);
    }

    std::uint64_t add_body(std::vector<std::uint8_t> bytes) {
        std::lock_guard lock(m_mutex);
        drop_unclaimed();
        auto id = m_next++;
        m_bodies.emplace(id, PendingBody{std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))});
        return id;
    }

    std::shared_ptr<std::vector<std::uint8_t>> take_body(std::uint64_t id) {
        std::lock_guard lock(m_mutex);
        auto it = m_bodies.find(id);
        if (it == m_bodies.end()) return nullptr;
        auto bytes = std::move(it->second.bytes);
        m_bodies.erase(it);
        return bytes;
    }

private:
    void drop_unclaimed() {
        auto cutoff = Clock::now() - keep_unclaimed;
        std::erase_if(m_requests, [&](const auto& kv) { return !kv.second.sending && kv.second.created < cutoff; });
        std::erase_if(m_bodies, [&](const auto& kv) { return kv.second.created < cutoff; });
    }

    std::mutex m_mutex;
    std::uint64_t m_next = 1;
    std::map<std::uint64_t, PendingRequest> m_requests;
    std::map<std::uint64_t, PendingBody> m_bodies;
};

platform::Result<HeaderList> read_headers(const Args& args) {
    HeaderList out;
    const auto* v = args.find("headers");
    if (v == nullptr) return out;
    auto add = [&](const nlohmann::json& name, const nlohmann::json& value) -> platform::Result<void> {
        if (!name.is_string() || !value.is_string()) return args.error("headers must be name and value texts");
        const auto& n = name.get_ref<const std::string&>();
        const auto& val = value.get_ref<const std::string&>();
        if (!services::valid_header_name(n)) return args.error("invalid header name " + n);
        if (!services::valid_header_value(val)) return args.error("invalid value for header " + n);
        out.emplace_back(n, val);
        return {};
    };
    if (v->is_object()) {
        for (const auto& [name, value] : v->items())
            if (auto r = add(name, value); !r) return platform::Error{r.error()};
    } else if (v->is_array()) {
        for (const auto& pair : *v) {
            if (!pair.is_array() || pair.size() != 2) return args.error("headers must be [name, value] pairs");
            if (auto r = add(pair[0], pair[1]); !r) return platform::Error{r.error()};
        }
    } else {
        return args.error("key headers must be a list of [name, value] pairs");
    }
    return out;
}

Answer prepare(ServiceCall& call, Resources& resources) {
    Args args("http", call);
    auto url = args.text("url");
    if (!url) return platform::Error{url.error()};
    // The scope comes first: a refused URL is answered before anything else is looked at.
    auto parts = scope::check_url(call.scopes, *url);
    if (!parts) return platform::Error{parts.error()};

    services::HttpRequest req;
    req.url = *parts;
    req.scopes = call.scopes;
    auto method = args.optional_text("method");
    if (!method) return platform::Error{method.error()};
    if (*method) {
        req.method = **method;
        for (char& ch : req.method)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    if (!services::valid_method(req.method)) return args.error("invalid method " + req.method);
    auto headers = read_headers(args);
    if (!headers) return platform::Error{headers.error()};
    req.headers = std::move(*headers);
    auto data = args.optional_text("data");
    if (!data) return platform::Error{data.error()};
    if (*data) {
        auto bytes = services::base64_decode(**data);
        if (!bytes) return args.error(bytes.error());
        req.body = std::move(*bytes);
    }
    auto timeout = args.optional_count("timeoutMs");
    if (!timeout) return platform::Error{timeout.error()};
    if (*timeout && **timeout > 0)
        req.timeout = std::chrono::milliseconds(std::min<std::uint64_t>(**timeout, longest_timeout.count()));
    return nlohmann::json(resources.add_request(std::move(req)));
}

nlohmann::json headers_json(const HeaderList& headers) {
    auto out = nlohmann::json::array();
    for (const auto& [name, value] : headers) out.push_back({name, value});
    return out;
}

// A command that takes a resource id, acts at once and answers null.
template <typename F>
ServiceHandler on_rid(F action) {
    return [action](ServiceCall& call) {
        services::answer_now(call, [&]() -> Answer {
            auto rid = Args("http", call).id("rid");
            if (!rid) return platform::Error{rid.error()};
            action(*rid);
            return nlohmann::json(nullptr);
        });
    };
}

}  // namespace

ServiceGroup http_service() {
    auto resources = std::make_shared<Resources>();
    ServiceGroup g{"http", {}};
    g.commands["fetch"] = [resources](ServiceCall& call) {
        services::answer_now(call, [&] { return prepare(call, *resources); });
    };
    g.commands["fetch_send"] = [resources](ServiceCall& call) {
        Args args("http", call);
        auto rid = args.id("rid");
        if (!rid) return call.responder.reject(rid.error());
        auto started = resources->start(*rid);
        if (!started) return call.responder.reject(args.error(started.error()).text);
        services::answer_later(call, TaskLane::network, [resources, id = *rid, job = std::move(*started)]() -> Answer {
            auto response = services::perform(job.first, *job.second);
            resources->finish(id);
            if (!response) return platform::Error{response.error()};
            nlohmann::json meta = {{"status", response->status},
                                   {"statusText", response->status_text},
                                   {"ok", response->status >= 200 && response->status < 300},
                                   {"url", response->url},
                                   {"headers", headers_json(response->headers)}};
            meta["rid"] = resources->add_body(std::move(response->body));
            return meta;
        });
    };
    g.commands["fetch_read_body"] = [resources](ServiceCall& call) {
        Args args("http", call);
        auto rid = args.id("rid");
        if (!rid) return call.responder.reject(rid.error());
        auto bytes = resources->take_body(*rid);
        if (!bytes) return call.responder.reject(args.error("no response body with id " + std::to_string(*rid)).text);
        // Encoding a large body takes a while: off the window's thread. Base64 text needs no
        // escaping, so the answer is written as it stands rather than through a JSON value that
        // would copy and scan the whole text again.
        services::answer_later_raw(call, TaskLane::files, [bytes]() -> platform::Result<std::string> {
            return "{\"data\":\"" + services::base64_encode(*bytes) + "\"}";
        });
    };
    g.commands["fetch_cancel"] = on_rid([resources](std::uint64_t rid) { resources->cancel(rid); });
    g.commands["fetch_cancel_body"] = on_rid([resources](std::uint64_t rid) { resources->take_body(rid); });
    return g;
}

}  // namespace shell
