// SHA-256 through libcrypto's EVP interface.
#include "cli/file_sha256.h"

#include "files/regular_file.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

// Feeds the file to one digest context in chunks of 8192 bytes, so memory use does not grow with
// the file. `digest` changes only on success, `error` only on failure.
bool FileSha256(const char* path, std::string& digest, std::string& error)
{
    std::string refusal;
    std::FILE* file = OpenRegularFileToRead(path, refusal);
    if (file == nullptr) {
        // Without a refusal text the reason comes from errno, so no call that could change errno
        // may come between the open and this line.
        error = refusal.empty() ? std::strerror(errno) : "it " + refusal;
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool hashed = context != nullptr && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    unsigned char chunk[8192];
    size_t count = 0;
    while (hashed && (count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        hashed = EVP_DigestUpdate(context.get(), chunk, count) == 1;
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before fclose.
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (readFailed || !hashed || EVP_DigestFinal_ex(context.get(), value, &length) != 1) {
        error = readFailed ? "it could not be read" : "SHA-256 is not available";
        return false;
    }
    digest.clear();
    for (unsigned int i = 0; i < length; ++i) {
        static const char kDigits[] = "0123456789abcdef";
        // High half first: 0x5A gives "5", then "a".
        digest += kDigits[value[i] >> 4];
        digest += kDigits[value[i] & 0x0F];
    }
    return true;
}
