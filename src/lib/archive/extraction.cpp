#include "lib/archive/extraction.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <span>

#include <nlohmann/json.hpp>

#include "launcher/game/game_probe.h"
#include "launcher/process/process_state.h"
#include "launcher/download/progress_event.h"
#include "lib/archive/entry_path.h"
#include "launcher/output/write_behind.h"
#include "lib/archive/zip/file_source.h"
#include "lib/archive/zip/zip_archive.h"
#include "lib/archive/zip/zip_errors.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/placed_files.h"

namespace tl {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t read_block_size = 1024 * 1024;
constexpr std::size_t output_buffer_size = 4 * 1024 * 1024;
// Output buffers in flight at once: one being filled, the others being written.
constexpr std::size_t output_buffers = 3;
// Each MiB filled is written at once, while still in the processor's cache (a little faster and
// smaller than writing whole 4 MiB buffers in the extraction benchmark).
constexpr std::size_t output_slice_size = 1024 * 1024;
constexpr std::uint64_t record_threshold = 1024 * 1024;
constexpr double speed_sample_seconds = 0.2;
constexpr double periodic_progress_cap = 99.0;
constexpr const char* package_name = "valdrune.zip";
// Every extracted file is durable before the marker goes, and so before the package: each one
// flushed while the next ones are decoded, then the folders (platform::FlushBatch).
// The extraction receives no game id; its records always name the one game.
constexpr const char* record_game_id = "valdrune";

// ExtractionProgress records. nlohmann's objects keep their keys in ascending order and write
// doubles with a fraction part ("0.0", "100.0"), as the page expects.
json start_record(std::uint64_t total) {
    return {{"downloaded", 0},       {"gameId", record_game_id},         {"progress", 0.0}, {"speed", 0.0},
            {"stage", "extracting"}, {"statusText", "PREPARANDO..."}, {"total", total}};
}

json periodic_record(std::uint64_t written, double progress, double speed, std::uint64_t total) {
    return {{"downloaded", written}, {"extracted", written},   {"gameId", record_game_id},
            {"progress", progress},  {"speed", speed},         {"stage", "extracting"},
            {"statusText", "EXTRAINDO"}, {"total", total}};
}

json finished_record(std::uint64_t written) {
    return {{"downloaded", written}, {"gameId", record_game_id},
            {"progress", 100.0},     {"speed", 0.0},
            {"stage", "finished"},   {"statusText", "EXTRAÇÃO CONCLUÍDA"},
            {"total", written}};
}

// The one record without a speed, and with the integer 0 as its progress.
json cancelled_record() {
    return {{"downloaded", 0},      {"gameId", record_game_id},  {"progress", 0},
            {"stage", "cancelled"}, {"statusText", "CANCELADO"}, {"total", 0}};
}

// A record that cannot be sent is dropped; the extraction goes on.
void send(shell::AppHandle& app, const json& record) { (void)emit_progress_value(app, record); }

platform::Error failed(const char* prefix, const std::string& detail) { return platform::err(prefix + detail); }

bool cancel_requested() { return EXTRACTION_CANCELLED.load(std::memory_order_acquire); }

class ExtractionRun {
public:
    ExtractionRun(shell::AppHandle& app, std::string folder, bool reporting)
        : m_app(app), m_folder(std::move(folder)), m_reporting(reporting) {}

