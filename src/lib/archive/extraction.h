#pragma once
// The package extraction: "valdrune.zip" in the storage folder is unpacked into that folder,
// with "progress" records (ExtractionProgress) and a cancel through EXTRACTION_CANCELLED.

#include <cstdint>
#include <optional>
#include <string>

#include "launcher/process/process_state.h"
#include "shell/app_handle.h"
#include "platform/result.h"

namespace tl {

// Blocks its thread for the whole run. Gives "Extração concluída: {files} arquivos" or the error
// text of the step that failed; "Cancelado" and "Extração cancelada" for the two kinds of cancel.
// reportProgress absent counts as true; zipSize absent means the package's length.
// Refused at once, before the cancel flag is touched, while another operation works on the
// folder, on a folder inside it or on one that holds it: "Extração já em andamento: {folder}",
// "Download já em andamento: {folder}" or "Atualização já em andamento: {folder}".
platform::Result<std::string> extract_package(shell::AppHandle& app, std::string storage_folder,
                                              std::optional<bool> report_progress,
                                              std::optional<std::uint64_t> zip_size);
// The same for a caller that took the folder earlier (claim_extraction), so that it could refuse
// a second extraction before answering its own call.
platform::Result<std::string> extract_package(shell::AppHandle& app, std::string storage_folder,
                                              std::optional<bool> report_progress,
                                              std::optional<std::uint64_t> zip_size, OperationClaim claim);
platform::Result<OperationClaim> claim_extraction(const std::string& storage_folder);

}  // namespace tl
