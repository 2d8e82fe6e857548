#pragma once
// A folder of our own under the system's temporary folder ($TMPDIR when it
// names a folder, else /tmp), made with a random name that no one else
// holds. It is removed with everything in it when the object goes, and at
// the latest when the process ends normally.
#include <string>

namespace lumivo {

class PrivateTempDir {
public:
    // prefix: the start of the folder's name.
    explicit PrivateTempDir(const char* prefix);
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;

    // False when the folder could not be made; path() is then empty.
    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace lumivo
