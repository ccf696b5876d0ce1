#include <string_view>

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
        throw EStoreError(EStoreFault::Unavailable, "this build has no PostgreSQL store");
    }
    return std::make_unique<TSqliteStore>(options);
}

}  // namespace store
