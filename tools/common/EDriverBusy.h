#pragma once

#include "ERegistryError.h"

namespace tools {

// Another process already holds the registry's driver lease.
class EDriverBusy : public ERegistryError {
  public:
    using ERegistryError::ERegistryError;
};

}  // namespace tools
