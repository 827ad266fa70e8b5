#include "launcher/process/process_state.h"

#include <algorithm>
#include <list>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/paths.h"

namespace tl {
namespace {

struct Entry {
    Operation kind;
    std::filesystem::path key;
};
using Entries = std::list<Entry>;

// A list, so that an entry is made outside the lock and only spliced in and out under it.
Locked<Entries>& places_held() {
    static auto* value = new Locked<Entries>();
    return *value;
}

// Whether one place lies inside the other or both are the same, component by component, so
// that "/games/a" and "/games/ab" stay apart.
bool overlap(const std::filesystem::path& a, const std::filesystem::path& b) {
    for (auto ai = a.begin(), bi = b.begin(); ai != a.end() && bi != b.end(); ++ai, ++bi)
        if (*ai != *bi) return false;
    return true;
}

const Entry* holder(const Entries& held, const std::filesystem::path& key) {
    auto it = std::find_if(held.begin(), held.end(), [&](const Entry& e) { return overlap(e.key, key); });
    return it == held.end() ? nullptr : &*it;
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

struct OperationClaim::Held {
    Entries::iterator at;  // stays valid while spliced from one list into another
    bool taken = false;
    ~Held() {
        if (!taken) return;
        Entries gone;  // freed after the lock is released
        places_held().with([&](Entries& held) { gone.splice(gone.end(), held, at); });
    }
};

shell::Result<OperationClaim> claim_operation(Operation kind, const std::filesystem::path& place) {
    Entries entry;
    entry.push_back({kind, place_key(place)});
    auto held = std::make_shared<OperationClaim::Held>();  // made before the lock, so nothing can fail once taken
    held->at = entry.begin();
    std::optional<Operation> running;
    places_held().with([&](Entries& all) {
        if (const Entry* e = holder(all, held->at->key)) {
            running = e->kind;
            return;
        }
        all.splice(all.end(), entry);
        held->taken = true;
    });
    if (running) return shell::err(refusal_text(*running) + platform::to_text(place));
    return OperationClaim(std::move(held));
}

shell::Result<void> no_operation_on(const std::filesystem::path& place) {
    auto key = place_key(place);
    auto running = places_held().with([&](const Entries& all) -> std::optional<Operation> {
        if (const Entry* e = holder(all, key)) return e->kind;
        return std::nullopt;
    });
    if (running) return shell::err(refusal_text(*running) + platform::to_text(place));
    return {};
}

Locked<RestartUnderWay>& RESTART() {
    static auto* value = new Locked<RestartUnderWay>();
    return *value;
}

std::atomic<bool> EXTRACTION_CANCELLED{false};

}  // namespace tl