    // Whatever the outcome, every byte handed to the writer is on disk before the answer. A
    // failure of the writer came first: it belongs to bytes handed over before whatever stopped
    // the run here.
    platform::Result<std::string> run(std::optional<std::uint64_t> zip_size) {
        auto r = run_steps(zip_size);
        auto written = m_writes.drain();
        if (m_package_damaged) drop_damaged_package();
        if (!written) return platform::err(written.error());
        return r;
    }

private:
    platform::Result<std::string> run_steps(std::optional<std::uint64_t> zip_size);
    platform::Result<void> extract_entry(zip::Archive& archive, std::size_t index);
    platform::Result<void> extract_file(zip::Entry& entry, const std::string& relative);
    // The folder of the storage folder at `relative`, made when missing, reached following only
    // the player's own links (another user's fails, naming it: platform::Folder::open). Kept for
    // the next entry, which is most often in the same folder.
    platform::Result<std::shared_ptr<const platform::Folder>> reach(const std::string& relative, bool create);
    platform::Result<void> copy_data(zip::Entry& entry, WriteBehind::Sink& out);
    // Folders are made on this thread while earlier files may still wait for the writing thread.
    // What stands in a folder's place must be what the archive's order put there, so before a
    // folder is made (rare: most exist by then) those files land first.
    platform::Result<void> land_earlier_files() { return m_writes.drain(); }
    // Before the run first changes anything in the folder, the marker of an unfinished install
    // is put in place: a cancel, a failure, a kill or a power cut from then on leaves it, and the
    // game does not read as installed until a run has put every entry in place.
    platform::Result<void> mark_unfinished();
    void send_periodic_record();
    // A failure of the reader, noting whether it says the package's bytes are damaged.
    platform::Error reader_failed(const char* prefix, const std::string& reader_error) {
        m_package_damaged = m_package_damaged || zip::is_damage(reader_error);
        return failed(prefix, reader_error);
    }
    // A damaged package never installs, and while it stands the page offers only to install it
    // again; without it the page offers a new download. One the reader does not support stays:
    // the same download would bring it back.
    void drop_damaged_package() {
        std::string package = platform::join(m_folder, package_name);
        if (platform::remove_file(platform::from_text(package)))
            platform::console_line("🗑️ Arquivo zip danificado apagado: " + package);
    }

