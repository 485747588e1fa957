// Opening a file whose name comes from outside the program: a user's
// choice, a command-line argument or an environment variable. Only a regular
// file (or a symlink that leads to one) is opened; a named pipe, a device or
// a folder is refused at once, without being opened or waited on.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

// Opens `path` for reading. On failure returns null: `refusal` then says
// why the file is not a regular one ("is a named pipe, not a regular
// file"), or is empty when the open itself failed and errno tells why.
std::FILE* OpenRegularFileToRead(const char* path, std::string& refusal);

// Opens `path` for writing: a new file is created, a regular file emptied.
// Failure as for OpenRegularFileToRead.
std::FILE* OpenRegularFileToWrite(const char* path, std::string& refusal);

// Opens `path` for appending: a new file is created, a regular file keeps
// what it holds and every write goes to its end. Failure as for
// OpenRegularFileToRead.
std::FILE* OpenRegularFileToAppend(const char* path, std::string& refusal);

// Creates a new, empty file in the folder of `path`, named after it, to be
// renamed onto `path` (std::rename) once it is written whole. A file or a
// symbolic link of that name is so replaced, never written through, and
// stays as it was until then. The file gets the permissions of any new file
// under the umask. Null, with errno saying why, when it cannot be created;
// `temporaryPath` then is empty.
std::FILE* CreateReplacementFile(const std::string& path, std::string& temporaryPath);

// What a file of this kind is, when it is not a regular file, in the form
// "is a folder, not a regular file"; empty for a regular file.
std::string NotRegularFileReason(const struct stat& info);
