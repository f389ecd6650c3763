// The update settings of one executable, compiled into it rather than into the platform library, so
// that a test build can trust a key of its own (see wimbler_update_settings in CMakeLists.txt).

#include "platform/linux/file_updater.hpp"

namespace wimbler::linux_platform {

std::string built_in_update_public_key() { return WIMBLER_UPDATE_PUBLIC_KEY; }

std::string built_in_update_manifest_url() { return WIMBLER_UPDATE_MANIFEST_URL; }

}  // namespace wimbler::linux_platform
