#pragma once
// The fixture of the local services' tests: a fresh folder per test, with the debug log in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/log.hpp"

namespace qt {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh folder per test, removed afterwards; the debug log goes to a file in it so tests can read
// what the player's log would say.
class ServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "qt-services-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        log_file_ = dir_ / "debug.log";
        log::set_file(log_file_);
        log::set_stderr(false);
    }

    void TearDown() override {
        log::set_file({});
        log::set_stderr(true);
        log::set_threshold(log::Level::info);
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    std::string log_text() const { return read_text(log_file_); }

    static std::string read_text(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static Bytes read_bytes(const fs::path& path) {
        const std::string text = read_text(path);
        return Bytes(text.begin(), text.end());
    }

    static void write_bytes(const fs::path& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Files in `folder` whose names start with `prefix`, leaving out SQLite's journal files.
    static std::vector<fs::path> files_starting(const fs::path& folder, const std::string& prefix) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            const bool journal =
                name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal");
            if (name.starts_with(prefix) && !journal) found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path dir_;
    fs::path log_file_;
};

}  // namespace
}  // namespace qt
