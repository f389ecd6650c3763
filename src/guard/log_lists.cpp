/*
 * Wraps each text in double quotes, joins them with a comma and a space, and brackets the result;
 * an empty list gives [].
 */
#include "guard/log_lists.hpp"

namespace wimbler {

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + items[i] + "\"";
  }
  return out + "]";
}

}  // namespace wimbler
