#pragma once
// Small recording programs in place of the programs the back end and the shell start
// ("powershell", "taskkill", "dbus-launch"). Each call of a stand-in appends its arguments to a
// log that the test reads back exactly (any bytes, empty arguments and line breaks included).
//
// The back end starts the system's programs by the path that platform::system_program gives,
// which the stand-ins take over for the life of the object. On POSIX they also come first on
// PATH, for the programs looked up there; on Windows, where the system's programs are never
// searched for, they are copies of tests/windows/stand_in_program.cpp.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tltest {

class StandIns {
public:
    // Creates one stand-in per name, each writing `output` to its standard output and ending with
    // `exit_code`. No names: the system's programs are missing.
    explicit StandIns(const std::vector<std::string>& names, int exit_code = 0, const std::string& output = {});
    ~StandIns();
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    // The argument lists of every call of `name` so far, oldest first.
    std::vector<std::vector<std::string>> calls(const std::string& name) const;
    // Waits until `name` has been called `count` times or the timeout passes; gives whether it was.
    // A call is a process of its own, started detached: on a busy machine, under Wine above all,
    // it may take seconds to start.
    bool wait_for_calls(const std::string& name, std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    const std::filesystem::path& bin() const { return m_bin; }

private:
    TempDir m_dir;
    std::filesystem::path m_bin;
    std::optional<ScopedEnv> m_path;
};

}  // namespace tltest
