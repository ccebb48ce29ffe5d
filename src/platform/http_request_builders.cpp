// Small request helpers that need no transport: Basic credentials and JSON bodies.
#include <openssl/evp.h>
#include <strings.h>

#include "platform/http_client.h"

namespace tarvo {

std::string http_basic_auth(std::string_view user, std::string_view password) {
  std::string plain;
  plain.reserve(user.size() + 1 + password.size());
  plain.append(user).append(":").append(password);
  // EVP_EncodeBlock writes four characters for every three bytes begun, then a NUL. For "a:bc", 4
  // bytes, that is 4 * ((4 + 2) / 3) + 1 = 9.
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(plain.data()),
                                     static_cast<int>(plain.size()));
  // The returned length leaves out the NUL, so this cuts it off: 9 becomes 8.
  encoded.resize(static_cast<size_t>(length));
  return "Basic " + encoded;
}

void http_set_json_body(HttpRequest& request, const Json& body) {
  request.body = to_compact_json(body);
  for (auto& [name, value] : request.headers) {
    // Names match in any case; the first match is overwritten in place, so no second Content-Type
    // is appended.
    if (name.size() == 12 && strncasecmp(name.c_str(), "content-type", 12) == 0) {
      value = "application/json";
      return;
    }
  }
  request.headers.emplace_back("Content-Type", "application/json");
}

}  // namespace tarvo
