#pragma once
// The names of the folders a test stages its files in. A player's machine has letters outside
// ASCII, spaces and brackets in the user profile ("C:\Users\José Gonçalves") and in the game
// folder ("Jogos [PT-BR]\Valdrune Gonçalves"), so the download, extraction and update tests run
// with those names beside plain ones, as a parameterised fixture:
//
//     class Downloader : public testing::TestWithParam<tltest::StageNames> {
//         tltest::DownloadEnv env{GetParam()};
//     };
//     TLTEST_WITH_BOTH_NAMES(Downloader);
//
// which names each case ".../plain" or ".../player".

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tltest {

enum class StageNames { plain, player };

// Below a stage's root: the user profile (whose data folder holds the state files) and the
// game folder. With plain names "profile" and "game"; a player's are "Users/José Gonçalves"
// and "Jogos [PT-BR]/Valdrune Gonçalves".
std::filesystem::path profile_below_root(StageNames names);
std::filesystem::path game_below_root(StageNames names);

std::string names_label(const testing::TestParamInfo<StageNames>& info);

}  // namespace tltest

#define TLTEST_WITH_BOTH_NAMES(suite)                                                                                  \
    INSTANTIATE_TEST_SUITE_P(Names, suite, testing::Values(tltest::StageNames::plain, tltest::StageNames::player), \
                             tltest::names_label)
