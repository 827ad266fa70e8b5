#pragma once
// The bytes the file system holds for a file, which may be more than its length (room set aside
// ahead of the writes); 0 when the file cannot be looked at.

#include <cstdint>
#include <filesystem>

namespace tltest {

std::uint64_t allocated_bytes(const std::filesystem::path& p);

// Whether the system sets room aside when asked: not under Wine, which does not implement
// FileAllocationInformation (the call fails with ERROR_CALL_NOT_IMPLEMENTED).
bool sets_room_aside();

}  // namespace tltest
