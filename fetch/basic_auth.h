// HTTP Basic authentication: the value of an Authorization or Proxy-Authorization line
// for a user name and password, as -u and a proxy URL's user:password@ send it.
#pragma once

#include <string>
#include <string_view>

namespace Torvane {

// "Basic " and the Base64 of "user:password".
std::string BasicAuthorization(std::string_view user, std::string_view password);

} // namespace Torvane
