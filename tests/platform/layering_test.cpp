// Dependencies point one way: the platform layer uses nothing of ours, and
// the recording and media libraries use only the platform layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/TestData.h"

namespace {

namespace fs = std::filesystem;

// Top folders of the project's own includes ("media/X.h" -> "media") in every
// source and header below folder, with the file that has each.
std::vector<std::pair<std::string, std::string>> OwnIncludes(const fs::path& folder) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([A-Za-z_]+)/)re");
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inc")) continue;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, include)) found.emplace_back(m[1].str(), entry.path().string());
    }
    return found;
}

TEST(Layering, EachLibraryIncludesOnlyWhatItMayUse) {
    const fs::path root = fs::path(testsupport::DataDir()).parent_path().parent_path();
    struct Rule {
        const char* folder;
        std::set<std::string> allowed;
    };
    const Rule rules[] = {
        {"platform", {"platform"}},
        {"recording", {"recording", "platform"}},
        {"media", {"media", "platform"}},
    };
    for (const Rule& r : rules) {
        ASSERT_TRUE(fs::is_directory(root / r.folder)) << (root / r.folder);
        for (const auto& [top, file] : OwnIncludes(root / r.folder))
            EXPECT_TRUE(r.allowed.count(top)) << file << " includes " << top << "/";
    }
}

}  // namespace
