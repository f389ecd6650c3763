#pragma once
// Launch at login as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<identifier>.desktop
// (~/.config when the variable is unset), whose Exec line starts the installed program.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop_services.hpp"

namespace wimbler::linux_platform {

class XdgAutostart final : public platform::Autostart {
 public:
  XdgAutostart(std::string identifier, std::string name, std::string program,
               std::vector<std::string> args);
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() const override;

  Result<std::filesystem::path> entry_path() const;
  // The Exec value: every argument quoted and escaped as desktop entries require.
  static std::string exec_line(const std::string& program, const std::vector<std::string>& args);

 private:
  std::string identifier_;
  std::string name_;
  std::string program_;
  std::vector<std::string> args_;
};

}  // namespace wimbler::linux_platform
