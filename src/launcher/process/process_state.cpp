#include "launcher/process/process_state.h"

#include <algorithm>
#include <list>
#include <system_error>

#include "platform/paths.h"

namespace tl {
namespace {

struct Held {
    Operation kind;
    std::filesystem::path key;
};

// A list, so that an entry is made outside the lock and only spliced in and out under it.
Locked<std::list<Held>>& places_held() {
    static auto* value = new Locked<std::list<Held>>();
    return *value;
}

bool holds(const std::list<Held>& held, Operation kind, const std::filesystem::path& key) {
    return std::any_of(held.begin(), held.end(), [&](const Held& h) { return h.kind == kind && h.key == key; });
}

// One spelling per place: absolute, links resolved as far as the path exists, no "." or "..",
// no trailing separator.
std::filesystem::path place_key(const std::filesystem::path& place) {
    std::error_code ec;
    std::filesystem::path abs = place.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(place, ec);
    if (ec) abs = place;
    std::filesystem::path key = std::filesystem::weakly_canonical(abs, ec);
    if (ec) key = abs.lexically_normal();
    if (!key.has_filename() && key.has_relative_path()) key = key.parent_path();
    return key;
}

const char* refusal_text(Operation kind) {
    switch (kind) {
        case Operation::download: return "Download já em andamento: ";
        case Operation::extraction: return "Extração já em andamento: ";
        case Operation::update: return "Atualização já em andamento: ";
    }
    return "";
}

}  // namespace

Locked<bool>& PAUSED() {
    static auto* value = new Locked<bool>();
    return *value;
}

Locked<bool>& CANCEL() {
    static auto* value = new Locked<bool>();
    return *value;
}

Locked<DownloadState>& DOWNLOAD_STATE() {
    static auto* value = new Locked<DownloadState>();
    return *value;
}

DownloadRuns& DOWNLOAD_RUNS() {
    static auto* value = new DownloadRuns();
    return *value;
}

DownloadRuns::Run DownloadRuns::start() {
    std::lock_guard lock(m_mutex);
    std::uint64_t id = m_next_id++;
    std::uint64_t cancels = m_cancels.load(std::memory_order_relaxed);
    m_running.emplace(id, cancels);
    return Run(*this, id, cancels);
}

std::uint64_t DownloadRuns::cancel() {
    std::lock_guard lock(m_mutex);
    return m_cancels.fetch_add(1, std::memory_order_acq_rel) + 1;
}

bool DownloadRuns::wait_for_cancelled(std::uint64_t cancels, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, limit, [&] {
        return std::none_of(m_running.begin(), m_running.end(), [&](const auto& run) { return run.second < cancels; });
    });
}

DownloadRuns::Run::Run(Run&& other) noexcept
    : m_owner(other.m_owner), m_id(std::exchange(other.m_id, 0)), m_cancels_at_start(other.m_cancels_at_start) {}

DownloadRuns::Run::~Run() {
    if (m_id == 0) return;
    {
        std::lock_guard lock(m_owner->m_mutex);
        m_owner->m_running.erase(m_id);
    }
    m_owner->m_ended.notify_all();
}

OperationClaim::OperationClaim(OperationClaim&& other) noexcept
    : m_kind(other.m_kind), m_key(std::exchange(other.m_key, {})) {}

OperationClaim::~OperationClaim() {
    if (m_key.empty()) return;
    std::list<Held> gone;  // freed after the lock is released
    places_held().with([&](std::list<Held>& held) {
        auto it = std::find_if(held.begin(), held.end(),
                               [&](const Held& h) { return h.kind == m_kind && h.key == m_key; });
        if (it != held.end()) gone.splice(gone.end(), held, it);
    });
}

shell::Result<OperationClaim> claim_operation(Operation kind, const std::filesystem::path& place) {
    std::list<Held> entry;
    entry.push_back({kind, place_key(place)});
    auto key = entry.front().key;
    bool taken = places_held().with([&](std::list<Held>& held) {
        if (holds(held, kind, key)) return false;
        held.splice(held.end(), entry);
        return true;
    });
    if (!taken) return shell::err(refusal_text(kind) + platform::to_text(place));
    return OperationClaim(kind, std::move(key));
}

bool operation_holds(Operation kind, const std::filesystem::path& place) {
    auto key = place_key(place);
    return places_held().with([&](const std::list<Held>& held) { return holds(held, kind, key); });
}

Locked<RestartUnderWay>& RESTART() {
    static auto* value = new Locked<RestartUnderWay>();
    return *value;
}

std::atomic<bool> EXTRACTION_CANCELLED{false};

}  // namespace tl
