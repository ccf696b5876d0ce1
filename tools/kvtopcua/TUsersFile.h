#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kvtopcua {

enum class TRole { Viewer, Operator };

// The logins of the server: one "NAME:HASH:ROLE" line each, HASH a crypt(3) hash with salt
// (SHA-512 "$6$..." or yescrypt "$y$..."), ROLE viewer or operator; blank lines and lines
// starting with # are skipped. Passwords are never kept in clear text.
class TUsersFile {
  public:
    struct TUser {
        std::string Name;
        std::string Hash;
        TRole Role = TRole::Viewer;
    };

    // Every fault of the text, one per line ("line 3: ..."); empty when the whole file is good.
    static std::vector<std::string> Parse(const std::string& text, std::vector<TUser>& users);
    // Reads and parses the file; a fault (also one the file cannot be read for) in `error`.
    static std::optional<TUsersFile> Load(const std::string& path, std::string& error);

    // The role of a login whose password matches its hash; none otherwise.
    std::optional<TRole> Check(const std::string& name, const std::string& password) const;

    // A fresh SHA-512 crypt hash of the password with a random salt; empty when that fails.
    static std::string Hash(const std::string& password);

  private:
    std::vector<TUser> FUsers;
};

}  // namespace kvtopcua
