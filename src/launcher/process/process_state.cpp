#include "launcher/process/process_state.h"

#include <algorithm>
#include <list>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>

#include "launcher/process/place_locks.h"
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

StateFileWrites& DOWNLOAD_STATE_FILE() {
    static auto* value = new StateFileWrites();
    return *value;
}

void StateFileWrites::ask(Content content, Apply apply) {
    std::unique_lock lock(m_mutex);
    bool removal_now = !content && !m_writing;
    m_latest = std::move(content);
    m_apply = apply;
    ++m_asked;
    if (m_writing) return;
    m_writing = true;
    if (!removal_now) {
        try {
            std::thread([this] { write_pending(); }).detach();
            return;
        } catch (...) {
            // No thread to be had: the caller writes, late rather than never.
        }
    }
    lock.unlock();
    write_pending();
}

void StateFileWrites::write_pending() {
    std::unique_lock lock(m_mutex);
    while (m_taken < m_asked) {
        m_taken = m_asked;
        Content content = m_latest;
        Apply apply = m_apply;
        auto hook = content ? m_hook : nullptr;
        lock.unlock();
        if (hook) hook();
        apply(content);
        lock.lock();
        m_landed_at = m_taken;
        m_landed.notify_all();
    }
    m_writing = false;
}

std::optional<StateFileWrites::Content> StateFileWrites::pending() const {
    std::lock_guard lock(m_mutex);
    if (m_landed_at == m_asked) return std::nullopt;
    return m_latest;
}

void StateFileWrites::settle() {
    std::unique_lock lock(m_mutex);
    std::uint64_t asked = m_asked;
    m_landed.wait(lock, [&] { return m_landed_at >= asked; });
}

void StateFileWrites::set_hook_for_tests(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_hook = std::move(hook);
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
    PlaceLocks locks;  // the place against other launcher processes
    ~Held() {
        if (!taken) return;
        Entries gone;  // freed after the lock is released
        places_held().with([&](Entries& held) { gone.splice(gone.end(), held, at); });
    }
};

namespace {

// How long a claim keeps asking while the place's lock is held without a kind: by a probe, which
// holds it for the few calls of its check, or by an operation of another launcher just ending.
constexpr auto probe_wait = std::chrono::seconds(2);
constexpr auto probe_look_interval = std::chrono::milliseconds(2);

// The other launchers' hold on `key` for `kind` (nothing for a probe), asking again while a
// probe holds it; the running operation's kind when one holds it.
std::variant<PlaceLocks, Operation> lock_against_others(const std::filesystem::path& key, std::optional<Operation> kind,
                                                        Operation refusing_as) {
    std::optional<int> index;
    if (kind) index = static_cast<int>(*kind);
    auto deadline = std::chrono::steady_clock::now() + probe_wait;
    for (;;) {
        auto locked = lock_place(key, index);
        if (auto* taken = std::get_if<PlaceLocks>(&locked)) return std::move(*taken);
        auto held = std::get<PlaceHeldElsewhere>(locked);
        if (held.kind) return static_cast<Operation>(*held.kind);
        // A probe only looks: waiting for it is not a refusal. One that never ends is a holder.
        if (std::chrono::steady_clock::now() >= deadline) return refusing_as;
        std::this_thread::sleep_for(probe_look_interval);
    }
}

std::optional<Operation> running_here(const std::filesystem::path& key) {
    return places_held().with([&](const Entries& all) -> std::optional<Operation> {
        if (const Entry* e = holder(all, key)) return e->kind;
        return std::nullopt;
    });
}

}  // namespace

platform::Result<OperationClaim> claim_operation(Operation kind, const std::filesystem::path& place) {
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
    if (running) return platform::err(refusal_text(*running) + platform::to_text(place));
    // Taken here first, so that of two calls in this process only one asks the other launchers.
    auto locked = lock_against_others(held->at->key, kind, kind);
    if (auto* other = std::get_if<Operation>(&locked)) return platform::err(refusal_text(*other) + platform::to_text(place));
    held->locks = std::move(std::get<PlaceLocks>(locked));
    return OperationClaim(std::move(held));
}

platform::Result<void> no_operation_on(const std::filesystem::path& place) {
    return while_no_operation_on(place, [] {});
}

platform::Result<void> while_no_operation_on(const std::filesystem::path& place, const std::function<void()>& work) {
    auto key = place_key(place);
    auto refused = [&](Operation running) { return platform::err(refusal_text(running) + platform::to_text(place)); };
    if (auto running = running_here(key)) return refused(*running);
    auto locked = lock_against_others(key, std::nullopt, Operation::download);
    if (auto* other = std::get_if<Operation>(&locked)) return refused(*other);
    // A claim of this process that came first is still taking its locks.
    if (auto running = running_here(key)) return refused(*running);
    // No claim of this process or another can be taken until the work is done: one that meets
    // these locks asks again.
    work();
    return {};
}

Locked<RestartUnderWay>& RESTART() {
    static auto* value = new Locked<RestartUnderWay>();
    return *value;
}

std::atomic<bool> EXTRACTION_CANCELLED{false};

}  // namespace tl