    shell::AppHandle& m_app;
    std::string m_folder;
    bool m_reporting;
    std::uint64_t m_total = 0;
    std::size_t m_entry_count = 0;
    std::uint64_t m_bytes_written = 0;
    std::uint64_t m_files_written = 0;
    std::uint64_t m_sample_bytes = 0;
    Clock::time_point m_sample_time;
    double m_speed = 0.0;
    double m_entry_fallback = 0.0;
    std::unique_ptr<std::uint8_t[]> m_block;
    std::string m_reached_relative;
    std::shared_ptr<const platform::Folder> m_reached;
    bool m_marked = false;
    bool m_package_damaged = false;
    platform::FlushBatch m_batch;  // outlives the writer, which hands it the files
    WriteBehind m_writes{output_buffer_size, output_buffers, output_slice_size,
                         {"Erro criar arquivo: ", "Erro escrita: ", "Erro flush: "}};
};

platform::Result<std::string> ExtractionRun::run_steps(std::optional<std::uint64_t> zip_size) {
    std::string package = platform::join(m_folder, package_name);
    if (!platform::file_info(package)) return platform::err("Arquivo valdrune.zip não encontrado");
    platform::console_line("🚀 Iniciando extração OTIMIZADA: " + package);

    auto file = platform::InputFile::open(package);
    if (!file) return failed("Erro ao abrir ZIP: ", file.error());
    if (zip_size) {
        m_total = *zip_size;
    } else if (auto info = platform::file_info(package)) {
        m_total = info->size;
    }

    auto archive = zip::Archive::open(std::make_unique<zip::FileSource>(std::move(*file)));
    if (!archive) return reader_failed("ZIP inválido: ", archive.error());
    m_entry_count = archive->size();
    platform::console_line("📦 ZIP contém " + std::to_string(m_entry_count) + " arquivos (~" +
                           std::to_string(m_total) + " bytes)");

    m_sample_time = Clock::now();
    if (auto r = platform::create_folders(m_folder); !r) return failed("Erro ao criar pasta: ", r.error());
    if (m_reporting) send(m_app, start_record(m_total));
    m_block.reset(new std::uint8_t[read_block_size]);

    for (std::size_t i = 0; i < m_entry_count; ++i) {
        if (cancel_requested()) {
            platform::console_line("⚠️ Extração cancelada pelo usuário");
            send(m_app, cancelled_record());
            return platform::err("Extração cancelada");
        }
        // A failed write ends the run before the next entry touches anything.
        if (auto r = m_writes.failure(); !r) return platform::err(r.error());
        if (auto r = extract_entry(*archive, i); !r) return platform::err(r.error());
    }
    if (auto r = m_writes.drain(); !r) return platform::err(r.error());
    auto root = reach("", false);
    if (!root) return failed("Erro flush: ", root.error());
    if (auto flushed = m_batch.make_durable(**root); !flushed) return failed("Erro flush: ", flushed.error());
    // Every entry is durably in place: the install is complete, also when an earlier run left the
    // marker. Its removal is made durable before the package can go.
    auto marker = platform::from_text(unfinished_install_marker(m_folder));
    if (platform::path_exists(marker)) {
        if (auto r = platform::remove_file(marker); !r) return failed("Erro ao concluir extração: ", r.error());
        if (auto r = (*root)->flush(); !r) return failed("Erro flush: ", r.error());
    }

    if (m_reporting) send(m_app, finished_record(m_bytes_written));
    platform::console_line("✅ Extração OTIMIZADA concluída: " + std::to_string(m_files_written) + " arquivos, " +
                           std::to_string(m_bytes_written) + " bytes");
    // The archive still holds the package open here; the sharing it was opened with lets the
    // removal go through on Windows too.
    if (platform::file_info(package) && platform::remove_file(platform::from_text(package)))
        platform::console_line("🗑️ Arquivo zip apagado com sucesso após extração!");
    return "Extração concluída: " + std::to_string(m_files_written) + " arquivos";
}

platform::Result<void> ExtractionRun::extract_entry(zip::Archive& archive, std::size_t index) {
    auto entry = archive.entry(index);
    if (!entry) return reader_failed("Erro ao ler arquivo interno: ", entry.error());
    // A name that would reach outside the storage folder is skipped and not counted.
    auto relative = contained_entry_path(entry->name());
    if (!relative) return {};

    if (entry->is_dir()) {
        std::string dest = relative->empty() ? m_folder : platform::join(m_folder, *relative);
        if (auto info = platform::file_info(dest); info && info->is_dir) return {};
        if (auto r = mark_unfinished(); !r) return r;
        // Another user's link on the way stops the run, naming it.
        auto folder = reach(*relative, true);
        if (!folder) return failed("Erro dir: ", folder.error());
        return {};
    }
    return extract_file(*entry, *relative);
}

platform::Result<std::shared_ptr<const platform::Folder>> ExtractionRun::reach(const std::string& relative, bool create) {
    if (m_reached && relative == m_reached_relative) return m_reached;
    auto keep = [&](platform::Folder folder) {
        m_reached = std::make_shared<const platform::Folder>(std::move(folder));
        m_reached_relative = relative;
        m_batch.include(m_reached);  // a folder made by the run is a name to make durable
        return m_reached;
    };
    auto found = platform::Folder::open(m_folder, relative, false);
    if (found) return keep(std::move(*found));
    if (!create || platform::is_link_refusal(found.error())) return platform::err(found.error());
    if (auto r = land_earlier_files(); !r) return platform::err(r.error());
    auto made = platform::Folder::open(m_folder, relative, true);
    if (!made) return platform::err(made.error());
    return keep(std::move(*made));
}

platform::Result<void> ExtractionRun::mark_unfinished() {
    if (m_marked) return {};
    if (auto r = platform::replace_file_contents(platform::from_text(unfinished_install_marker(m_folder)), ""); !r)
        return failed("Erro criar arquivo: ", r.error());
    m_marked = true;
    return {};
}

platform::Result<void> ExtractionRun::extract_file(zip::Entry& entry, const std::string& relative) {
    if (auto r = mark_unfinished(); !r) return r;
    auto path = platform::from_text(relative);
    std::string parent_relative = platform::to_text(path.parent_path());
    std::string name = platform::to_text(path.filename());
    // Made only when nothing is there once the earlier files have landed: a file in the
    // parent's place makes the file's creation fail.
    bool parent_taken = false;
    if (!(m_reached && parent_relative == m_reached_relative) && !parent_relative.empty()) {
        std::string parent = platform::join(m_folder, parent_relative);
        parent_taken = platform::file_info(parent).ok();
        if (!parent_taken) {
            if (auto r = land_earlier_files(); !r) return r;
            parent_taken = platform::file_info(parent).ok();
        }
    }
    auto folder = reach(parent_relative, !parent_taken);
    if (!folder) return failed(parent_taken ? "Erro criar arquivo: " : "Erro dir pai: ", folder.error());
    // The storage folder itself named as a file.
    if (auto r = (*folder)->check_replaceable(name.empty() ? "." : name); !r)
        return failed("Erro criar arquivo: ", r.error());

    // Begun by the writing thread after the earlier files' writes and put in place whole after
    // its last one, so a name that an archive holds twice is replaced whole, and a failure or a
    // cancel inside the file leaves the old file of that name as it was.
    auto out = m_writes.replace(*folder, name, m_batch);
    m_entry_fallback =
        std::min(static_cast<double>(m_files_written) / static_cast<double>(m_entry_count) * 100.0,
                 periodic_progress_cap);

    if (auto r = copy_data(entry, out); !r) return r;
    if (auto r = out.flush(); !r) return r;  // the writer's texts carry their prefixes
    ++m_files_written;
    return {};
}

platform::Result<void> ExtractionRun::copy_data(zip::Entry& entry, WriteBehind::Sink& out) {
    std::span<std::uint8_t> block(m_block.get(), read_block_size);
    for (;;) {
        // Seen before every read, the last one that finds the end of the data included.
        if (cancel_requested()) return platform::err("Cancelado");
        auto n = entry.read(block);
        if (!n) return reader_failed("Erro leitura: ", n.error());
        if (*n == 0) return {};
        if (auto r = out.write(block.data(), *n); !r) return r;
        m_bytes_written += *n;
        if (m_reporting && m_bytes_written - m_sample_bytes >= record_threshold) send_periodic_record();
    }
}

void ExtractionRun::send_periodic_record() {
    auto now = Clock::now();
    double elapsed = std::max(0.0, std::chrono::duration<double>(now - m_sample_time).count());
    if (elapsed >= speed_sample_seconds) {
        m_speed = static_cast<double>(m_bytes_written - m_sample_bytes) / elapsed;
        m_sample_bytes = m_bytes_written;
        m_sample_time = now;
    }
    double progress = m_total > 0 ? std::min(static_cast<double>(m_bytes_written) / static_cast<double>(m_total) * 100.0,
                                             periodic_progress_cap)
                                  : m_entry_fallback;
    send(m_app, periodic_record(m_bytes_written, progress, m_speed, m_total));
}

}  // namespace

platform::Result<OperationClaim> claim_extraction(const std::string& storage_folder) {
    return claim_operation(Operation::extraction, platform::from_text(storage_folder));
}

platform::Result<std::string> extract_package(shell::AppHandle& app, std::string storage_folder,
                                              std::optional<bool> report_progress,
                                              std::optional<std::uint64_t> zip_size) {
    auto claim = claim_extraction(storage_folder);
    if (!claim) return platform::err(claim.error());
    return extract_package(app, std::move(storage_folder), report_progress, zip_size, std::move(*claim));
}

platform::Result<std::string> extract_package(shell::AppHandle& app, std::string storage_folder,
                                              std::optional<bool> report_progress,
                                              std::optional<std::uint64_t> zip_size, OperationClaim claim) {
    (void)claim;  // held until the run ends
    // First, whatever follows: a cancel raised before this run never stops it.
    EXTRACTION_CANCELLED.exchange(false);
    ExtractionRun run(app, std::move(storage_folder), report_progress.value_or(true));
    return run.run(zip_size);
}

}  // namespace tl
