// A folder of one test's own under the system's temporary folder, removed
// with all it holds when the object goes, whatever the test put there
// (files, pipes, links, folders).
#pragma once

#include <string>

class TemporaryFolder {
public:
    // Makes the folder; throws std::system_error when it cannot, which ends
    // the test as failed.
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The path of `name` in the folder.
    std::string PathOf(const std::string& name) const;
    // Writes `content` byte for byte to the file `name` in the folder and
    // returns its path.
    std::string Write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};
