// Addresses and titles come from other programs' windows: the host reader and the tab matcher must
// take any bytes. Input: title, a NUL byte, address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/lowercase.hpp"
#include "sites/rule_match.hpp"
#include "sites/site_catalogue.hpp"
#include "sites/url_host.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view title = input.substr(0, split);
  const std::string url(split == std::string_view::npos ? input : input.substr(split + 1));

  static const wimbler::GuardConfig config = [] {
    wimbler::GuardConfig c;
    for (const auto& p : wimbler::SITE_PRESETS) c.presets.emplace_back(p.id);
    c.custom = {"example.org", "xn--bcher-kva.de"};
    return c;
  }();
  (void)wimbler::match_tab_rule(config, title, url);
  (void)wimbler::match_tab_rule(config, title, std::nullopt);
  (void)wimbler::to_lower(title);

  auto host = wimbler::parse_url_host(url);
  if (host && host->has_value() && !(*host)->empty() && (**host)[0] != '[') {
    // A host read once reads the same again.
    auto again = wimbler::parse_url_host("https://" + **host + "/");
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (web && again && again->has_value() && **again != **host) std::abort();
  }
  return 0;
}
