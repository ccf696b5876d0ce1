#include <string_view>

#include "TPostgresStore.h"
#include "TSqliteStore.h"
#include "TStore.h"

namespace store {

namespace {

bool IsUrl(std::string_view location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

}  // namespace

std::unique_ptr<TStore> OpenStore(const TStoreOptions& options) {
    if (IsUrl(options.FLocation)) {
        return std::make_unique<TPostgresStore>(options);
    }
    return std::make_unique<TSqliteStore>(options);
}

}  // namespace store
