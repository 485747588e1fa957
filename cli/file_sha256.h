// The SHA-256 of a file, for the upgrade log's record of what was sent.
#pragma once

#include <string>

// The digest of the file at `path` as 64 lower-case hexadecimal digits.
// False with `error` when the file cannot be read; only a regular file is.
bool FileSha256(const char* path, std::string& digest, std::string& error);
