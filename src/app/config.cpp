/*
 * Builds the platform identity from the compiled-in configuration constants.
 */
#include "app/config.hpp"

namespace wimbler {

platform::AppIdentity app_identity() {
  return {config::kIdentifier, config::kProductName, {config::kAutostartArg}};
}

}  // namespace wimbler
