#include "TCertificateStore.h"

#include <fcntl.h>
#include <mbedtls/sha1.h>
#include <open62541/plugin/create_certificate.h>
#include <open62541/plugin/log_stdout.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kvtopcua {

namespace {

std::string FromByteString(const UA_ByteString& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.length);
}

// The SHA-1 of the certificate as lower-case hex: the thumbprint client tools show.
std::string Thumbprint(const std::string& der) {
    unsigned char digest[20] = {};
    mbedtls_sha1_ret(reinterpret_cast<const unsigned char*>(der.data()), der.size(), digest);
    std::string hex;
    char pair[3];
    for (const unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

}  // namespace

bool ReadWhole(const std::string& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return false;
    }
    content = text.str();
    return true;
}

bool WriteAtomically(const std::string& path, const std::string& content, unsigned mode) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    // The mode is applied again: a umask may have taken bits away, never added any.
    bool ok = ::fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

TCertificateStore::TCertificateStore(std::string stateDir) : FStateDir(std::move(stateDir)) {}

bool TCertificateStore::Prepare(const std::string& applicationUri, const std::string& hostName,
                                std::string& error) {
    for (const char* name : {"own", "trusted", "issuers", "revoked", "rejected"}) {
        std::error_code code;
        std::filesystem::create_directories(Folder(name), code);
        if (code) {
            error = "cannot make the folder " + Folder(name) + ": " + code.message();
            return false;
        }
    }
    const std::string certificatePath = Folder("own") + "/cert.der";
    const std::string keyPath = Folder("own") + "/key.der";
    const bool haveCertificate = std::filesystem::exists(certificatePath);
    const bool haveKey = std::filesystem::exists(keyPath);
    if (haveCertificate != haveKey) {
        error = "of the server's certificate and key only " +
                (haveCertificate ? certificatePath : keyPath) +
                " exists; remove it to have both made anew";
        return false;
    }
    if (!haveCertificate) {
        const std::string commonName = "CN=kvtopcua@" + hostName;
        UA_String subject[] = {UA_STRING(const_cast<char*>("O=omniKVTlink")),
                               UA_STRING(const_cast<char*>(commonName.c_str()))};
        const std::string dns = "DNS:" + hostName;
        const std::string uri = "URI:" + applicationUri;
        UA_String alternative[] = {UA_STRING(const_cast<char*>(dns.c_str())),
                                   UA_STRING(const_cast<char*>("DNS:localhost")),
                                   UA_STRING(const_cast<char*>("IP:127.0.0.1")),
                                   UA_STRING(const_cast<char*>(uri.c_str()))};
        UA_UInt16 days = 3650;
        UA_UInt16 bits = 2048;
        UA_KeyValuePair pairs[2];
        pairs[0].key = UA_QUALIFIEDNAME(0, const_cast<char*>("expires-in-days"));
        UA_Variant_setScalar(&pairs[0].value, &days, &UA_TYPES[UA_TYPES_UINT16]);
        pairs[1].key = UA_QUALIFIEDNAME(0, const_cast<char*>("key-size-bits"));
        UA_Variant_setScalar(&pairs[1].value, &bits, &UA_TYPES[UA_TYPES_UINT16]);
        UA_KeyValueMap params{2, pairs};
        UA_ByteString key = UA_BYTESTRING_NULL;
        UA_ByteString certificate = UA_BYTESTRING_NULL;
        const UA_StatusCode made =
            UA_CreateCertificate(UA_Log_Stdout, subject, 2, alternative, 4,
                                 UA_CERTIFICATEFORMAT_DER, &params, &key, &certificate);
        if (made != UA_STATUSCODE_GOOD) {
            error =
                std::string("cannot make the server's certificate: ") + UA_StatusCode_name(made);
            return false;
        }
        const bool written = WriteAtomically(keyPath, FromByteString(key), 0600) &&
                             WriteAtomically(certificatePath, FromByteString(certificate), 0644);
        UA_ByteString_clear(&key);
        UA_ByteString_clear(&certificate);
        if (!written) {
            error = "cannot write the server's certificate into " + Folder("own") + ": " +
                    std::strerror(errno);
            return false;
        }
    }
    if (!ReadWhole(certificatePath, FCertificate) || FCertificate.empty()) {
        error =
            "cannot read the server's certificate " + certificatePath + ": " + std::strerror(errno);
        return false;
    }
    if (!ReadWhole(keyPath, FKey) || FKey.empty()) {
        error = "cannot read the server's key " + keyPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string TCertificateStore::KeepRejected(const std::string& der) const {
    const std::string path = Folder("rejected") + "/" + Thumbprint(der) + ".der";
    if (!std::filesystem::exists(path) && !WriteAtomically(path, der, 0644)) {
        return "nothing (" + path + " cannot be written)";
    }
    return path;
}

}  // namespace kvtopcua
