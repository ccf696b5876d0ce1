#include "TUsersFile.h"

#include <crypt.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace kvtopcua {

namespace {

bool KnownHash(const std::string& hash) {
    return (hash.rfind("$6$", 0) == 0 || hash.rfind("$y$", 0) == 0) && hash.size() > 20;
}

// Compares without stopping at the first difference, so the time tells nothing.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

}  // namespace

std::vector<std::string> TUsersFile::Parse(const std::string& text, std::vector<TUser>& users) {
    std::vector<std::string> faults;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto fault = [&](const std::string& what) {
            faults.push_back("line " + std::to_string(number) + ": " + what);
        };
        const size_t first = line.find(':');
        const size_t last = line.rfind(':');
        if (first == std::string::npos || first == last) {
            fault("not NAME:HASH:ROLE");
            continue;
        }
        TUser user{line.substr(0, first), line.substr(first + 1, last - first - 1), TRole::Viewer};
        const std::string role = line.substr(last + 1);
        if (user.Name.empty()) {
            fault("no login name");
        } else if (!KnownHash(user.Hash)) {
            fault("the password of '" + user.Name +
                  "' is not a crypt hash with salt ($6$... or $y$...)");
        } else if (role != "viewer" && role != "operator") {
            fault("role '" + role + "' of '" + user.Name + "' is neither viewer nor operator");
        } else {
            bool twice = false;
            for (const TUser& other : users) {
                twice = twice || other.Name == user.Name;
            }
            if (twice) {
                fault("'" + user.Name + "' is listed twice");
                continue;
            }
            user.Role = role == "operator" ? TRole::Operator : TRole::Viewer;
            users.push_back(std::move(user));
        }
    }
    return faults;
}

std::optional<TUsersFile> TUsersFile::Load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the users file " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    TUsersFile file;
    const std::vector<std::string> faults = Parse(text.str(), file.FUsers);
    if (!faults.empty()) {
        error = "the users file " + path + " is not valid:";
        for (const std::string& fault : faults) {
            error += "\n  " + fault;
        }
        return std::nullopt;
    }
    return file;
}

std::optional<TRole> TUsersFile::Check(const std::string& name, const std::string& password) const {
    for (const TUser& user : FUsers) {
        if (user.Name != name) {
            continue;
        }
        // crypt_data is large; crypt_r keeps concurrent logins apart.
        auto data = std::make_unique<crypt_data>();
        const char* hashed = crypt_r(password.c_str(), user.Hash.c_str(), data.get());
        if (hashed != nullptr && hashed[0] != '*' && SameText(hashed, user.Hash)) {
            return user.Role;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::string TUsersFile::Hash(const std::string& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt) == nullptr) {
        return "";
    }
    auto data = std::make_unique<crypt_data>();
    const char* hashed = crypt_r(password.c_str(), salt, data.get());
    if (hashed == nullptr || hashed[0] == '*') {
        return "";
    }
    return hashed;
}

}  // namespace kvtopcua
