// torvane-get's reading of a URL's host and port, stricter than the window's: a port is
// decimal digits, a host goes on the wire in ASCII, and a host with a control byte is
// never sent.
#pragma once

#include "platform/exceptions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Torvane {

// A URL or a proxy that these rules refuse; the message names what.
class EUrlRefused : public platform::Exception {
    using Exception::Exception;
};

// text in single quotes for a message, each control byte as \xHH so that a CR cannot
// redraw the line.
std::string Quoted(std::string_view text);

// The port text is decimal digits with a value from 1 to 65535; nothing otherwise.
std::optional<std::int32_t> StrictPort(std::string_view text);

// The host as it goes into the lookup, the Host line, SNI and the certificate check: an
// IPv4 address in any form curl takes ("2130706433", "0x7f.1", "0177.0.0.1", "127.1")
// written as four decimals; a name with bytes beyond ASCII as its IDNA 2008 ASCII form
// (its UTF-8 normalised to NFC, then TR46's transitional mapping where the
// non-transitional one refuses it, as curl does). Raises EUrlRefused for a control byte or
// space in it and a name IDNA refuses; an empty host stays empty.
std::string WireHost(std::string_view host);

} // namespace Torvane
