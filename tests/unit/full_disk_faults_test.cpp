// A full disk, real and harmless on a small file system of the test's own (a tmpfs, or an ext4
// image through a loop device; mounting needs root and mount rights, else the tests skip): a
// download and an extraction fail with the system's text and lose nothing that was good, and a
// reservation refused part-way gives back what it took.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "launcher/download/download_state.h"
#include "launcher/download/downloader.h"
#include "lib/archive/extraction.h"
#include "platform/file_io.h"
#include "support/download_env.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t mib = 1024 * 1024;

// A small filesystem of our own at `where`, so a full disk is real and harmless.
class SmallDisk {
public:
    SmallDisk(const fs::path& where, std::size_t bytes) : m_where(where) {
        fs::create_directories(where);
        std::string opts = "size=" + std::to_string(bytes);
        m_mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, opts.c_str()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted) ::umount2(m_where.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    fs::path m_where;
    bool m_mounted = false;
};

#define REQUIRE_SMALL_DISK(disk) \
    if (!(disk).mounted()) GTEST_SKIP() << "mounting a tmpfs needs root and mount rights"

// A small ext4 file system in an image file, mounted through a loop device: unlike tmpfs, ext4
// keeps what a reservation took before it ran out of room.
class SmallExt4 {
public:
    SmallExt4(const fs::path& dir, std::size_t bytes) : m_mount(dir / "mnt") {
        fs::create_directories(m_mount);
        auto image = dir / "ext4.img";
        std::ofstream(image).close();
        fs::resize_file(image, bytes);
        std::string cmd = "mkfs.ext4 -q -F '" + image.string() + "' >/dev/null 2>&1 && mount -o loop '" +
                          image.string() + "' '" + m_mount.string() + "' >/dev/null 2>&1";
        m_mounted = std::system(cmd.c_str()) == 0;
    }
    ~SmallExt4() {
        if (m_mounted) ::umount2(m_mount.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    const fs::path& root() const { return m_mount; }
    std::uint64_t free_bytes() const {
        struct statvfs st {};
        ::statvfs(m_mount.c_str(), &st);
        return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    }

private:
    fs::path m_mount;
    bool m_mounted = false;
};

TEST(DownloadFaults, FullDiskFailsWithTheSystemTextAndKeepsTheOldPackage) {
    tltest::DownloadEnv env;
    tltest::FixtureServer server{env.srv()};
    tltest::FakeApp app;
    const std::string dest = (env.game() / "valdrune.zip").string();
    SmallDisk disk(env.game(), 1 * mib);
    REQUIRE_SMALL_DISK(disk);
    std::ofstream(dest) << "old package";
    auto r = tl::download_file(app, server.url("/__bytes/12000000"), dest, "valdrune", 0);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("os error 28"), std::string::npos) << r.error();
    EXPECT_EQ(tltest::read_file(dest), "old package");
    EXPECT_TRUE(tl::DOWNLOAD_STATE().get().is_active);
    EXPECT_TRUE(fs::exists(env.state_file()));
}

TEST(ReservationFaults, AReservationRefusedPartWayGivesBackWhatItTook) {
    tltest::TempDir dir;
    SmallExt4 disk(dir.path(), 8 * mib);
    if (!disk.mounted()) GTEST_SKIP() << "mounting an ext4 image needs root, mkfs.ext4 and a loop device";
    const std::uint64_t free_before = disk.free_bytes();
    auto path = (disk.root() / "package.zip.partial").string();
    {
        auto file = platform::OutputFile::create(path);
        ASSERT_TRUE(file) << file.error();
        file->reserve(100 * mib);  // more than the disk holds
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_blocks, 0) << "blocks kept by the refused reservation";
        EXPECT_GE(disk.free_bytes(), free_before);
        std::string data(mib, 'x');
        EXPECT_TRUE(file->write_all(data.data(), data.size())) << "the room is there for the writes";
    }
    EXPECT_EQ(fs::file_size(path), mib);
}

TEST(ExtractionFaults, FullDiskFailsWithTheSystemTextKeepsEarlierFilesAndThePackage) {
    tl::EXTRACTION_CANCELLED.store(false);
    tltest::TempDir dir;
    tltest::FakeApp app;
    const fs::path storage = dir / "game";
    SmallDisk disk(storage, 2 * mib);
    REQUIRE_SMALL_DISK(disk);
    tltest::ZipWriter zip;
    zip.add({.name = "a.txt", .data = std::string(1000, 'a')});
    zip.add({.name = "data/big.bin", .data = std::string(6 * mib, '\0')});
    auto package = zip.bytes();
    std::ofstream(storage / "valdrune.zip", std::ios::binary) << package;

    auto r = tl::extract_package(app, storage.string(), true, std::nullopt);
    ASSERT_FALSE(r);
    bool write_or_flush = r.error().rfind("Erro escrita: ", 0) == 0 || r.error().rfind("Erro flush: ", 0) == 0;
    EXPECT_TRUE(write_or_flush) << r.error();
    EXPECT_NE(r.error().find("os error 28"), std::string::npos) << r.error();
    EXPECT_EQ(tltest::read_file(storage / "a.txt"), std::string(1000, 'a'));
    EXPECT_TRUE(tltest::read_file(storage / "valdrune.zip") == package);
}

}  // namespace
