#include "platform/PrivateTempDir.h"

#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

namespace lumivo {

namespace {

// Folders still held when the process ends (an object that is never
// destroyed, such as a process-wide singleton's) are removed then.
class Registry {
public:
    ~Registry() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& path : m_paths) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
    void Add(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paths.insert(path);
    }
    void Remove(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paths.erase(path);
    }

private:
    std::mutex m_mutex;
    std::set<std::string> m_paths;
};

Registry& Folders() {
    static Registry registry;
    return registry;
}

}  // namespace

PrivateTempDir::PrivateTempDir(const char* prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec || !std::filesystem::is_directory(base, ec))
        base = "/tmp";
    std::string name = (base / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp makes the folder readable by its owner only.
    if (mkdtemp(name.data()) == nullptr)
        return;
    m_path = name;
    Folders().Add(m_path);
}

PrivateTempDir::~PrivateTempDir() {
    if (m_path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
    Folders().Remove(m_path);
}

}  // namespace lumivo
